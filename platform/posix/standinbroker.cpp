// The stand-in broker and its quote store.
#include "platform/posix/standinbroker.h"

#include "platform/platform.h"
#include "platform/posix/importformat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

bool exec(sqlite3* db, const char* statement)
{
    return sqlite3_exec(db, statement, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

StandInBroker::StandInBroker(const QString& journalPath)
    : m_journalPath(journalPath)
{ }

StandInBroker::~StandInBroker() { closeDatabase(); }

QString StandInBroker::journalFile() { return Platform::dataRoot() + QStringLiteral("/broker-calls.log"); }

void StandInBroker::journal(const QString& call)
{
    QFile file(m_journalPath.isEmpty() ? journalFile() : m_journalPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(call.toUtf8() + '\n');
}

void StandInBroker::closeDatabase()
{
    sqlite3_finalize(m_insert);
    m_insert = nullptr;
    sqlite3_close(m_db);
    m_db = nullptr;
    m_databaseFile.clear();
}

void StandInBroker::loadDatabase(const QString& folder)
{
    journal(QStringLiteral("LoadDatabase(%1)").arg(folder));
    closeDatabase();

    const QString dir = QDir::fromNativeSeparators(folder);
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return;
    const QString file = dir + QLatin1Char('/') + quoteStoreName();
    sqlite3* db = nullptr;
    const bool ready = sqlite3_open_v2(QFile::encodeName(file).constData(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
            == SQLITE_OK
        && exec(db, "PRAGMA journal_mode=WAL") && exec(db, "PRAGMA synchronous=NORMAL")
        && exec(db, "PRAGMA busy_timeout=5000")
        && exec(db,
            "CREATE TABLE IF NOT EXISTS quotes (ticker TEXT NOT NULL, date TEXT NOT NULL, time TEXT NOT NULL, "
            "open REAL, high REAL, low REAL, close REAL, volume REAL, openint REAL, PRIMARY KEY (ticker, date, time))")
        && sqlite3_prepare_v3(db,
               "INSERT OR REPLACE INTO quotes (ticker, date, time, open, high, low, close, volume, openint) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
               -1, SQLITE_PREPARE_PERSISTENT, &m_insert, nullptr)
            == SQLITE_OK;
    m_db = db;
    if (!ready) {
        closeDatabase();
        return;
    }
    m_databaseFile = file;
}

void StandInBroker::import(int type, const QString& file, const QString& formatFile)
{
    journal(QStringLiteral("Import(%1,%2,%3)").arg(type).arg(file, formatFile));
    if (!m_db || type != 0) // only ASCII imports exist here
        return;

    const std::optional<ImportDefinition> def = ImportDefinition::fromFile(QDir::fromNativeSeparators(formatFile));
    if (!def)
        return;
    QFile data(QDir::fromNativeSeparators(file));
    if (!data.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = data.readAll();
    data.close();

    std::set<std::string, std::less<>> known;
    if (!def->autoAdd()) {
        // Without $AUTOADD only symbols that the database already holds take quotes.
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(m_db, "SELECT DISTINCT ticker FROM quotes", -1, &q, nullptr) != SQLITE_OK)
            return;
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(q)) == SQLITE_ROW) {
            known.emplace(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)),
                static_cast<size_t>(sqlite3_column_bytes(q, 0)));
        }
        sqlite3_finalize(q);
        if (step != SQLITE_DONE)
            return;
    }

    // One transaction for the whole file; a failing row takes the file's rows back out again.
    bool begun = false;
    bool failed = false;
    def->readData(bytes, [&](const ImportDefinition::Quote& r) {
        if (failed || (!def->autoAdd() && known.find(r.ticker) == known.end()))
            return;
        if (!begun) {
            if (!exec(m_db, "BEGIN")) {
                failed = true;
                return;
            }
            begun = true;
        }
        char date[16];
        char time[16];
        const int dateSize = std::snprintf(date, sizeof date, "%04d-%02d-%02d", r.year, r.month, r.day);
        // A day bar's time is the empty text, not NULL.
        const int timeSize
            = r.hasTime ? std::snprintf(time, sizeof time, "%02d:%02d:%02d", r.hour, r.minute, r.second) : 0;
        sqlite3_bind_text(m_insert, 1, r.ticker.data(), static_cast<int>(r.ticker.size()), SQLITE_STATIC);
        sqlite3_bind_text(m_insert, 2, date, dateSize, SQLITE_STATIC);
        sqlite3_bind_text(m_insert, 3, time, timeSize, SQLITE_STATIC);
        sqlite3_bind_double(m_insert, 4, r.open);
        sqlite3_bind_double(m_insert, 5, r.high);
        sqlite3_bind_double(m_insert, 6, r.low);
        sqlite3_bind_double(m_insert, 7, r.close);
        sqlite3_bind_double(m_insert, 8, r.volume);
        sqlite3_bind_double(m_insert, 9, r.openInt);
        failed = sqlite3_step(m_insert) != SQLITE_DONE;
        sqlite3_reset(m_insert);
    });
    sqlite3_clear_bindings(m_insert);
    if (!begun)
        return;
    if (failed || !exec(m_db, "COMMIT"))
        exec(m_db, "ROLLBACK");
}

void StandInBroker::refreshAll() { journal(QStringLiteral("RefreshAll()")); }

void StandInBroker::saveLayout(const QString& file)
{
    journal(QStringLiteral("SaveLayout(%1)").arg(file));
    const QString path = QDir::fromNativeSeparators(file);
    QDir().mkpath(QFileInfo(path).path());
    QFile layout(path);
    if (!layout.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const QString database = m_databaseFile.isEmpty() ? QString() : QFileInfo(m_databaseFile).path();
    layout.write("[Layout]\nDatabase=" + QDir::toNativeSeparators(database).toUtf8() + '\n');
}

void StandInBroker::saveDatabase()
{
    journal(QStringLiteral("SaveDatabase()"));
    if (!m_db)
        return;
    // Moves the log into the database file and syncs it.
    exec(m_db, "PRAGMA wal_checkpoint(TRUNCATE)");
}

void StandInBroker::activateWindow() { journal(QStringLiteral("Activate()")); }

void StandInBroker::quit(int)
{
    journal(QStringLiteral("Quit()"));
    closeDatabase();
}
