// The account record's support link as a web address.
#include "net/supportlink.h"

namespace SupportLink {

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
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return {};
    if (url.host().isEmpty())
        return {};
    return url;
}

} // namespace SupportLink
