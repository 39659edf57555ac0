#include "mainwindow/quotetext.h"

#include <cstring>

namespace QuoteText {

namespace {

const char failureMark[] = "Failed";
constexpr int failureMarkSize = sizeof(failureMark) - 1;

bool containsFailure(const char* begin, const char* end)
{
    for (const char* p = begin; end - p >= failureMarkSize; ++p) {
        p = static_cast<const char*>(std::memchr(p, 'F', static_cast<size_t>(end - p)));
        if (!p || end - p < failureMarkSize)
            return false;
        if (std::memcmp(p, failureMark, failureMarkSize) == 0)
            return true;
    }
    return false;
}

} // namespace

QHash<QString, Entry> parse(const QByteArray& answer)
{
    QHash<QString, Entry> entries;
    const char* const data = answer.constData();
    const char* const nul = static_cast<const char*>(std::memchr(data, '\0', static_cast<size_t>(answer.size())));
    const char* const textEnd = nul ? nul : data + answer.size();

    const char* line = data;
    while (line < textEnd) {
        const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(textEnd - line)));
        if (!lineEnd)
            break; // the piece after the final LF
        const char* next = lineEnd + 1;
        if (lineEnd > line && lineEnd[-1] == '\r')
            --lineEnd;
        if (!containsFailure(line, lineEnd)) {
            // Where each of the first six fields begins and ends; later fields are not read.
            const char* starts[6] = {};
            const char* ends[6] = {};
            int count = 0;
            const char* field = line;
            while (count < 6) {
                const char* comma
                    = static_cast<const char*>(std::memchr(field, ',', static_cast<size_t>(lineEnd - field)));
                starts[count] = field;
                ends[count] = comma ? comma : lineEnd;
                ++count;
                if (!comma)
                    break;
                field = comma + 1;
            }
            if (count == 6) {
                const QString symbol = QString::fromLatin1(starts[1], static_cast<int>(ends[1] - starts[1]));
                if (!entries.contains(symbol)) {
                    entries.insert(symbol,
                        Entry { QString::fromLatin1(starts[4], static_cast<int>(ends[4] - starts[4])),
                            QString::fromLatin1(starts[5], static_cast<int>(ends[5] - starts[5])) });
                }
            }
        }
        line = next;
    }
    return entries;
}

} // namespace QuoteText
