#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// A backfill run: the queue building of the actions that ask for one, the run's state, the attempts at the
// URL on its way and the tally of the whole run. No widgets here; the main window shows the run and drives
// the downloader from it.
//
// A run goes: start() puts URLs on the queue, next() hands out one URL at a time (and ends the run when none
// is left), succeeded() or failed() settles the URL handed out, stop() ends the run before its time.
class BackfillRun {
public:
    enum class Kind { Intraday, EndOfDay };
    enum class State { Idle, Intraday, EndOfDay, Stopping };
    // What started a run: the group's "Backfill", a row's, the start, the gap fill, an end-of-day archive.
    enum class Origin { User, Row, StartUp, GapFill, EndOfDay };
    // The origin as the event log names the run: "user", "row", "start-up", "gap fill", "EOD".
    static QString originText(Origin origin);

    // A row of the quote table, by the symbol and exchange value its buttons carry.
    struct Row {
        QString symbol;
        QString exchange;
    };
    struct Request {
        QString symbol;
        QString days;
        bool operator==(const Request& other) const { return symbol == other.symbol && days == other.days; }
    };
    // What the import of one answer or archive handed to AmiBroker.
    struct Imported {
        QStringList symbols; // those of which it took bars
        qint64 bars = 0;
        qint64 droppedLines = 0; // of other symbols, left out
    };
    // The symbols (each once) and bars that imports handed to AmiBroker, summed over a run or a gap fill.
    class ImportTally {
    public:
        void add(const Imported& imported);
        int symbols() const { return int(m_symbols.size()); }
        qint64 bars() const { return m_bars; }
        QString text() const { return importedText(symbols(), m_bars); }

    private:
        QSet<QString> m_symbols;
        qint64 m_bars = 0;
    };
    // Where the intraday requests go, and as whom.
    struct Service {
        QString scheme;
        QString path;
        QString userId;
        QString key;
    };

    // Failed attempts after which a URL is given up and the run goes on with the next.
    static constexpr int attemptsPerUrl = 3;

    // The group's "Backfill": every watched row of a backfill exchange, in row order, for `days`.
    static QList<Request> groupRequests(
        const QList<Row>& rows, const QStringList& exchanges, const QStringList& watched, const QString& days);
    // A row's "Backfill": that row, when it is watched and of a backfill exchange.
    static QList<Request> rowRequests(
        const Row& row, const QStringList& exchanges, const QStringList& watched, const QString& days);
    // The start-up run: every row of a backfill exchange, watched or not, for five days.
    static QList<Request> startupRequests(const QList<Row>& rows, const QStringList& exchanges);
    static QStringList urls(const Service& service, const QList<Request>& requests);
    // The day count an intraday request asks for (its "d"); 0 for an address without one.
    static int daysOf(const QString& url);

    // Whether an intraday answer succeeded: it holds a line of the backfill format (SYMBOL,YYYYMMDD,HH:MM:SS,
    // open, high, low, close...) for the symbol asked, or nothing but blanks (no trades in the period: a success
    // without bars). Anything else (a portal's page, an error page served as 200, only "Failed" lines) is a
    // failed attempt, and nothing of it is imported.
    static bool holdsBars(const QByteArray& answer, const QString& symbol);

    // queue: the intraday URLs still to be fetched (the import worker's). End-of-day archives keep a list of
    // their own, so that a stopped archive leaves the intraday queue as it was.
    explicit BackfillRun(QStringList& queue);

    // Appends the URLs to the kind's queue. An idle run becomes a run of that kind at the next next(); a run
    // in progress keeps its kind.
    void start(Kind kind, const QStringList& urls);
    // The next URL to fetch, now the one on its way. Empty when there is none: the run is over (idle), and
    // endText() tells how it went unless it was stopped.
    QString next();
    // The URL on its way was fetched and imported as said.
    void succeeded(const Imported& imported);
    void succeeded() { succeeded(Imported()); }
    // The URL on its way failed once. True: try it again; false: it is given up and counted, call next().
    bool failed();
    // Ends the run: its queue is emptied and it is Stopping until next() leaves it idle.
    void stop();

    State state() const { return m_state; }
    bool isActive() const { return m_state != State::Idle; }
    // A URL has been handed out and is neither fetched nor given up.
    bool isAwaiting() const { return m_awaiting; }
    QString current() const { return m_current; }
    // The place of the URL on its way in its run, counted from 1, and the URLs of the run: those handed out and
    // those still queued. A run in progress that takes more URLs grows.
    int number() const { return m_handedOut; }
    int total() const { return m_handedOut + int(m_state == State::EndOfDay ? m_archives.size() : m_queue.size()); }
    int failedCount() const { return m_failed; }
    qint64 droppedLines() const { return m_dropped; }
    // The symbols (each once) and bars that the run's imports handed to AmiBroker.
    int symbolsImported() const { return m_imported.symbols(); }
    qint64 barsImported() const { return m_imported.bars(); }
    bool wasStopped() const { return m_stopped; }
    // "Backfill Done", with how many URLs failed and how many lines of other symbols were dropped, if any.
    QString endText() const;
    // The symbols for the event log: "ACC, SBIN, INFY", the first `shown` of a longer list followed by
    // "and 15 more".
    static constexpr int symbolsShown = 10;
    static QString symbolsText(const QStringList& symbols, int shown = symbolsShown);
    // "23 symbols and 18032 bars imported", for the event log.
    static QString importedText(int symbols, qint64 bars);
    // The wait before the next URL's first request: the tick, or after URLs given up in a row as long as
    // their attempts' back-off would have grown, at most limitMs, so a dead server is not asked at the tick.
    // When the URL before was fetched in this run, the tick counts from its answer's arrival
    // (sinceAnswerMs ago): its import has taken up part of the tick, and the request leaves as soon as
    // the import is done and the tick has passed.
    int firstRequestDelayMs(int tickMs, int limitMs, qint64 sinceAnswerMs = -1) const;

private:
    QStringList& queueOf(Kind kind) { return kind == Kind::EndOfDay ? m_archives : m_queue; }
    Kind kindOf(State state) const { return state == State::EndOfDay ? Kind::EndOfDay : Kind::Intraday; }

    QStringList& m_queue;
    QStringList m_archives;
    State m_state = State::Idle;
    Kind m_nextKind = Kind::Intraday;
    QString m_current;
    bool m_awaiting = false;
    bool m_stopped = false;
    int m_attempts = 0;
    int m_handedOut = 0; // URLs of this run handed out so far
    int m_failed = 0;
    int m_givenUpInARow = 0;
    bool m_afterAnswer = false; // the URL settled last was fetched in this run
    qint64 m_dropped = 0;
    ImportTally m_imported;
};
