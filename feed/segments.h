#pragma once

#include <QString>
#include <QStringList>

// The seven exchange segments of the symbol catalogue, in the order of the segment choice and of the
// "checkbox<i>" flags. The exchange value is what the catalogue's Exch column holds, what the watch list
// stores next to each symbol and what backfill requests carry.
namespace Segments {

constexpr int count = 7;

struct Segment {
    int index;
    QString exchange;
    QString name; // the segment in words, the button's tooltip
};

const QList<Segment>& table();

// "CASH", "FUTURE", "OPTION", "MCX", "CURRENCY", "SPOTINDEX", "NCDEX".
const QStringList& exchangeValues();

// Exact, case-sensitive membership in exchangeValues().
bool isExchangeValue(const QString& value);

} // namespace Segments
