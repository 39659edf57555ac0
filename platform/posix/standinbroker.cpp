/*
 * Carries out broker calls on an SQLite file of quotes and appends a line for each call to a text
 * journal. A successful loadDatabase() opens the connection and prepares the two statements that
 * readBar() and writeBar() reuse; until then import() and saveDatabase() do nothing but journal.
 * An import turns each accepted line into a full bar, merged where needed with what is already
 * held, and writes it inside one transaction. The live bars and known symbols remembered between
 * imports must match the table, so they are dropped when the database closes or an import is
 * rolled back.
 */
#include "platform/posix/standinbroker.h"

#include "platform/platform.h"
#include "platform/posix/importformat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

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
    // Opened and closed for each call, so the line has left the process when this returns. If the
    // file cannot be opened, the line is lost but the broker call still goes ahead.
    QFile file(m_journalPath.isEmpty() ? journalFile() : m_journalPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(call.toUtf8() + '\n');
}

void StandInBroker::closeDatabase()
{
    // The statements go first, because sqlite3_close() refuses to close a connection that still
    // has some. Null is harmless to these calls, so this also serves a half-opened database or a
    // second close.
    sqlite3_finalize(m_insert);
    m_insert = nullptr;
    sqlite3_finalize(m_select);
    m_select = nullptr;
    sqlite3_close(m_db);
    m_db = nullptr;
    m_databaseFile.clear();
    m_current.clear();
    m_known.clear();
    m_knownLoaded = false;
}

void StandInBroker::loadDatabase(const QString& folder)
{
    journal(QStringLiteral("LoadDatabase(%1)").arg(folder));
    // Closed before the folder is checked, so a failed load leaves no database open instead of the
    // previous one.
    closeDatabase();

    const QString dir = QDir::fromNativeSeparators(folder);
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return;
    const QString file = dir + QLatin1Char('/') + quoteStoreName();
    sqlite3* db = nullptr;
    // The key leads with the time, so the bars of the current minute sit together at the end of the table and
    // an import rewrites those pages only, however long the day has run. The log is checkpointed every 256 pages
    // (the live bars of a few answers) and cut back to 1 MB after each checkpoint.
    const bool ready = sqlite3_open_v2(QFile::encodeName(file).constData(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
            == SQLITE_OK
        && exec(db, "PRAGMA journal_mode=WAL") && exec(db, "PRAGMA synchronous=NORMAL")
        && exec(db, "PRAGMA busy_timeout=5000") && exec(db, "PRAGMA wal_autocheckpoint=256")
        && exec(db, "PRAGMA journal_size_limit=1048576")
        && exec(db,
            "CREATE TABLE IF NOT EXISTS quotes (ticker TEXT NOT NULL, date TEXT NOT NULL, time TEXT NOT NULL, "
            "open REAL, high REAL, low REAL, close REAL, volume REAL, openint REAL, "
            "PRIMARY KEY (date, time, ticker)) WITHOUT ROWID")
        && sqlite3_prepare_v3(db,
               "INSERT OR REPLACE INTO quotes (ticker, date, time, open, high, low, close, volume, openint) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
               -1, SQLITE_PREPARE_PERSISTENT, &m_insert, nullptr)
            == SQLITE_OK
        && sqlite3_prepare_v3(db,
               "SELECT open, high, low, close, volume, openint FROM quotes WHERE ticker = ? AND date = ? AND time = ?",
               -1, SQLITE_PREPARE_PERSISTENT, &m_select, nullptr)
            == SQLITE_OK;
    // Stored before the check, because SQLite usually hands out a handle even when opening fails;
    // closeDatabase() then releases it with whichever statements were prepared.
    m_db = db;
    if (!ready) {
        closeDatabase();
        return;
    }
    // Set last, so a non-empty name means that the connection and both statements are ready.
    m_databaseFile = file;
}

// Reads the table's symbols once per database; import() then keeps the set up to date itself.
bool StandInBroker::loadKnownSymbols()
{
    if (m_knownLoaded)
        return true;
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT DISTINCT ticker FROM quotes", -1, &q, nullptr) != SQLITE_OK)
        return false;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(q)) == SQLITE_ROW) {
        m_known.emplace(
            reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), static_cast<size_t>(sqlite3_column_bytes(q, 0)));
    }
    sqlite3_finalize(q);
    // The loop also ends on an error. A partial set would make import() skip symbols that do
    // exist, so it is thrown away and the next call tries again.
    m_knownLoaded = step == SQLITE_DONE;
    if (!m_knownLoaded)
        m_known.clear();
    return m_knownLoaded;
}

