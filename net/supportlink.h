#pragma once

#include <QString>
#include <QUrl>

// The account record's support link, as the "Contact Support" button may open it.
namespace SupportLink {

// The link as a web or mail address: an http or https URL with a host, or a mailto: URL with an address. A
// bare host, as account records hold it ("www.vendor.example"), becomes "http://www.vendor.example". A mail
// link keeps its address and only its subject and body: a mail program may read other fields, such as a file
// to attach. Anything else (a file, a share, a program handler such as "ms-msdt:" or "search-ms:", a URL
// without host) gives an empty QUrl, which is never to be opened.
QUrl openableUrl(const QString& link);

} // namespace SupportLink
