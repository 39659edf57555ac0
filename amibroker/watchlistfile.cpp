/*
 * Turns the watch list into one text and back, as in "A,B#X,Y", where position alone pairs A with
 * X and B with Y.
 */
#include "amibroker/watchlistfile.h"

#include "amibroker/segments.h"

namespace WatchListFile {

QByteArray format(const QStringList& symbols, const QStringList& exchanges)
{
    // Nothing is escaped, so a ',' or '#' inside a name would shift the pairs on reading.
    const QString text = symbols.join(QLatin1Char(',')) + QLatin1Char('#') + exchanges.join(QLatin1Char(','));
    return text.toUtf8();
}

Lists parse(const QByteArray& bytes)
{
    const int nul = bytes.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
    const QStringList parts = text.split(QLatin1Char('#'), Qt::KeepEmptyParts);
    Lists lists;
    // Empty parts stay to keep positions aligned; empty input gives one empty string in each list.
    // Without a '#', both lists come from the same text.
    lists.symbols = parts.first().split(QLatin1Char(','), Qt::KeepEmptyParts);
    lists.exchanges = parts.last().split(QLatin1Char(','), Qt::KeepEmptyParts);
    return lists;
}

void dropUnknownExchanges(QStringList& symbols, QStringList& exchanges)
{
    // Entries of the longer list without a partner are dropped.
    const int paired = qMin(symbols.size(), exchanges.size());
    QStringList keptSymbols;
    QStringList keptExchanges;
    keptSymbols.reserve(paired);
    keptExchanges.reserve(paired);
    for (int i = 0; i < paired; ++i) {
        if (!Segments::isExchangeValue(exchanges.at(i)))
            continue;
        keptSymbols.append(symbols.at(i));
        keptExchanges.append(exchanges.at(i));
    }
    symbols = keptSymbols;
    exchanges = keptExchanges;
}

} // namespace WatchListFile
