#include "net/backfillurl.h"

namespace BackfillUrl {

QString oneDayBase(const QString& fileServer, const QString& serverDate, const QString& oneDayPath)
{
    return QStringLiteral("http://") + fileServer + QStringLiteral("/backfillS21/1/") + serverDate + QLatin1Char('/')
        + oneDayPath + QLatin1Char('/');
}

} // namespace BackfillUrl
