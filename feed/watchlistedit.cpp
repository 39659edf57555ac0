// Add Symbol as a function from the old lists and the shown entries to the new lists.
#include "feed/watchlistedit.h"

#include "net/liveurl.h"

#include <QHash>

namespace WatchListEdit {

WatchListFile::Lists addSelected(
    const WatchListFile::Lists& watched, const QList<ShownEntry>& shown, const QString& exchange, QStringList* refused)
{
    const QStringList& symbols = watched.symbols;
    const QStringList& exchanges = watched.exchanges;

    // Counts rather than a plain set, because a name may hold several positions: A, B, A gives A 2
    // and B 1.
    QHash<QString, int> watchedCount;
    watchedCount.reserve(symbols.size());
    for (const QString& name : symbols)
        ++watchedCount[name];

    QStringList added;
    QHash<QString, int> removals;
    for (const ShownEntry& entry : shown) {
        // This test comes before the watched one, so a ticked name that cannot be sent is reported
        // even when it is already watched, and its positions stay.
        if (entry.ticked && !LiveUrl::isSendable(entry.name)) {
            if (refused)
                refused->append(entry.name);
        } else if (entry.ticked) {
            // A name not seen before starts at 0 here. Setting it to 1 makes a second ticked entry
            // of the same name count as watched, so it is added once.
            int& count = watchedCount[entry.name];
            if (count == 0) {
                added.append(entry.name);
                count = 1;
            }
        } else {
            // The count falls with each removal noted, so no more removals are noted than there
            // are positions.
            const auto it = watchedCount.find(entry.name);
            if (it != watchedCount.end() && it.value() > 0) {
                --it.value();
                ++removals[entry.name];
            }
        }
    }

    WatchListFile::Lists result;
    if (removals.isEmpty()) {
        result = watched;
        result.symbols += added;
        for (int i = 0; i < added.size(); ++i)
            result.exchanges.append(exchange);
        return result;
    }

    result.symbols.reserve(symbols.size() + added.size());
    result.exchanges.reserve(symbols.size() + added.size());
    // Uses up the noted removals from the front: A, B, A with one removal of A leaves B, A. Name
    // and exchange value are skipped or kept together, which holds the pairing.
    auto keep = [&removals, &result](const QString& name, const QString& exchangeValue) {
        const auto it = removals.find(name);
        if (it != removals.end() && it.value() > 0) {
            --it.value();
            return;
        }
        result.symbols.append(name);
        result.exchanges.append(exchangeValue);
    };
    for (int i = 0; i < symbols.size(); ++i)
        keep(symbols.at(i), exchanges.value(i));
    // Added names pass the same test, after the old ones: a new name ticked and later unticked in
    // shown is in both added and removals, and drops out here.
    for (const QString& name : qAsConst(added))
        keep(name, exchange);
    return result;
}

} // namespace WatchListEdit
