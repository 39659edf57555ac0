#pragma once

#include "platform/brokerautomation.h"
#include "standin/importformat.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_context;
struct sqlite3_stmt;
struct sqlite3_value;

// Stands in for AmiBroker where there is none. It carries out the calls for real on a small quote store and
// keeps a journal of every call it receives, one line per call as the call reads ("Import(0,<file>,<format>)").
//
// The quote store is the SQLite file "quotes.db" in the database folder, table
//   quotes(ticker TEXT, date TEXT "yyyy-MM-dd", time TEXT "HH:mm:00" or "" for a day bar,
//          open, high, low, close, volume, openint REAL), primary key (ticker, date, time).
// Like a charting database with a one-minute base interval it holds one bar per symbol and minute:
// - a definition without Open, High and Low fields brings trades (the live quote lines): each is merged into
//   the bar of its minute, which it opens when there is none; open kept, high and low widened, close the latest
//   trade's price, volume summed. A line equal to the last trade of its symbol and time (same second, price and
//   quantity), in this answer or an earlier one, is the same trade sent again and changes nothing. As in a
//   charting program, the bars being built live in memory; they reach the store when their minute is over, with
//   the first import ten seconds or more after they were last stored, before a bar import of their symbol, and at
//   SaveDatabase(), Quit() and LoadDatabase(). A line that goes back to a minute the answer has already left merges
//   into that bar with every trade it took so far, stored or not.
// - any other definition brings bars (history, day bars): a bar replaces the stored one of its minute or day;
//   a following line of the same symbol and minute with a later time is merged into it as above.
// It runs in WAL mode, so a second process may read it while the program runs; every import is one committed
// transaction, the log is checkpointed and kept small as it goes, and SaveDatabase() moves it into the file.
// A bar whose row has gone from the store when its trades are stored is written anew and a warning names it: the
// rest of the import is stored as ever.
class StandInBroker : public BrokerAutomation {
public:
    // journalPath empty: journalFile() at the moment of each call.
    explicit StandInBroker(const QString& journalPath = QString());
    ~StandInBroker() override;
    StandInBroker(const StandInBroker&) = delete;
    StandInBroker& operator=(const StandInBroker&) = delete;

    bool isConnected() const override { return true; }
    void loadDatabase(const QString& folder) override;
    void import(int type, const QString& file, const QString& formatFile) override;
    // The lines as the program's reader split them, in place of the file's: what import() of that file stores.
    void importWritten(int type, const QString& file, const QString& formatFile, const QByteArray& bytes,
        const std::vector<ImportLine>& lines) override;
    void refreshAll() override;
    void saveLayout(const QString& file) override;
    void saveDatabase() override;
    void activateWindow() override;
    void quit(int timeoutMs) override;

    // The open quote store, empty when no database is loaded.
    QString databaseFile() const { return m_databaseFile; }
    static QString quoteStoreName() { return QStringLiteral("quotes.db"); }
    // "broker-calls.log" in the data root.
    static QString journalFile();

