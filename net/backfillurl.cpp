// The intraday backfill URL and the end-of-day archive base.
#include "net/backfillurl.h"

#include "net/queryvalue.h"

#include <QUrl>

namespace BackfillUrl {

namespace {
// oneDayBase() writes this folder and endOfDayBase() searches for it, so both depend on the same
// spelling, slashes included.
const QString oneDayFolder = QStringLiteral("/backfillS21/1/");
const QString endOfDayFolder = QStringLiteral("/backfillS21/e/");
} // namespace

QString intraday(const QString& scheme, const QString& servicePath, const QString& userId, const QString& key,
    const QString& days, const QString& symbol)
{
    using QueryValue::encoded;
    // The symbol has to stay the last parameter, because requestedSymbol() takes everything after
    // "send=" as its value.
    return scheme + QStringLiteral("://") + servicePath + QStringLiteral("?uid=") + encoded(userId)
        + QStringLiteral("&hash=") + encoded(key) + QStringLiteral("&d=") + encoded(days) + QStringLiteral("&send=")
        + encoded(symbol);
}

QString requestedSymbol(const QString& url)
{
    const QString key = QStringLiteral("send=");
    int at = url.lastIndexOf(key);
    // Only a "send=" right after '&' or '?' starts the parameter. In "?d=1&send=Asend=B" the last
    // match follows an 'A', so the search steps back and the result is "Asend=B".
    while (at > 0 && url.at(at - 1) != QLatin1Char('&') && url.at(at - 1) != QLatin1Char('?'))
        at = url.lastIndexOf(key, at - 1);
    if (at <= 0)
        return QString();
    return QUrl::fromPercentEncoding(url.mid(at + key.size()).toUtf8());
}

namespace {
bool isPlainAsItStands(const QString& segment)
{
    // Two dots in a row are refused anywhere, even in "a..b", while a single dot is refused only
    // as the whole segment: "1.2" passes.
    if (segment == QLatin1String(".") || segment.contains(QLatin1String("..")))
        return false;
    for (const QChar c : segment) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || u == '/' || u == '\\' || u == '?' || u == '#')
            return false;
    }
    return true;
}
} // namespace

bool isPlainSegment(const QString& segment)
{
    // "%252e" is "%2e" to the client and "." to a server that decodes once more.
    QString text = segment;
    // Each decoded form is checked until decoding changes nothing. "%252e" becomes "%2e", then
    // ".", and is refused in the third round; text still changing after four rounds is refused
    // too.
    for (int round = 0; round < 4; ++round) {
        if (!isPlainAsItStands(text))
            return false;
        const QString decoded = QUrl::fromPercentEncoding(text.toUtf8());
        if (decoded == text)
            return true;
        text = decoded;
    }
    return false;
}

QString oneDayBase(
    const QString& scheme, const QString& fileServer, const QString& serverDate, const QString& oneDayPath)
{
    // Either part failing the check gives an empty string instead of a base, which callers must
    // expect.
    if (!isPlainSegment(serverDate) || !isPlainSegment(oneDayPath))
        return QString();
    return scheme + QStringLiteral("://") + fileServer + oneDayFolder + serverDate + QLatin1Char('/') + oneDayPath
        + QLatin1Char('/');
}

QString archiveName(const QString& feed, int periodIndex)
{
    // The index counts from 0 and the file names from 1, so index 0 gives "-1.zip" after the feed.
    return feed + QLatin1Char('-') + QString::number(periodIndex + 1) + QStringLiteral(".zip");
}

QString endOfDayBase(const QString& base)
{
    QString turned = base;
    // Only the first occurrence is swapped; a base without the folder comes back unchanged.
    const int at = turned.indexOf(oneDayFolder);
    if (at >= 0)
        turned.replace(at, oneDayFolder.size(), endOfDayFolder);
    return turned;
}

} // namespace BackfillUrl
