#pragma once

// The symbols whose history a gap of the live feed left a hole in, and when the fill asks for each.
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The symbols whose history still has a hole from a gap of the live feed, each with the moment its hole began.
// Gaps that end before their fill has fetched a symbol merge into one hole per symbol, so a symbol is asked for
// once however many gaps it waits through. A request of another run that was given up during a gap is owed
// here too, with its day count. A symbol the fill could not fetch waits a growing while (1 minute, doubling,
// at most 30) before it is asked again, until its hole is older than the days the backfill service covers.
//
// A symbol's own hole (its quotes stopped while the link held) is open until its lines are back: it is kept
// here from its beginning on, so that it outlives the process, but it is due only once it has ended.
class HistoryHoles {
public:
    struct Due {
        QString symbol;
        int days;
    };
    // A symbol's hole as the live feed saw it.
    struct Span {
        QDateTime began; // the last moment the symbol's history is known whole
        QDateTime ended; // the first good live answer after the hole; invalid while it is open
        QDateTime tradeAfter; // the trade time of the symbol's first live line after the hole; invalid before it
        // Every bar up to the minute of `ended` is needed, whatever tradeAfter shows (keptFromTheLastRun()).
        bool wholeMinutes = false;
    };

    static constexpr int coveredDays = 5;
    // How long after a minute is over the backfill service is asked for its bar.
    static constexpr qint64 barDelayMs = 2000;

    // The last minute whose bar the hole needs: the minute of the trade that the symbol's first line after the
    // hole carried, when that trade lies inside the hole (nothing traded after it before the hole's end), else
    // the minute the hole ended in (always, for a hole of wholeMinutes). Invalid while the hole is open, and when
    // that trade lies before the hole began: the symbol did not trade in it, and no bar is needed.
    static QDateTime lastMinute(const Span& span);
    // When the service can have every bar the hole needs: barDelayMs after its last minute is over. Invalid: at
    // once.
    static QDateTime askableAt(const Span& span);
    static constexpr qint64 firstRetryMs = 60 * 1000;
    static constexpr qint64 longestRetryMs = 30 * 60 * 1000;

    // A gap that began then has ended (at `ended`, when known): every symbol of the list needs its history from
    // then on. A symbol still waiting keeps the earlier beginning and is due at once; a list that names a symbol
    // twice adds it once. An open hole of a symbol of the list ends with it.
    void add(const QDateTime& began, const QStringList& symbols, const QDateTime& ended = QDateTime());
    // The symbol's own hole began then and is open: it is not due until close().
    void open(const QString& symbol, const QDateTime& began);
    // The symbol's open hole ended then: it is due at once.
    void close(const QString& symbol, const QDateTime& ended);
    // Every open hole ends then (the first good answer of a start, for the holes the last run left open).
    void closeAll(const QDateTime& ended);
    // The holes were read from the last run's file: that run went during them (killed, closed, or its cycle
    // restarted), and with it what its broker had not stored yet, and the first lines of this run repeat trades
    // the broker may hold already. Each needs every bar up to the minute it ends in, whatever those lines show.
    void keptFromTheLastRun();
    // The trade time of a live line of the symbol: the first one after its hole ended is kept.
    void noteTrade(const QString& symbol, const QDateTime& tradeTime);
    // Whether the symbol's hole has ended and waits for its first line's trade time.
    bool awaitsTrade(const QString& symbol) const;
    // Whether some ended hole still waits for its first line's trade time.
    bool awaitsTrades() const { return m_awaitingTrade > 0; }
    QStringList awaitingTrades() const;
    // A run's request for the symbol, of that many days, was given up during a gap that began then: the fill
    // asks it with the larger of these days and the gap's own.
    void owe(const QDateTime& began, const QString& symbol, int days);
    // One request per symbol due now, in the order they came, with the days that cover its hole when asked now
    // (or the days owed, when more). Open holes are not due.
    QList<Due> due(const QDateTime& now) const;
    bool hasDue(const QDateTime& now) const;
    // Whether a hole that has ended is not yet due only because its last minute is not over: the fill waits for
    // it, so that one fill settles one gap.
    bool waitsForLastMinute(const QDateTime& now) const;
    // The symbol's history was fetched and imported: it waits no more. An open hole stays: what it misses comes
    // after the answer.
    void settle(const QString& symbol);
    // The fill could not fetch the symbol: it is asked again after its wait, which grows with every failure.
    // The wait in milliseconds.
    qint64 retryLater(const QString& symbol, const QDateTime& now);
    // The symbols the fill could not fetch whose hole has grown older than the days the service covers: they
    // wait no more.
    QStringList dropExpired(const QDateTime& now);
    void clear();

    // The symbols with a hole, in the order they came.
    QStringList symbols() const { return m_order; }
    bool isEmpty() const { return m_order.isEmpty(); }
    int size() const { return m_order.size(); }
    int openCount() const { return m_open; }
    bool contains(const QString& symbol) const { return m_holes.contains(symbol); }
    bool isOpen(const QString& symbol) const;
    std::optional<Span> span(const QString& symbol) const;

    // Counts every change of the content, for whoever keeps it on disk.
    quint64 revision() const { return m_revision; }

    // A moment as the content on disk has it: ISO 8601 with milliseconds and the offset; empty for no moment.
    static QString timeText(const QDateTime& at);
    // The content as kept on disk, and read back; false (and nothing changed) when an entry is not of this form.
    QJsonArray toJson() const;
    bool fromJson(const QJsonArray& holes, QString* problem);

private:
    struct Hole {
        Span span;
        bool open = false;
        int owedDays = 0;
        qint64 waitMs = 0; // the last wait; 0 before the first failure
        QDateTime retryAt; // invalid: due at once
    };
    Hole& holeOf(const QDateTime& began, const QString& symbol);
    void setOpen(Hole& hole, bool open);
    void setEnded(Hole& hole, const QDateTime& ended);
    static bool awaitsTrade(const Hole& hole) { return !hole.open && !hole.span.tradeAfter.isValid(); }
    static bool isDue(const Hole& hole, const QDateTime& now)
    {
        if (hole.open || (hole.retryAt.isValid() && hole.retryAt > now))
            return false;
        const QDateTime askable = askableAt(hole.span);
        return !askable.isValid() || askable <= now;
    }
    void recount();

    QStringList m_order;
    QHash<QString, Hole> m_holes;
    int m_open = 0;
    int m_awaitingTrade = 0;
    quint64 m_revision = 0;
};
