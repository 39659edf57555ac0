#pragma once

// The symbols whose history a gap of the live feed left a hole in, and when the fill asks for each.
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The symbols whose history still has a hole from a gap of the live feed, each with the moment its hole began.
// Gaps that end before their fill has fetched a symbol merge into one hole per symbol, so a symbol is asked for
// once however many gaps it waits through. A request of another run that was given up during a gap is owed
// here too, with its day count. A symbol the fill could not fetch waits a growing while (1 minute, doubling,
// at most 30) before it is asked again, until its hole is older than the days the backfill service covers.
class HistoryHoles {
public:
    struct Due {
        QString symbol;
        int days;
    };
    struct Span {
        QDateTime began;
        QDateTime ended;
        QDateTime tradeAfter;
    };

    static constexpr int coveredDays = 5;
    static constexpr qint64 firstRetryMs = 60 * 1000;
    static constexpr qint64 longestRetryMs = 30 * 60 * 1000;

    // A gap that began then has ended: every symbol of the list needs its history from then on. A symbol still
    // waiting keeps the earlier beginning and is due at once; a list that names a symbol twice adds it once.
    void add(const QDateTime& began, const QStringList& symbols);
    // A run's request for the symbol, of that many days, was given up during a gap that began then: the fill
    // asks it with the larger of these days and the gap's own.
    void owe(const QDateTime& began, const QString& symbol, int days);
    // One request per symbol due now, in the order they came, with the days that cover its hole when asked now
    // (or the days owed, when more).
    QList<Due> due(const QDateTime& now) const;
    bool hasDue(const QDateTime& now) const;
    // The symbol's history was fetched and imported: it waits no more.
    void settle(const QString& symbol);
    // The fill could not fetch the symbol: it is asked again after its wait, which grows with every failure.
    // The wait in milliseconds.
    qint64 retryLater(const QString& symbol, const QDateTime& now);
    // The symbols the fill could not fetch whose hole has grown older than the days the service covers: they
    // wait no more.
    QStringList dropExpired(const QDateTime& now);
    void clear();

    bool isEmpty() const { return m_order.isEmpty(); }
    int size() const { return m_order.size(); }
    bool contains(const QString& symbol) const { return m_holes.contains(symbol); }
    // The symbol's hole: when it began, when the first good live answer after it came, and the trade time that
    // the symbol's first live line after it carried (invalid when not known).
    std::optional<Span> span(const QString& symbol) const;

private:
    struct Hole {
        QDateTime began;
        int owedDays = 0;
        qint64 waitMs = 0; // the last wait; 0 before the first failure
        QDateTime retryAt; // invalid: due at once
    };
    Hole& holeOf(const QDateTime& began, const QString& symbol);
    static bool isDue(const Hole& hole, const QDateTime& now) { return !hole.retryAt.isValid() || hole.retryAt <= now; }

    QStringList m_order;
    QHash<QString, Hole> m_holes;
};
