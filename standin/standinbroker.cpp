// The stand-in broker and its quote store.
#include "standin/standinbroker.h"

#include "platform/platform.h"
#include "standin/importformat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

bool exec(sqlite3* db, const char* statement)
{
    return sqlite3_exec(db, statement, nullptr, nullptr, nullptr) == SQLITE_OK;
}

double clockMs(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// One call's time as a line of the figures file: "<call> <start, ms of the monotonic clock> <CPU ms of the
// calling thread> <wall ms>", so that a benchmark of the whole program can tell the stand-in's share.
class CallFigures {
public:
    CallFigures(std::FILE* file, const char* call)
        : m_file(file)
        , call(call)
    {
        if (m_file) {
            m_wall = clockMs(CLOCK_MONOTONIC);
            m_cpu = clockMs(CLOCK_THREAD_CPUTIME_ID);
        }
    }
    ~CallFigures()
    {
        if (!m_file)
            return;
        const double cpu = clockMs(CLOCK_THREAD_CPUTIME_ID) - m_cpu;
        std::fprintf(m_file, "%s %.3f %.3f %.3f\n", call, m_wall, cpu, clockMs(CLOCK_MONOTONIC) - m_wall);
        std::fflush(m_file);
    }
    CallFigures(const CallFigures&) = delete;
    CallFigures& operator=(const CallFigures&) = delete;

private:
    std::FILE* m_file;
    double m_wall = 0;
    double m_cpu = 0;

public:
    const char* call;
};

} // namespace

StandInBroker::StandInBroker(const QString& journalPath)
    : m_journalPath(journalPath)
    , m_clock([] { return qint64(clockMs(CLOCK_MONOTONIC)); })
{
    const QByteArray figures = qgetenv("FEROLUX_STANDIN_FIGURES");
    if (!figures.isEmpty())
        m_figures = std::fopen(figures.constData(), "a");
}

StandInBroker::~StandInBroker()
{
    closeDatabase();
    if (m_figures)
        std::fclose(m_figures);
}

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
    if (m_db)
        finish(!storeTrades());
    m_storedAtMs = -1;
    sqlite3_finalize(m_insert);
    m_insert = nullptr;
    sqlite3_finalize(m_select);
    m_select = nullptr;
    sqlite3_finalize(m_update);
    m_update = nullptr;
    sqlite3_finalize(m_newest);
    m_newest = nullptr;
    sqlite3_finalize(m_updateRange);
    m_updateRange = nullptr;
    sqlite3_close(m_db);
    m_db = nullptr;
    m_databaseFile.clear();
    forgetCurrent();
    m_known.clear();
    m_knownLoaded = false;
}

size_t StandInBroker::slotOf(std::string_view ticker)
{
    const size_t found = findSlot(ticker);
    if (found != noSlot)
        return found;
    m_slotOf.emplace(std::string(ticker), m_slots.size());
    m_slots.push_back({ std::string(ticker), Current() });
    m_marks.emplace_back();
    m_cursor = m_slots.size();
    return m_slots.size() - 1;
}

size_t StandInBroker::findSlot(std::string_view ticker)
{
    if (m_cursor < m_slots.size() && sameText(m_slots[m_cursor].ticker, ticker))
        return m_cursor++;
    m_key.assign(ticker.data(), ticker.size());
    const auto it = m_slotOf.find(m_key);
    if (it == m_slotOf.end())
        return noSlot;
    m_cursor = it->second + 1;
    return it->second;
}

