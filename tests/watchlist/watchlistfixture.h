#pragma once

#include "amibroker/livedataupdator.h"
#include "app/config.h"
#include "app/cycle.h"
#include "mainwindow/amibrokerlivedata2.h"
#include "platform/platform.h"
#include "platform/processrunner.h"
#include "support/modalcloser.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"
#include <QAbstractButton> // used by the closer

#include <QDeadlineTimer>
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

    // The window's single-instance check ends the whole process with status 0 when two copies of the
    // program run on this machine (other test suites start it), which would pass for a successful run.
    // Wait for them to go, then refuse to build the window.
    static bool othersRunning()
    {
        QDeadlineTimer deadline(60000);
        for (;;) {
            ProcessRunner runner;
            const int copies = Platform::runningProgramsListing(runner, 30000)
                                   .simplified()
                                   .count(QStringLiteral("Ferolux"), Qt::CaseInsensitive);
            if (copies <= 1)
                return false;
            if (deadline.hasExpired())
                return true;
            QTest::qWait(500);
        }
    }

    // False when the window cannot be built safely; the test then fails instead of the process ending.
    bool open()
    {
        if (othersRunning())
            return false;
        closer = std::make_unique<ModalCloser>();
        cycle = std::make_unique<Cycle>();
        window = new amibrokerlivedata2();
        Cycle::adopt(window);
        for (QRadioButton* button : window->segmentButtons())
            button->setEnabled(true);
        return true;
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
