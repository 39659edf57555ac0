#pragma once

#include <QString>

// Composition of the backfill addresses. No widgets here.
namespace BackfillUrl {

// An intraday backfill request: <scheme>://<service path>?uid=<user>&hash=<key>&d=<days>&send=<symbol>. Every
// value is encoded as a query value (QueryValue::encoded), so "M&M" goes out as "M%26M".
QString intraday(const QString& scheme, const QString& servicePath, const QString& userId, const QString& key,
    const QString& days, const QString& symbol);

// The symbol an intraday request asks for: its "send" value, decoded; empty for an address without one.
QString requestedSymbol(const QString& url);

// Whether a server date or path from the backfill settings may stand as one folder of the base address: no
// "/", "\\", "..", "?", "#" or control character, and not ".", neither as it stands nor once its percent
// escapes are decoded, however often, as the HTTP client and the server resolve them.
bool isPlainSegment(const QString& segment);

// The base address of the current day's backfill files on the backfill file server:
// "<scheme>://<server>/backfillS21/1/<server date>/<one-day path>/". Empty when the date or the path is not a
// plain segment.
QString oneDayBase(
    const QString& scheme, const QString& fileServer, const QString& serverDate, const QString& oneDayPath);

// The end-of-day archive's name: the feed, "-", the period's position counted from 1, ".zip" (CASH-1.zip).
QString archiveName(const QString& feed, int periodIndex);

// The base turned towards the end-of-day archives: the folder after "/backfillS21", "/1/", becomes "/e/";
// nothing else of the address changes, and a base already turned stays as it is.
QString endOfDayBase(const QString& oneDayBase);

} // namespace BackfillUrl
