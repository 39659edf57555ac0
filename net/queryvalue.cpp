// Values as they go into a service request's query.
#include "net/queryvalue.h"

namespace QueryValue {

namespace {
// "%" is in the set itself, so a value that is already encoded is encoded once more: "%26" becomes
// "%2526".
bool changesTheQuery(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || u == 0x7f || u == '&' || u == '#' || u == '%' || u == '+' || u == '?' || u == ' ';
}
} // namespace

QString encoded(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (!changesTheQuery(c)) {
            out += c;
            continue;
        }
        static const char hex[] = "0123456789ABCDEF";
        // Only codes up to 0x7f get here, so two hex digits are enough: "&" is 0x26, which gives
        // "%26".
        const int byte = c.unicode();
        out += QLatin1Char('%');
        out += QLatin1Char(hex[byte >> 4]);
        out += QLatin1Char(hex[byte & 0xf]);
    }
    return out;
}

} // namespace QueryValue
