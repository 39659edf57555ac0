// The holes that wait for a gap fill, per symbol.
#include "feed/historyholes.h"

#include "feed/linkgaps.h"

#include <QtGlobal>

HistoryHoles::Hole& HistoryHoles::holeOf(const QDateTime& began, const QString& symbol)
{
    auto it = m_holes.find(symbol);
    if (it == m_holes.end()) {
        m_order.append(symbol);
        it = m_holes.insert(symbol, Hole { began, 0, 0, QDateTime() });
    } else if (began < it->began) {
        it->began = began;
    }
    return it.value();
}

void HistoryHoles::add(const QDateTime& began, const QStringList& symbols)
{
    for (const QString& symbol : symbols)
        holeOf(began, symbol).retryAt = QDateTime();
}

void HistoryHoles::owe(const QDateTime& began, const QString& symbol, int days)
{
    Hole& hole = holeOf(began, symbol);
    hole.owedDays = qMax(hole.owedDays, days);
    hole.retryAt = QDateTime();
}

QList<HistoryHoles::Due> HistoryHoles::due(const QDateTime& now) const
{
    QList<Due> list;
    for (const QString& symbol : m_order) {
        const Hole hole = m_holes.value(symbol);
        if (isDue(hole, now))
            list.append({ symbol, qMax(hole.owedDays, LinkGaps::daysToCover(hole.began, now.date())) });
    }
    return list;
}

bool HistoryHoles::hasDue(const QDateTime& now) const
{
    for (const Hole& hole : m_holes) {
        if (isDue(hole, now))
            return true;
    }
    return false;
}

void HistoryHoles::settle(const QString& symbol)
{
    if (m_holes.remove(symbol) > 0)
        m_order.removeOne(symbol);
}

qint64 HistoryHoles::retryLater(const QString& symbol, const QDateTime& now)
{
    auto it = m_holes.find(symbol);
    if (it == m_holes.end())
        return 0;
    it->waitMs = it->waitMs == 0 ? firstRetryMs : qMin(it->waitMs * 2, longestRetryMs);
    it->retryAt = now.addMSecs(it->waitMs);
    return it->waitMs;
}

QStringList HistoryHoles::dropExpired(const QDateTime& now)
{
    QStringList dropped;
    const QDateTime oldest = now.addDays(-coveredDays);
    // A hole is asked for once however old it is (the service gives what it covers); only a failed one expires.
    for (const QString& symbol : m_order) {
        const Hole hole = m_holes.value(symbol);
        if (hole.waitMs > 0 && hole.began < oldest)
            dropped << symbol;
    }
    for (const QString& symbol : dropped)
        settle(symbol);
    return dropped;
}

std::optional<HistoryHoles::Span> HistoryHoles::span(const QString& symbol) const
{
    const auto it = m_holes.constFind(symbol);
    if (it == m_holes.cend())
        return std::nullopt;
    return Span { it->began, QDateTime(), QDateTime() };
}

void HistoryHoles::clear()
{
    m_order.clear();
    m_holes.clear();
}
