#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// The texts of the backfill bar: which run it is, where it stands, and how fast its transfer goes. No widgets
// here; the main window fills a Place from the run on its way and shows the text.
namespace RunProgress {

enum class Kind { Backfill, GapFill, EndOfDay };

struct Place {
    Kind kind = Kind::Backfill;
    int number = 0; // of the request on its way, counted from 1; 0 when not known
    int total = 0; // requests of the run, this one and those before and after it
    QString name; // the symbol as the trader knows it ("M&M"), or the archive's name without ".zip"
    qint64 received = 0; // bytes of the archive so far
    qint64 size = -1; // bytes of the whole archive; below 0 while not known
};

// "Backfill 12 of 25: M&M at 16.6 kB/s", "Gap fill 3 of 10: SBIN at 2.1 kB/s", "EOD CASH-1: 4.2 of 9.8 MB at
// 1.5 MB/s". Without a place in its run, "Backfill: M&M at ...". When fits is given and turns the text down, the
// speed is left out; the run and its place stay.
QString transferText(
    const Place& place, const QString& speed, const std::function<bool(const QString&)>& fits = nullptr);

// "Waiting 8 s to ask RELIANCE again" while a failed request waits for its next attempt; "Waiting 10 s to ask
// SBIN" while a request waits for its first, after the server failed the ones before. The seconds are rounded
// up, so a wait shows at least 1 s until the request leaves.
QString waitText(const QString& name, qint64 remainingMs, bool again);

// "4.2 of 9.8 MB", "640 of 900 bytes", "37.5 kB" (size not known), in the unit of the larger of the two, with
// kB and MB of 1024 as the transfer speeds have them.
QString sizeText(qint64 received, qint64 size);

// The archive's name as the bar shows it: the last part of its address without ".zip" ("CASH-1").
QString archiveName(const QString& url);

} // namespace RunProgress
