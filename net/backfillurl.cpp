// The intraday backfill URL and the end-of-day archive base.
#include "net/backfillurl.h"

#include "net/queryvalue.h"

namespace BackfillUrl {

namespace {
const QString oneDayFolder = QStringLiteral("/backfillS21/1/");
const QString endOfDayFolder = QStringLiteral("/backfillS21/e/");
} // namespace

QString intraday(const QString& scheme, const QString& servicePath, const QString& userId, const QString& key,
    const QString& days, const QString& symbol)
{
    using QueryValue::encoded;
    return scheme + QStringLiteral("://") + servicePath + QStringLiteral("?uid=") + encoded(userId)
        + QStringLiteral("&hash=") + encoded(key) + QStringLiteral("&d=") + encoded(days) + QStringLiteral("&send=")
        + encoded(symbol);
}

bool isPlainSegment(const QString& segment)
{
    if (segment.contains(QLatin1String("..")))
        return false;
    for (const QChar c : segment) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || u == '/' || u == '\\' || u == '?' || u == '#')
            return false;
    }
    return true;
}

QString oneDayBase(
    const QString& scheme, const QString& fileServer, const QString& serverDate, const QString& oneDayPath)
{
    if (!isPlainSegment(serverDate) || !isPlainSegment(oneDayPath))
        return QString();
    return scheme + QStringLiteral("://") + fileServer + oneDayFolder + serverDate + QLatin1Char('/') + oneDayPath
        + QLatin1Char('/');
}

QString archiveName(const QString& feed, int periodIndex)
{
    return feed + QLatin1Char('-') + QString::number(periodIndex + 1) + QStringLiteral(".zip");
}

QString endOfDayBase(const QString& base)
{
    QString turned = base;
    const int at = turned.indexOf(oneDayFolder);
    if (at >= 0)
        turned.replace(at, oneDayFolder.size(), endOfDayFolder);
    return turned;
}

} // namespace BackfillUrl
