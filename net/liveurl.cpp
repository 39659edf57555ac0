// The live quote request URL.
#include "net/liveurl.h"

#include "net/queryvalue.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace LiveUrl {

QString initialUrl(const QString& scheme, const QString& getAddress, const QString& userId, const QString& key)
{
    return scheme + QStringLiteral("://") + getAddress + QStringLiteral("?uid=") + QueryValue::encoded(userId)
        + QStringLiteral("&send=ACC-I%7CADANIENT-I%7CADANIPORTS-I%7CADANIPOWER-I%7CAMARAJABAT-I")
        + QStringLiteral("&hash=") + QueryValue::encoded(key);
}

QString symbolList(const QStringList& symbols)
{
    QString list;
    for (int i = 0; i < symbols.size(); ++i) {
        if (i > 0)
            list += separator;
        // Each name is encoded on its own and the separator is added raw, so "M&M" and "ABC" give
        // "M%26M|ABC".
        list += QueryValue::encoded(symbols.at(i));
    }
    return list;
}

QString lengthProbe(const QString& scheme, const QString& postAddress, const QString& list, const QString& key)
{
    return scheme + QStringLiteral("://") + postAddress + QStringLiteral("?send=") + list + QStringLiteral("&hash=")
        + QueryValue::encoded(key);
}

Request watchListRequest(const QString& scheme, const QString& getAddress, const QString& postAddress,
    const QString& userId, const QStringList& symbols, const QString& key)
{
    const QString list = symbolList(symbols);
    Request request;
    // The encoded list is measured, so escapes count towards the threshold: a probe of 1699
    // characters goes by GET, one of 1700 by POST. The final URL is longer than the probe, as it
    // also carries the uid.
    request.method = lengthProbe(scheme, postAddress, list, key).size() >= postThreshold ? 1 : 0;
    const QString& address = request.method == 1 ? postAddress : getAddress;
    // The list goes in as it is, since symbolList() has already encoded it; a second pass would
    // escape its percent signs.
    request.url = scheme + QStringLiteral("://") + address + QStringLiteral("?uid=") + QueryValue::encoded(userId)
        + QStringLiteral("&send=") + list + QStringLiteral("&hash=") + QueryValue::encoded(key);
    return request;
}

int progressValue(const QString& progress)
{
    bool ok = false;
    const double value = progress.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return 0;
    const double low = std::numeric_limits<int>::min();
    const double high = std::numeric_limits<int>::max();
    // Clamping comes before the cast, which is undefined for a double outside int's range. "37.5"
    // gives 37 and "-2.7" gives -2.
    return static_cast<int>(std::trunc(std::clamp(value, low, high)));
}

QString progressTag(const QString& url)
{
    // A missing "/" or "=" gives index -1, so mid(0) keeps the whole text. The tag is not decoded:
    // "send=M%26M" yields "M%26M".
    const QString last = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
    return last.mid(last.lastIndexOf(QLatin1Char('=')) + 1);
}

} // namespace LiveUrl
