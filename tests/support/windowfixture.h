#pragma once

// The window tests' one fixture: the set-up each test case makes once, and one main window in a start-up cycle
// of its own.
#include "amibroker/livedataupdator.h"
#include "app/config.h"
#include "app/cycle.h"
#include "app/settingsstore.h"
#include "mainwindow/amibrokerlivedata2.h"
#include "support/modalcloser.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"
#include <QAbstractButton> // used by the closer

#include <QListWidget>
#include <QRadioButton>
#include <QtTest>

#include <memory>

namespace WindowTests {

// Once per test case: a private data root and settings store (with the installed files, unless told
// otherwise), a fresh test database, and the program's configuration pointing at it. Empty when all is well,
// else what is missing.
inline QString setUp(
    std::unique_ptr<TestEnvironment>& env, std::unique_ptr<TestDatabase>& db, bool installDataFiles = true)
{
    env = std::make_unique<TestEnvironment>();
    if (installDataFiles)
        env->installDataFiles();
    db = std::make_unique<TestDatabase>();
    if (!db->isReady())
        return db->error().isEmpty() ? QStringLiteral("the test database is not ready") : db->error();
    FeroluxConfig::setCurrent(db->config());
    return QString();
}

// A main window pointed at the services: the live quotes (GET and POST alike) and the intraday backfill, with
// the request key. It belongs to the start-up cycle the caller has made.
inline amibrokerlivedata2* serviceWindow(const QString& livePath, const QString& backfillPath, const QString& key)
{
    auto* window = new amibrokerlivedata2;
    Cycle::adopt(window);
    window->NetworkDataPathGet = livePath;
    window->NetworkDataPathPost = livePath;
    window->txtBackfillPath = backfillPath;
    window->SecureKey = key;
    return window;
}

// Whether the settings store also switches the five-day backfill of every start off.
enum class StartupBackfill { asStored, off };

// The watch list that the next enableInterface() restores.
inline void storeWatchList(
    const QStringList& symbols, const QStringList& exchanges, StartupBackfill startup = StartupBackfill::asStored)
{
    const auto store = SettingsStore::open();
    SettingsStore::write(*store, SettingsStore::selectedSymbolsList, symbols);
    SettingsStore::write(*store, SettingsStore::corrExchList, exchanges);
    if (startup == StartupBackfill::off)
        SettingsStore::write(*store, SettingsStore::disableAutoBackfill5, true);
}

} // namespace WindowTests

// One main window on a fresh test database, inside a start-up cycle of its own so that its worker and
// downloader threads are stopped and freed when the test is done. Boxes are answered by the closer.
struct WindowFixture {
    std::unique_ptr<ModalCloser> closer;
    std::unique_ptr<Cycle> cycle;
    amibrokerlivedata2* window = nullptr;

    // The window's single-instance check looks at the test's own data root, which no other copy of the program
    // uses.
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
