#pragma once

#include <QString>

// Composition of the backfill addresses. No widgets here.
namespace BackfillUrl {

// The base address of the current day's backfill files on the backfill file server:
// "http://<server>/backfillS21/1/<server date>/<one-day path>/".
QString oneDayBase(const QString& fileServer, const QString& serverDate, const QString& oneDayPath);

} // namespace BackfillUrl