// Leaves *bar untouched when there is no such row. Date and time are compared as text, so they
// must have the form import() writes, such as "2024-03-05" and "09:31:00".
bool StandInBroker::readBar(std::string_view ticker, const char* date, const char* time, Bar* bar)
{
    // SQLITE_STATIC makes SQLite keep the pointer instead of a copy, which holds here because the
    // step runs before the caller's text can go. The length is passed since a string_view need not
    // end in a zero.
    sqlite3_bind_text(m_select, 1, ticker.data(), static_cast<int>(ticker.size()), SQLITE_STATIC);
    sqlite3_bind_text(m_select, 2, date, -1, SQLITE_STATIC);
    sqlite3_bind_text(m_select, 3, time, -1, SQLITE_STATIC);
    const bool found = sqlite3_step(m_select) == SQLITE_ROW;
    if (found) {
        bar->open = sqlite3_column_double(m_select, 0);
        bar->high = sqlite3_column_double(m_select, 1);
        bar->low = sqlite3_column_double(m_select, 2);
        bar->close = sqlite3_column_double(m_select, 3);
        bar->volume = sqlite3_column_double(m_select, 4);
        bar->openInt = sqlite3_column_double(m_select, 5);
    }
    // A stepped statement must be reset before it can be bound again for the next bar.
    sqlite3_reset(m_select);
    return found;
}

// Replaces the whole row with the same date, time and ticker, so the caller must pass the complete
// merged bar and not just the new part.
bool StandInBroker::writeBar(std::string_view ticker, const char* date, const char* time, const Bar& bar)
{
    sqlite3_bind_text(m_insert, 1, ticker.data(), static_cast<int>(ticker.size()), SQLITE_STATIC);
    sqlite3_bind_text(m_insert, 2, date, -1, SQLITE_STATIC);
    sqlite3_bind_text(m_insert, 3, time, -1, SQLITE_STATIC);
    sqlite3_bind_double(m_insert, 4, bar.open);
    sqlite3_bind_double(m_insert, 5, bar.high);
    sqlite3_bind_double(m_insert, 6, bar.low);
    sqlite3_bind_double(m_insert, 7, bar.close);
    sqlite3_bind_double(m_insert, 8, bar.volume);
    sqlite3_bind_double(m_insert, 9, bar.openInt);
    const bool done = sqlite3_step(m_insert) == SQLITE_DONE;
    sqlite3_reset(m_insert);
    return done;
}