void StandInBroker::forgetCurrent()
{
    m_slots.clear();
    m_marks.clear();
    m_updates.clear();
    m_slotOf.clear();
    m_cursor = 0;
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
    // Rows go in the order they come, so the bars of the current minute sit together at the end of the table and
    // a trade updates its bar's row by its rowid, however long the day has run; the key (ticker first) keeps a
    // symbol's history together, so a backfill rewrites few pages. The log is checkpointed every 256 pages and
    // cut back to 1 MB after each checkpoint.
    const bool ready = sqlite3_open_v2(QFile::encodeName(file).constData(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
            == SQLITE_OK
        && exec(db, "PRAGMA journal_mode=WAL") && exec(db, "PRAGMA synchronous=NORMAL")
        && exec(db, "PRAGMA busy_timeout=5000") && exec(db, "PRAGMA wal_autocheckpoint=256")
        && exec(db, "PRAGMA journal_size_limit=1048576") && exec(db, "PRAGMA cache_size=-1024")
        && exec(db,
            "CREATE TABLE IF NOT EXISTS quotes (ticker TEXT NOT NULL, date TEXT NOT NULL, time TEXT NOT NULL, "
            "open REAL, high REAL, low REAL, close REAL, volume REAL, openint REAL, "
            "PRIMARY KEY (ticker, date, time))")
        && sqlite3_prepare_v3(db,
               "INSERT OR REPLACE INTO quotes (ticker, date, time, open, high, low, close, volume, openint) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
               -1, SQLITE_PREPARE_PERSISTENT, &m_insert, nullptr)
            == SQLITE_OK
        && sqlite3_prepare_v3(db,
               "SELECT rowid, open, high, low, close, volume, openint FROM quotes "
               "WHERE ticker = ? AND date = ? AND time = ?",
               -1, SQLITE_PREPARE_PERSISTENT, &m_select, nullptr)
            == SQLITE_OK
        && sqlite3_prepare_v3(db,
               "UPDATE quotes SET open = ?, high = ?, low = ?, close = ?, volume = ?, openint = ? WHERE rowid = ?", -1,
               SQLITE_PREPARE_PERSISTENT, &m_update, nullptr)
            == SQLITE_OK
        && sqlite3_prepare_v3(db,
               "SELECT date, time FROM quotes WHERE ticker = ? ORDER BY date DESC, time DESC LIMIT 1", -1,
               SQLITE_PREPARE_PERSISTENT, &m_newest, nullptr)
            == SQLITE_OK
        && sqlite3_create_function_v2(
               db, "standin_bar", 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, this, barValue, nullptr, nullptr, nullptr)
            == SQLITE_OK
        && sqlite3_prepare_v3(db,
               "UPDATE quotes SET open = standin_bar(rowid, 0), high = standin_bar(rowid, 1), "
               "low = standin_bar(rowid, 2), close = standin_bar(rowid, 3), volume = standin_bar(rowid, 4), "
               "openint = standin_bar(rowid, 5) WHERE rowid BETWEEN ? AND ? AND standin_bar(rowid, -1) IS NOT NULL",
               -1, SQLITE_PREPARE_PERSISTENT, &m_updateRange, nullptr)
            == SQLITE_OK;
    m_db = db;
    if (!ready) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(db));
        closeDatabase();
        noteCall("LoadDatabase", false, QStringLiteral("the quote store cannot be opened: ") + why);
        return;
    }
    m_databaseFile = file;
    noteCall("LoadDatabase", true);
}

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
    m_knownLoaded = step == SQLITE_DONE;
    if (!m_knownLoaded)
        m_known.clear();
    return m_knownLoaded;
}

qint64 StandInBroker::readBar(std::string_view ticker, const char* date, const char* time, Bar* bar)
{
    sqlite3_bind_text(m_select, 1, ticker.data(), static_cast<int>(ticker.size()), SQLITE_STATIC);
    sqlite3_bind_text(m_select, 2, date, -1, SQLITE_STATIC);
    sqlite3_bind_text(m_select, 3, time, -1, SQLITE_STATIC);
    qint64 rowid = 0;
    if (sqlite3_step(m_select) == SQLITE_ROW) {
        rowid = sqlite3_column_int64(m_select, 0);
        bar->open = sqlite3_column_double(m_select, 1);
        bar->high = sqlite3_column_double(m_select, 2);
        bar->low = sqlite3_column_double(m_select, 3);
        bar->close = sqlite3_column_double(m_select, 4);
        bar->volume = sqlite3_column_double(m_select, 5);
        bar->openInt = sqlite3_column_double(m_select, 6);
    }
    sqlite3_reset(m_select);
    return rowid;
}

qint64 StandInBroker::writeBar(std::string_view ticker, const char* date, const char* time, const Bar& bar)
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
    return done ? sqlite3_last_insert_rowid(m_db) : 0;
}

bool StandInBroker::updateBar(qint64 rowid, const Bar& bar, bool& found)
{
    sqlite3_bind_double(m_update, 1, bar.open);
    sqlite3_bind_double(m_update, 2, bar.high);
    sqlite3_bind_double(m_update, 3, bar.low);
    sqlite3_bind_double(m_update, 4, bar.close);
    sqlite3_bind_double(m_update, 5, bar.volume);
    sqlite3_bind_double(m_update, 6, bar.openInt);
    sqlite3_bind_int64(m_update, 7, rowid);
    const bool done = sqlite3_step(m_update) == SQLITE_DONE;
    found = done && sqlite3_changes(m_db) == 1;
    sqlite3_reset(m_update);
    return done;
}

