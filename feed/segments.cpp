// The segment table: index, exchange value and name of each of the seven segments.
#include "feed/segments.h"

#include <QSet>

namespace Segments {

// The rows are built on the first call, and later callers get a reference to the same list. Each
// row stands at the position its index names, so the two must stay in step.
const QList<Segment>& table()
{
    static const QList<Segment> segments {
        { 0, QStringLiteral("CASH"), QStringLiteral("Cash equities (CASH)") },
        { 1, QStringLiteral("FUTURE"), QStringLiteral("Futures (FUTURE)") },
        { 2, QStringLiteral("OPTION"), QStringLiteral("Options (OPTION)") },
        { 3, QStringLiteral("MCX"), QStringLiteral("Commodities (MCX)") },
        { 4, QStringLiteral("CURRENCY"), QStringLiteral("Currencies (CURRENCY)") },
        { 5, QStringLiteral("SPOTINDEX"), QStringLiteral("Spot indices (SPOTINDEX)") },
        { 6, QStringLiteral("NCDEX"), QStringLiteral("Agricultural commodities (NCDEX)") },
    };
    return segments;
}

const QStringList& exchangeValues()
{
    // Filled once from table(), so both lists share one order: position 3 is "MCX" in each.
    static const QStringList values = [] {
        // Stops the build when count is changed alone; it and the rows above have to change
        // together.
        static_assert(count == 7, "one exchange value per segment");
        QStringList list;
        for (const Segment& segment : table())
            list << segment.exchange;
        return list;
    }();
    return values;
}

// "MCX" passes, "mcx" does not.
bool isExchangeValue(const QString& value) { return exchangeValues().contains(value, Qt::CaseSensitive); }

} // namespace Segments
