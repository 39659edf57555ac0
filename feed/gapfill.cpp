// The holes that wait for a gap fill, per symbol.
#include "feed/gapfill.h"

#include "feed/linkgaps.h"

// Collects one hole per symbol until its history is settled. The list keeps the order of arrival
// and the hash the earliest beginning; both must hold the same symbols, so they are changed
// together.
void GapFill::add(const QDateTime& began, const QStringList& symbols)
{
    for (const QString& symbol : symbols) {
        auto it = m_began.find(symbol);
        if (it == m_began.end()) {
            m_began.insert(symbol, began);
            m_order.append(symbol);
        } else if (began < it.value()) {
            it.value() = began;
        }
    }
}

QList<GapFill::Due> GapFill::due(const QDate& today) const
{
    QList<Due> list;
    list.reserve(m_order.size());
    for (const QString& symbol : m_order)
        list.append({ symbol, LinkGaps::daysToCover(m_began.value(symbol), today) });
    return list;
}

void GapFill::settle(const QString& symbol)
{
    // Settling an unknown symbol changes nothing and skips the list search.
    if (m_began.remove(symbol) > 0)
        m_order.removeOne(symbol);
}

void GapFill::clear()
{
    m_order.clear();
    m_began.clear();
}