// A later part of the same minute merged into its bar: open kept, high and low widened, volume summed; the
// close (and an open interest the line brings) only move for a part no older than the bar's last.
void StandInBroker::merge(Bar& bar, const Bar& part, bool later, bool withOpenInt)
{
    bar.high = std::max(bar.high, part.high);
    bar.low = std::min(bar.low, part.low);
    if (later) {
        bar.close = part.close;
        if (withOpenInt)
            bar.openInt = part.openInt;
    }
    bar.volume += part.volume;
}

namespace {

// The store's texts of a date (yyyymmdd) and of a minute of the day; a day bar's time is the empty text.
struct KeyTexts {
    char date[16];
    char time[16] = "";
    KeyTexts(int yyyymmdd, int minute)
    {
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
        if (minute >= 0)
            std::snprintf(time, sizeof time, "%02d:%02d:00", minute / 60, minute % 60);
    }
};

// A trade's price and quantity as one number. Two different trades of one second share it about once in 2^32;
// 32 bits keep the marks of 10,000 symbols at 2.4 MB.
quint32 tradeMark(double price, double quantity)
{
    const auto mixed = [](quint64 x) {
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ULL;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebULL;
        return x ^ (x >> 31);
    };
    const auto bits = [](double v) {
        v += 0.0; // -0 as 0
        quint64 b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    const quint64 mark = mixed(mixed(bits(price)) ^ bits(quantity));
    return static_cast<quint32>(mark ^ (mark >> 32));
}

} // namespace

bool StandInBroker::begin()
{
    m_inTransaction = m_inTransaction || exec(m_db, "BEGIN");
    return m_inTransaction;
}

bool StandInBroker::finish(bool failed)
{
    if (!m_inTransaction)
        return !failed;
    m_inTransaction = false;
    if (!failed && exec(m_db, "COMMIT"))
        return true;
    exec(m_db, "ROLLBACK");
    // What was remembered of the taken-back rows is read anew; trades not yet stored are lost with them.
    forgetCurrent();
    m_known.clear();
    m_knownLoaded = false;
    return false;
}

bool StandInBroker::storeBar(size_t slot, bool later)
{
    Current& cur = m_slots[slot].cur;
    if (!cur.pending)
        return true;
    if (!begin())
        return false;
    bool found = true;
    if (cur.rowid && later) {
        m_updates.push_back({ cur.rowid, cur.bar, static_cast<quint32>(slot), cur.date, cur.minute });
        cur.queuedIn = m_updateRound;
    } else if (cur.rowid) {
        if (!updateBar(cur.rowid, cur.bar, found) || (!found && !writeLostBar(slot, cur.date, cur.minute, cur.bar)))
            return false;
    } else {
        const KeyTexts key(cur.date, cur.minute);
        cur.rowid = writeBar(m_slots[slot].ticker, key.date, key.time, cur.bar);
        if (!cur.rowid)
            return false;
        noteStored(cur, cur.date, cur.minute);
    }
    cur.pending = false;
    return true;
}

void StandInBroker::readNewestStored(const std::string& ticker, Current& cur)
{
    sqlite3_bind_text(m_newest, 1, ticker.data(), static_cast<int>(ticker.size()), SQLITE_STATIC);
    const int step = sqlite3_step(m_newest);
    cur.storedKnown = step == SQLITE_ROW || step == SQLITE_DONE;
    cur.storedDate = 0;
    cur.storedMinute = -1;
    if (step == SQLITE_ROW) {
        // "yyyy-MM-dd" and "HH:mm:00", or "" for a day bar, as the store writes them.
        const auto* date = reinterpret_cast<const char*>(sqlite3_column_text(m_newest, 0));
        const auto* time = reinterpret_cast<const char*>(sqlite3_column_text(m_newest, 1));
        int y = 0, mo = 0, d = 0, h = 0, mi = 0;
        if (date && std::sscanf(date, "%d-%d-%d", &y, &mo, &d) == 3)
            cur.storedDate = y * 10000 + mo * 100 + d;
        else
            cur.storedKnown = false;
        if (time && std::sscanf(time, "%d:%d", &h, &mi) == 2)
            cur.storedMinute = h * 60 + mi;
    }
    sqlite3_reset(m_newest);
}

void StandInBroker::noteStored(Current& cur, int date, int minute)
{
    if (cur.storedKnown && (date > cur.storedDate || (date == cur.storedDate && minute > cur.storedMinute))) {
        cur.storedDate = date;
        cur.storedMinute = minute;
    }
}

bool StandInBroker::storeTrades()
{
    bool stored = true;
    for (size_t slot = 0; slot < m_slots.size(); ++slot)
        stored = stored && storeBar(slot, true);
    m_storedAtMs = m_clock();
    return updateBars() && stored;
}

bool StandInBroker::updateBars()
{
    if (m_updates.empty())
        return true;
    const auto byRowid = [](const BarUpdate& a, const BarUpdate& b) { return a.rowid < b.rowid; };
    if (!std::is_sorted(m_updates.begin(), m_updates.end(), byRowid))
        std::sort(m_updates.begin(), m_updates.end(), byRowid);
    const qint64 first = m_updates.front().rowid;
    const qint64 last = m_updates.back().rowid;
    const auto count = static_cast<qint64>(m_updates.size());
    bool done = true;
    int lost = 0; // bars whose rows were not there
    // A range mostly of other rows (the bars of symbols that had no trade, history imported in between) is
    // cheaper row by row.
    if (count >= 8 && last - first < 4 * count) {
        m_updateAt = 0;
        sqlite3_bind_int64(m_updateRange, 1, first);
        sqlite3_bind_int64(m_updateRange, 2, last);
        done = sqlite3_step(m_updateRange) == SQLITE_DONE;
        const bool all = done && sqlite3_changes(m_db) == count;
        sqlite3_reset(m_updateRange);
        if (done && !all) {
            // The bars whose rows the statement did not meet.
            for (const BarUpdate& update : m_updates) {
                if (!update.found)
                    done = done && writeLostBar(update.slot, update.date, update.minute, update.bar, ++lost > 3);
            }
        }
    } else {
        for (const BarUpdate& update : m_updates) {
            bool found = true;
            done = done && updateBar(update.rowid, update.bar, found)
                && (found || writeLostBar(update.slot, update.date, update.minute, update.bar, ++lost > 3));
        }
    }
    if (lost > 3)
        qWarning("The quote store had no row for %d more bars; they are written anew", lost - 3);
    m_updates.clear();
    ++m_updateRound;
    return done;
}

bool StandInBroker::writeLostBar(size_t slot, int date, int minute, const Bar& bar, bool quiet)
{
    // Only a row taken away behind the broker's back, or a fault in what it remembers of the store, leaves a bar
    // without its row: the bar is kept with every trade, and the fault is told, not paid for with the import.
    const KeyTexts key(date, minute);
    const std::string& ticker = m_slots[slot].ticker;
    if (!quiet) {
        qWarning("The quote store had no row for the bar of %s %s %.5s; it is written anew", ticker.c_str(), key.date,
            key.time);
    }
    const qint64 rowid = writeBar(ticker, key.date, key.time, bar);
    Current& cur = m_slots[slot].cur;
    if (rowid && cur.date == date && cur.minute == minute)
        cur.rowid = rowid;
    return rowid != 0;
}

// standin_bar(rowid, column): the value of column 0 (open) to 5 (open interest) of the bar updateBars() writes to
// that row, 1 for column -1; NULL when it writes none there.
void StandInBroker::barValue(sqlite3_context* context, int, sqlite3_value** args)
{
    auto* self = static_cast<StandInBroker*>(sqlite3_user_data(context));
    std::vector<BarUpdate>& updates = self->m_updates;
    const qint64 rowid = sqlite3_value_int64(args[0]);
    // The statement visits the rows in rowid order, so the one it asks for is mostly the last one or the next.
    size_t& at = self->m_updateAt;
    if (at >= updates.size() || updates[at].rowid != rowid) {
        if (at + 1 < updates.size() && updates[at + 1].rowid == rowid) {
            ++at;
        } else {
            const auto it = std::lower_bound(
                updates.begin(), updates.end(), rowid, [](const BarUpdate& u, qint64 id) { return u.rowid < id; });
            if (it == updates.end() || it->rowid != rowid)
                return sqlite3_result_null(context);
            at = static_cast<size_t>(it - updates.begin());
        }
    }
    const Bar& bar = updates[at].bar;
    switch (sqlite3_value_int(args[1])) {
    case 0:
        return sqlite3_result_double(context, bar.open);
    case 1:
        return sqlite3_result_double(context, bar.high);
    case 2:
        return sqlite3_result_double(context, bar.low);
    case 3:
        return sqlite3_result_double(context, bar.close);
    case 4:
        return sqlite3_result_double(context, bar.volume);
    case 5:
        return sqlite3_result_double(context, bar.openInt);
    default:
        updates[at].found = true;
        return sqlite3_result_int(context, 1);
    }
}

const ImportDefinition* StandInBroker::definition(const QString& formatFile)
{
    // Read again only when the file is another or has changed.
    const QFileInfo info(QDir::fromNativeSeparators(formatFile));
    const QDateTime modified = info.lastModified();
    if (!m_definition || m_definitionPath != info.filePath() || m_definitionModified != modified
        || m_definitionSize != info.size()) {
        m_definition = ImportDefinition::fromFile(info.filePath());
        m_definitionPath = info.filePath();
        m_definitionModified = modified;
        m_definitionSize = info.size();
    }
    return m_definition ? &*m_definition : nullptr;
}

void StandInBroker::import(int type, const QString& file, const QString& formatFile)
{
    CallFigures figures(m_figures, "import");
    const ImportDefinition* def = beginImport(type, file, formatFile);
    if (!def)
        return;
    QFile data(QDir::fromNativeSeparators(file));
    if (!data.open(QIODevice::ReadOnly))
        return noteCall("Import", false, QStringLiteral("the file cannot be read: ") + file);
    const QByteArray bytes = data.readAll();
    data.close();
    importRecords(*def, figures.call, [&](const QuoteBatch& sink) {
        def->readData(bytes, [&sink](const ImportDefinition::Quote& quote) { sink(&quote, 1); });
    });
}

void StandInBroker::importWritten(int type, const QString& file, const QString& formatFile, const QByteArray& bytes,
    const std::vector<ImportLine>& lines)
{
    CallFigures figures(m_figures, "import");
    const ImportDefinition* def = beginImport(type, file, formatFile);
    if (!def)
        return;
    // The live lines name each watched symbol once: room for them all at once, rather than by doubling, whose
    // copies and spare half would cost several MB at 10,000 symbols.
    if (lines.size() > m_slots.capacity()) {
        m_slots.reserve(lines.size());
        m_marks.reserve(lines.size());
        m_slotOf.reserve(lines.size());
    }
    importRecords(*def, figures.call, [&](const QuoteBatch& sink) { def->readLines(bytes, lines, sink); });
}

const ImportDefinition* StandInBroker::beginImport(int type, const QString& file, const QString& formatFile)
{
    journal(QStringLiteral("Import(%1,%2,%3)").arg(type).arg(file, formatFile));
    if (!m_db || type != 0) { // only ASCII imports exist here
        noteCall("Import", false, m_db ? QStringLiteral("not an ASCII import") : QStringLiteral("no database"));
        return nullptr;
    }
    const ImportDefinition* def = definition(formatFile);
    if (!def)
        noteCall("Import", false, QStringLiteral("the import definition cannot be read: ") + formatFile);
    return def;
}

void StandInBroker::importRecords(
    const ImportDefinition& definition, const char*& kind, const std::function<void(const QuoteBatch&)>& read)
{
    const ImportDefinition* const def = &definition;
    using Field = ImportDefinition::Field;
    const QVector<Field>& fields = def->fields();
    const bool trades = def->hasTime() && !fields.contains(Field::Open) && !fields.contains(Field::High)
        && !fields.contains(Field::Low);
    const bool withOpenInt = fields.contains(Field::OpenInt);
    kind = trades ? "trades" : "bars";
    const bool autoAdd = def->autoAdd();
    // Without $AUTOADD only symbols that the database already holds take quotes.
    if (!autoAdd && !loadKnownSymbols())
        return;
    bool failed = false;

    // The bar the previous line of a bar import went into, so that its later parts merge into it.
    std::string lastTicker;
    int lastDate = 0;
    int lastMinute = -1;
    int lastSecond = -1;
    Bar lastBar;
    const auto take = [&](const ImportDefinition::Quote& r) {
        if (failed || (!autoAdd && m_known.find(r.ticker) == m_known.end()))
            return;
        const int date = r.year * 10000 + r.month * 100 + r.day;
        const int minute = r.hasTime ? r.hour * 60 + r.minute : -1;
        const int second = r.hasTime ? minute * 60 + r.second : -1;

        if (trades) {
            const size_t index = slotOf(r.ticker);
            Slot& slot = m_slots[index];
            Current& cur = slot.cur;
            if (cur.date != date || cur.minute != minute) {
                // The symbol's previous bar is complete.
                if (!storeBar(index, true)) {
                    failed = true;
                    return;
                }
                if (!cur.storedKnown)
                    readNewestStored(slot.ticker, cur);
                cur.date = date;
                cur.minute = minute;
                cur.pending = false;
                cur.tradeSecond = -1;
                cur.seconds = 0;
                // A minute past the newest the store holds has no bar there yet: nothing to look up.
                const bool past = cur.storedKnown
                    && (date > cur.storedDate || (date == cur.storedDate && minute > cur.storedMinute));
                // A minute this answer left before may have its bar's update still queued: the queued updates are
                // written first, so that the bar read takes the trades that follow on top of all it had.
                if (!past && cur.queuedIn == m_updateRound && !updateBars()) {
                    failed = true;
                    return;
                }
                const KeyTexts key(date, minute);
                cur.rowid = past ? 0 : readBar(r.ticker, key.date, key.time, &cur.bar);
            }
            const int secondOfMinute = second - minute * 60;
            const quint64 bit = quint64(1) << secondOfMinute;
            const quint32 mark = tradeMark(r.values.close, r.values.volume);
            quint32& kept = m_marks[index][static_cast<size_t>(secondOfMinute)];
            if ((cur.seconds & bit) && kept == mark)
                return; // the same trade sent again
            cur.seconds |= bit;
            kept = mark;
            const bool later = second >= cur.tradeSecond;
            if (cur.rowid || cur.pending)
                merge(cur.bar, r.values, later, withOpenInt);
            else
                cur.bar = r.values;
            cur.pending = true;
            if (later)
                cur.tradeSecond = second;
        } else {
            const bool sameSymbol = lastTicker == r.ticker;
            const size_t slot = findSlot(r.ticker);
            Current* cur = slot == noSlot ? nullptr : &m_slots[slot].cur;
            // The bars replace stored ones, so the trades merged so far into the symbol's live bar are stored
            // first.
            if (!sameSymbol && cur && !storeBar(slot)) {
                failed = true;
                return;
            }
            const bool sameBar = r.hasTime && sameSymbol && lastDate == date && lastMinute == minute;
            if (sameBar && second > lastSecond)
                merge(lastBar, r.values, true, withOpenInt);
            else
                lastBar = r.values;
            lastTicker.assign(r.ticker.data(), r.ticker.size());
            lastDate = date;
            lastMinute = minute;
            lastSecond = second;
            const KeyTexts key(date, minute);
            const qint64 rowid = begin() ? writeBar(r.ticker, key.date, key.time, lastBar) : 0;
            failed = rowid == 0;
            // A live bar that this bar replaced takes the trades that follow on top of it.
            if (cur)
                noteStored(*cur, date, minute);
            if (cur && cur->date == date && cur->minute == minute) {
                cur->bar = lastBar;
                cur->rowid = rowid;
            }
        }
        if (m_knownLoaded && m_known.find(r.ticker) == m_known.end())
            m_known.emplace(r.ticker);
    };
    read([&take](const ImportDefinition::Quote* quotes, size_t count) {
        for (size_t i = 0; i < count; ++i)
            take(quotes[i]);
    });
    sqlite3_clear_bindings(m_insert);
    sqlite3_clear_bindings(m_select);
    // The first import stores its trades at once, a later one when ten seconds have passed since they were last
    // stored.
    if (trades && !failed && (m_storedAtMs < 0 || m_clock() - m_storedAtMs >= storeIntervalMs))
        failed = !storeTrades();
    failed = failed || !updateBars();
    noteCall("Import", finish(failed), QStringLiteral("the quote store refused the quotes"));
}

void StandInBroker::refreshAll()
{
    const CallFigures figures(m_figures, "refresh");
    journal(QStringLiteral("RefreshAll()"));
}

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
    finish(!storeTrades());
    // Moves the log into the database file and syncs it.
    exec(m_db, "PRAGMA wal_checkpoint(TRUNCATE)");
}

void StandInBroker::activateWindow() { journal(QStringLiteral("Activate()")); }

void StandInBroker::quit(int)
{
    journal(QStringLiteral("Quit()"));
    closeDatabase();
}
