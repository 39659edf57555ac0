#pragma once

#include "amibroker/livedataupdator.h"
#include "app/config.h"
#include "app/cycle.h"
#include "mainwindow/amibrokerlivedata2.h"
#include <QAbstractButton> // used by the closer
#include "support/modalcloser.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"

#include <QListWidget>
#include <QRadioButton>
#include <QtTest>

#include <memory>

// One main window on a fresh test database, inside a start-up cycle of its own so that its worker and
// downloader threads are stopped and freed when the test is done. Boxes are answered by the closer.
struct WindowFixture {
    std::unique_ptr<ModalCloser> closer;
    std::unique_ptr<Cycle> cycle;
    amibrokerlivedata2* window = nullptr;

    void open()
    {
        closer = std::make_unique<ModalCloser>();
        cycle = std::make_unique<Cycle>();
        window = new amibrokerlivedata2();
        Cycle::adopt(window);
        for (QRadioButton* button : window->segmentButtons())
            button->setEnabled(true);
    }

    void close()
    {
        cycle.reset();
        window = nullptr;
        closer.reset();
    }

    QListWidget* list() const { return window->findChild<QListWidget*>(QStringLiteral("symbolsListWidget")); }
    QStringList& symbols() const { return window->importWorker->selectedSymbolsList; }
    QStringList& exchanges() const { return window->importWorker->corrExchList; }

    void choose(int segment) const { window->segmentButtons().at(segment)->click(); }

    QStringList shown() const
    {
        QStringList names;
        for (int row = 0; row < list()->count(); ++row)
            names << list()->item(row)->text();
        return names;
    }

    QStringList ticked() const
    {
        QStringList names;
        for (int row = 0; row < list()->count(); ++row) {
            if (list()->item(row)->checkState() == Qt::Checked)
                names << list()->item(row)->text();
        }
        return names;
    }
};
