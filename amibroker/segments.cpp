/*
 * Keeps the segments in one constant table, built on first use, and derives from it the exchange
 * values that isExchangeValue() accepts, so a new row is recognised there without a second list to
 * maintain.
 */
#include "amibroker/segments.h"

#include <QSet>

namespace Segments {

const QList<Segment>& table()
{
    // The last row's third text is null, so code that reads that field must cope with an empty
    // string.
    static const QList<Segment> segments {
        { 0, QStringLiteral("cashBox"), QStringLiteral("CASH"), QStringLiteral("CASH"),
            QStringLiteral("Cash equities (CASH)") },
        { 1, QStringLiteral("futureBox"), QStringLiteral("FUTURE"), QStringLiteral("FUTURE"),
            QStringLiteral("Futures (FUTURE)") },
        { 2, QStringLiteral("optionBox"), QStringLiteral("OPTION"), QStringLiteral("OPTION"),
            QStringLiteral("Options (OPTION)") },
        { 3, QStringLiteral("commBox"), QStringLiteral("COMM"), QStringLiteral("MCX"),
            QStringLiteral("Commodities (MCX)") },
        { 4, QStringLiteral("currBox"), QStringLiteral("CURR"), QStringLiteral("CURRENCY"),
            QStringLiteral("Currencies (CURRENCY)") },
        { 5, QStringLiteral("spotBox"), QStringLiteral("SPOT"), QStringLiteral("SPOTINDEX"),
            QStringLiteral("Spot indices (SPOTINDEX)") },
        { 6, QStringLiteral("agricommBox"), QString(), QStringLiteral("NCDEX"),
            QStringLiteral("Agricultural commodities (NCDEX)") },
    };
    return segments;
}

const QStringList& exchangeValues()
{
    // Filled once, in table order: the value at index i belongs to row i.
    static const QStringList values = [] {
        QStringList list;
        for (const Segment& segment : table())
            list << segment.exchange;
        return list;
    }();
    return values;
}

// The whole text must match: other letter case or a surrounding space makes the value unknown.
bool isExchangeValue(const QString& value) { return exchangeValues().contains(value, Qt::CaseSensitive); }

} // namespace Segments
