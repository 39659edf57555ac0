// The program's event log: the first form, which keeps nothing until the writer is in place.
#include "app/eventlog.h"

#include <QUrl>
#include <QUrlQuery>

namespace EventLog {

void info(const char*, const QString&) { }
void warning(const char*, const QString&) { }
void error(const char*, const QString&) { }

QString url(const QUrl& address)
{
    QUrl shown = address.adjusted(QUrl::RemoveUserInfo);
    QUrlQuery query(shown);
    query.removeAllQueryItems(QStringLiteral("hash"));
    shown.setQuery(query);
    return shown.toString();
}

QString url(const QString& address) { return url(QUrl(address)); }

} // namespace EventLog