    // The steady clock, in milliseconds, that times the stores of the bars being built; for the tests.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

private:
    using Bar = QuoteValues;
    // The latest bar a symbol's trades went into, as stored, with the trades merged into it.
    struct Current {
        int date = 0; // yyyymmdd
        int minute = -1; // of the day
        qint64 rowid = 0; // of the stored bar; 0 before it is stored
        bool pending = false; // holds trades the store does not have yet
        Bar bar;
        int tradeSecond = -1; // of the day, the latest trade's; -1 when not known
        // The seconds of the minute that have a trade (bit s for second s); the last trade of each is kept as a
        // mark (Marks) of its price and quantity, so that a trade sent again counts once whichever answer brings it.
        quint64 seconds = 0;
        // The newest bar of the symbol that the store holds, once looked up: a later minute needs no look-up.
        bool storedKnown = false;
        int storedDate = 0;
        int storedMinute = -1;
        quint64 queuedIn = 0; // the round of m_updates that last took an update of this symbol's bars
    };
    using Marks = std::array<quint32, 60>;
    using QuoteBatch = ImportDefinition::QuoteBatch;
    static void merge(Bar& bar, const Bar& part, bool later, bool withOpenInt);
    // The definition in the format file, read again only when the file has changed; null when it does not parse.
    const ImportDefinition* definition(const QString& formatFile);
    // Journals an import call and checks what every import needs; the definition to read with, or null
    // (the failed call noted).
    const ImportDefinition* beginImport(int type, const QString& file, const QString& formatFile);
    // Stores the records that read() hands on; kind becomes "trades" or "bars".
    void importRecords(
        const ImportDefinition& definition, const char*& kind, const std::function<void(const QuoteBatch&)>& read);
    void readNewestStored(const std::string& ticker, Current& cur);
    static void noteStored(Current& cur, int date, int minute);
    void journal(const QString& call);
    bool begin(); // opens the import's transaction unless it is open
    bool finish(bool failed); // commits it, or rolls it back when a statement failed
    // The bar of the symbol in that slot; one already in the store is only noted for updateBars() when `later` is
    // set.
    bool storeBar(size_t slot, bool later = false);
    bool storeTrades(); // every bar with pending trades
    bool updateBars(); // the bars noted by storeBar()
    static void barValue(sqlite3_context* context, int count, sqlite3_value** args);
    void closeDatabase();
    bool loadKnownSymbols();
    // The stored bar's rowid, 0 when there is none.
    qint64 readBar(std::string_view ticker, const char* date, const char* time, Bar* bar);
    // Stores the bar in place of one of the same key; its rowid, 0 when the statement failed.
    qint64 writeBar(std::string_view ticker, const char* date, const char* time, const Bar& bar);
    // Writes the bar into its row; false when the statement failed. `found` tells whether the row was there.
    bool updateBar(qint64 rowid, const Bar& bar, bool& found);
    // Writes anew, by its key, a bar of the symbol in that slot whose row was not there, and warns of it unless
    // `quiet`; false when the statement failed.
    bool writeLostBar(size_t slot, int date, int minute, const Bar& bar, bool quiet = false);

    QString m_journalPath;
    std::FILE* m_figures = nullptr; // FEROLUX_STANDIN_FIGURES: each call's time, for the benchmarks
    QString m_databaseFile;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr; // prepared once per database
    sqlite3_stmt* m_select = nullptr;
    sqlite3_stmt* m_update = nullptr;
    sqlite3_stmt* m_newest = nullptr;
    sqlite3_stmt* m_updateRange = nullptr;
    // The stored bars that take their trades, by rowid: the rows of a minute lie together, so one statement over
    // their range, reading the values through barValue(), writes them all at a fraction of a statement each.
    struct BarUpdate {
        qint64 rowid;
        Bar bar;
        quint32 slot; // whose bar, and which: named when its row is not there
        int date;
        int minute;
        bool found = false; // barValue() met its row
    };
    std::vector<BarUpdate> m_updates;
    quint64 m_updateRound = 1; // counts the times m_updates was written and emptied
    size_t m_updateAt = 0; // the one barValue() read last
    std::optional<ImportDefinition> m_definition;
    QString m_definitionPath;
    QDateTime m_definitionModified;
    qint64 m_definitionSize = -1;
    // The symbols' current bars, in the order the symbols first came. The live answers list their symbols in the
    // same order every time, so the one after the last found is compared first and only a symbol out of that
    // order is looked up by its hash. The trades' marks, read far less often than the rest, lie apart (m_marks, by
    // the same index), so that an answer's walk through the slots touches few cache lines.
    struct Slot {
        std::string ticker;
        Current cur;
    };
    size_t slotOf(std::string_view ticker); // the slot's index; made when the symbol has none yet
    static constexpr size_t noSlot = size_t(-1);
    size_t findSlot(std::string_view ticker); // the slot's index, or noSlot
    void forgetCurrent();
    std::vector<Slot> m_slots;
    std::vector<Marks> m_marks;
    std::unordered_map<std::string, size_t> m_slotOf;
    size_t m_cursor = 0;
    std::string m_key; // the lookup's key, its buffer kept from line to line
    bool m_inTransaction = false;
    qint64 m_storedAtMs = -1; // when the trades were last stored, by m_clock; -1 before the first time
    std::function<qint64()> m_clock; // milliseconds of a steady clock
    static constexpr int storeIntervalMs = 10000;
    bool m_knownLoaded = false; // m_known holds every stored symbol
    std::set<std::string, std::less<>> m_known;
};
