// The account record's support link as a web or mail address.
#include "net/supportlink.h"

#include <QUrlQuery>

namespace SupportLink {

namespace {

QUrl mailUrl(const QUrl& url)
{
    const QString address = url.path();
    if (address.isEmpty() || !address.contains(QLatin1Char('@')) || !url.host().isEmpty())
        return {};
    for (const QChar c : address) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return {};
    }
    QUrl mail;
    mail.setScheme(QStringLiteral("mailto"));
    mail.setPath(address);
    const QUrlQuery given(url);
    QUrlQuery kept;
    for (const char* field : { "subject", "body" }) {
        const QString name = QLatin1String(field);
        if (given.hasQueryItem(name))
            kept.addQueryItem(name, given.queryItemValue(name, QUrl::FullyEncoded));
    }
    if (!kept.isEmpty())
        mail.setQuery(kept);
    return mail;
}

} // namespace

QUrl openableUrl(const QString& link)
{
    const QString text = link.trimmed();
    if (text.isEmpty())
        return {};
    // fromUserInput reads a Windows path or a UNC name as a file URL, so those fall out with the scheme check.
    const QUrl url = QUrl::fromUserInput(text);
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("mailto"))
        return mailUrl(url);
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return {};
    if (url.host().isEmpty())
        return {};
    return url;
}

} // namespace SupportLink
