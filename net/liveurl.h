#pragma once

#include <QString>
#include <QStringList>

// Composition of the live quote request and the texts of the progress bars. No widgets here.
namespace LiveUrl {

// Answers to the quote service go to POST once the probe (POST address, symbol list and key, without uid)
// reaches this many characters; shorter probes go by GET.
constexpr int postThreshold = 1700;

struct Request {
    QString url; // the URL text as composed, to be parsed in tolerant mode
    int method = 0; // 0 GET, 1 POST (the downloader's "method")
};

// The first request of a feed: five fixed symbols, by GET.
QString initialUrl(const QString& scheme, const QString& getAddress, const QString& userId, const QString& key);

// Stands between two names of the symbol list. A name holding it would reach the service as two requests, so
// such a name never enters the watch list.
constexpr QChar separator = QLatin1Char('|');
inline bool isSendable(const QString& name) { return !name.contains(separator); }

// The symbol list as sent: names joined with separator, each encoded as a query value (QueryValue::encoded: "&"
// becomes "%26" as before, and so does every other character that would change the query's meaning).
QString symbolList(const QStringList& symbols);

// The length probe that chooses the method. list is as symbolList() gives it; the key is encoded here. The user
// id and the key are encoded in the requests below the same way.
QString lengthProbe(const QString& scheme, const QString& postAddress, const QString& list, const QString& key);

// The request for a watch list.
Request watchListRequest(const QString& scheme, const QString& getAddress, const QString& postAddress,
    const QString& userId, const QStringList& symbols, const QString& key);

// A progress bar's value: the whole-number part of the text read as a number; 0 when the text is not a
// finite number. Values beyond the range of int are clamped, so no text can overflow the conversion.
int progressValue(const QString& progress);

// The tag shown on the backfill bar: the text after the last "/" of the URL, and of that the text after the
// last "=" (the symbol being fetched, as backfill URLs end with "send=<symbol>").
QString progressTag(const QString& url);

} // namespace LiveUrl
