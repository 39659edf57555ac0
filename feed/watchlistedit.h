#pragma once

#include "feed/watchlistfile.h"

#include <QList>
#include <QString>

// Editing the watch list from the symbol list of one segment ("Add Symbol"). No widgets here.
namespace WatchListEdit {

// One entry of the symbol list as shown: its name and whether it is ticked.
struct ShownEntry {
    QString name;
    bool ticked = false;
};

// The watch list after "Add Symbol": going through the shown entries in order, a ticked name not yet watched
// is appended with the shown segment's exchange value, and an unticked name that is watched loses its first
// position. Names may repeat (a loaded file is taken as it is), so each name's positions behave as a queue:
// removals take the earliest, additions go to the end. A ticked name that the live request cannot carry
// (LiveUrl::isSendable) is not added; it goes to refused when given. Linear in the sizes of both lists.
WatchListFile::Lists addSelected(const WatchListFile::Lists& watched, const QList<ShownEntry>& shown,
    const QString& exchange, QStringList* refused = nullptr);

} // namespace WatchListEdit
