#pragma once

#include <QString>
#include <QUrl>

// The account record's support link, as the "Contact Support" button may open it.
namespace SupportLink {

// The link as a web address: an http or https URL with a host. A bare host, as account records hold it
// ("www.vendor.example"), becomes "http://www.vendor.example". Anything else (a file, a share, a mail or
// program handler such as "ms-msdt:" or "search-ms:", a URL without host) gives an empty QUrl, which is never
// to be opened.
QUrl openableUrl(const QString& link);

} // namespace SupportLink
