/*
 * Picks the watched lines out of a live answer in one pass over its raw bytes: the watch list
 * becomes a set of UTF-8 keys, and each line's second field is looked up there without decoding
 * any text.
 */
#include "amibroker/quotefilter.h"

#include <QByteArrayMatcher>

#include <cstring>

namespace QuoteFilter {

QSet<QByteArray> symbolSet(const QStringList& symbols)
{
    QSet<QByteArray> set;
    set.reserve(symbols.size());
    for (const QString& s : symbols)
        set.insert(s.toUtf8());
    return set;
}

QByteArray watchedLines(const QByteArray& answer, const QSet<QByteArray>& watched)
{
    QByteArray out;
    if (watched.isEmpty())
        return out;
    // Shares the answer's bytes; only an answer that holds a CR is really copied, when replace()
    // detaches it.
    QByteArray text = answer;
    if (text.contains('\r'))
        text.replace('\r', QByteArray());
    out.reserve(text.size());

    static const QByteArrayMatcher failed(QByteArrayLiteral("Failed"));

    const char* const data = text.constData();
    const int size = text.size();
    int from = 0;
    while (from < size) {
        const char* lf = static_cast<const char*>(std::memchr(data + from, '\n', size_t(size - from)));
        if (!lf)
            break; // the unfinished last line
        const int end = int(lf - data);
        const int length = end - from;
        const char* line = data + from;
        const char* comma1 = static_cast<const char*>(std::memchr(line, ',', size_t(length)));
        if (comma1) {
            const char* fieldStart = comma1 + 1;
            const char* comma2
                = static_cast<const char*>(std::memchr(fieldStart, ',', size_t(data + end - fieldStart)));
            const char* fieldEnd = comma2 ? comma2 : data + end;
            // Borrows the bytes of text, which outlives the lookup. In "1,ABC,5" the key is "ABC";
            // in "1,ABC" comma2 is null and the field runs up to the LF.
            const QByteArray symbol = QByteArray::fromRawData(fieldStart, int(fieldEnd - fieldStart));
            if (watched.contains(symbol) && failed.indexIn(line, length) < 0)
                out.append(line, length + 1); // with its LF
        }
        from = end + 1;
    }
    return out;
}

} // namespace QuoteFilter