// A later part of the same minute merged into its bar: open kept, high and low widened, volume summed; the
// close (and an open interest the line brings) only move for a part no older than the bar's last.
void StandInBroker::merge(Bar& bar, const Bar& part, bool later, bool withOpenInt)
{
    // For example, a bar with high 10.5, low 10.0, close 10.2 and volume 300 takes a part at 10.7
    // with volume 100: high 10.7, low 10.0, volume 400. The close becomes 10.7 if the part is
    // later and stays 10.2 if not.
    bar.high = std::max(bar.high, part.high);
    bar.low = std::min(bar.low, part.low);
    if (later) {
        bar.close = part.close;
        if (withOpenInt)
            bar.openInt = part.openInt;
    }
    bar.volume += part.volume;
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

    using Field = ImportDefinition::Field;
    const QVector<Field>& fields = def->fields();
    // A format with a time but no open, high or low describes single trades, which are gathered
    // into minute bars. With any one of those columns, or without a time, each line is a bar.
    const bool trades = def->hasTime() && !fields.contains(Field::Open) && !fields.contains(Field::High)
        && !fields.contains(Field::Low);
    const bool withOpenInt = fields.contains(Field::OpenInt);
    const bool autoAdd = def->autoAdd();
    // Without $AUTOADD only symbols that the database already holds take quotes.
    if (!autoAdd && !loadKnownSymbols())
        return;

    // One transaction for the whole file; a failing row takes the file's rows back out again.
    bool begun = false;
    // The row callback returns nothing and so cannot stop the reading; once this is set, the
    // remaining rows return at once.
    bool failed = false;
    // The bar the previous line of a bar import went into, so that its later parts merge into it.
    std::string lastTicker;
    int lastDate = 0;
    int lastMinute = -1;
    int lastSecond = -1;
    Bar lastBar;
    def->readData(bytes, [&](const ImportDefinition::Quote& r) {
        if (failed || (!autoAdd && m_known.find(r.ticker) == m_known.end()))
            return;
        // Begun at the first accepted row, so a file without one opens no transaction.
        if (!begun) {
            if (!exec(m_db, "BEGIN")) {
                failed = true;
                return;
            }
            begun = true;
        }
        // 5 March 2024 at 09:31:20 gives date 20240305, minute 571 and second 34280. A quote
        // without a time gets -1 for both.
        const int date = r.year * 10000 + r.month * 100 + r.day;
        const int minute = r.hasTime ? r.hour * 60 + r.minute : -1;
        const int second = r.hasTime ? minute * 60 + r.second : -1;
        char dateText[16];
        char timeText[16] = "";
        // Zero padding makes text order the same as time order. The time below is written with
        // seconds as 00, so all parts of a minute share one key.
        std::snprintf(dateText, sizeof dateText, "%04d-%02d-%02d", r.year, r.month, r.day);
        // A day bar's time is the empty text, not NULL.
        if (r.hasTime)
            std::snprintf(timeText, sizeof timeText, "%02d:%02d:00", r.hour, r.minute);
        const Bar part { r.open, r.high, r.low, r.close, r.volume, r.openInt };

        m_key.assign(r.ticker.data(), r.ticker.size());
        if (trades) {
            Current& cur = m_current[m_key];
            // Each symbol has one live bar. A trade from another minute replaces it, starting from
            // the stored row if there is one, so trades add to what an earlier import or run left
            // in the table.
            if (cur.date != date || cur.minute != minute) {
                cur = Current();
                cur.date = date;
                cur.minute = minute;
                cur.stored = readBar(r.ticker, dateText, timeText, &cur.bar);
            } else if (cur.tradeSecond == second && cur.tradePrice == r.close && cur.tradeVolume == r.volume) {
                return; // the same trade sent again
            }
            if (cur.stored)
                merge(cur.bar, part, second >= cur.tradeSecond, withOpenInt);
            else
                cur.bar = part;
            failed = !writeBar(r.ticker, dateText, timeText, cur.bar);
            cur.stored = true;
            // A late trade, say 09:31:10 after 09:31:40, adds its volume and may widen the range,
            // but the close and the trade used for the repeat check stay those of 09:31:40.
            if (second >= cur.tradeSecond) {
                cur.tradeSecond = second;
                cur.tradePrice = r.close;
                cur.tradeVolume = r.volume;
            }
        } else {
            // Lines in a row for one symbol and minute with rising seconds, such as 09:31:00 and
            // 09:31:30, are parts of one bar. Otherwise the line starts the bar afresh and
            // replaces the stored row; day bars always do.
            const bool sameBar = r.hasTime && lastTicker == m_key && lastDate == date && lastMinute == minute;
            if (sameBar && second > lastSecond)
                merge(lastBar, part, true, withOpenInt);
            else
                lastBar = part;
            lastTicker = m_key;
            lastDate = date;
            lastMinute = minute;
            lastSecond = second;
            failed = !writeBar(r.ticker, dateText, timeText, lastBar);
            // A live bar that this bar replaced takes the trades that follow on top of it.
            const auto it = m_current.find(m_key);
            if (it != m_current.end() && it->second.date == date && it->second.minute == minute)
                it->second.bar = lastBar, it->second.stored = true;
        }
        // Lets a later import without $AUTOADD accept a symbol added here. If the write failed,
        // the rollback below forgets the set again.
        if (m_knownLoaded && m_known.find(r.ticker) == m_known.end())
            m_known.emplace(r.ticker);
    });
    // The bindings still point at the callback's text buffers, which are gone by now.
    sqlite3_clear_bindings(m_insert);
    if (!begun)
        return;
    if (failed || !exec(m_db, "COMMIT")) {
        // Also runs after a failed COMMIT, which can leave the transaction open; the next import's
        // BEGIN would then fail.
        exec(m_db, "ROLLBACK");
        // What was remembered of the taken-back rows is read anew.
        m_current.clear();
        m_known.clear();
        m_knownLoaded = false;
    }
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
    // The layout names the folder, as loadDatabase() takes it, not the quote file; it is empty
    // when no database is loaded.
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

// The timeout is unused, since closing happens within the call. A later loadDatabase() can open a
// database again.
void StandInBroker::quit(int)
{
    journal(QStringLiteral("Quit()"));
    closeDatabase();
}
