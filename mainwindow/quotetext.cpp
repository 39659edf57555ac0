/*
 * Matches the records of a live answer to the watch list in one pass over the answer's bytes.
 * Watched packs the names into one buffer and numbers the distinct ones from 0; match() makes one
 * entry per number, walks the lines and looks up each second field through Watched::find(). Prices
 * and quantities come out as views into the answer, so nothing is copied and the answer must
 * outlive the entries. A caller reaches the entry of a watch-list position through idOfPosition().
 */
#include "mainwindow/quotetext.h"

#include <cstring>

namespace QuoteText {

namespace {

const char failureMark[] = "Failed";
constexpr std::ptrdiff_t failureMarkSize = sizeof(failureMark) - 1;

bool containsFailure(const char* begin, const char* end)
{
    // The room is tested again after memchr moves p, because memcmp reads six bytes: in "xxFail"
    // the F leaves only four, so the result is false.
    for (const char* p = begin; end - p >= failureMarkSize; ++p) {
        p = static_cast<const char*>(std::memchr(p, 'F', static_cast<size_t>(end - p)));
        if (!p || end - p < failureMarkSize)
            return false;
        if (std::memcmp(p, failureMark, failureMarkSize) == 0)
            return true;
    }
    return false;
}

QLatin1String field(const char* begin, const char* end) { return QLatin1String(begin, static_cast<int>(end - begin)); }

} // namespace

Watched::Watched(const QStringList& symbols)
{
    // Offsets first, views after: the buffer must not move once a key points into it.
    std::vector<std::pair<int, int>> spans;
    spans.reserve(static_cast<size_t>(symbols.size()));
    for (const QString& symbol : symbols) {
        bool singleByte = true;
        for (const QChar c : symbol)
            singleByte = singleByte && c.unicode() <= 0xff;
        // A name with a character above 0xff still gets a span, so that spans and m_idOfPosition
        // keep one element per position.
        if (!singleByte) {
            spans.emplace_back(-1, 0);
            continue;
        }
        spans.emplace_back(m_bytes.size(), symbol.size());
        m_bytes += symbol.toLatin1();
    }
    m_idByName.reserve(spans.size());
    m_idOfPosition.reserve(spans.size());
    for (const auto& [offset, size] : spans) {
        if (offset < 0) {
            m_idOfPosition.push_back(-1);
            continue;
        }
        const std::string_view name(m_bytes.constData() + offset, static_cast<size_t>(size));
        // A repeated name keeps its first id: A, B, A gives positions 0, 1, 0, and nameCount() is
        // 2.
        const auto inserted = m_idByName.emplace(name, static_cast<int>(m_idByName.size()));
        m_idOfPosition.push_back(inserted.first->second);
    }
}

int Watched::find(std::string_view name) const
{
    const auto it = m_idByName.find(name);
    return it == m_idByName.end() ? -1 : it->second;
}

std::vector<Entry> match(const QByteArray& answer, const Watched& watched)
{
    std::vector<Entry> entries(static_cast<size_t>(watched.nameCount()));
    if (entries.empty())
        return entries;
    const char* const data = answer.constData();
    const char* const nul = static_cast<const char*>(std::memchr(data, '\0', static_cast<size_t>(answer.size())));
    const char* const textEnd = nul ? nul : data + answer.size();

    const char* line = data;
    while (line < textEnd) {
        const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(textEnd - line)));
        if (!lineEnd)
            break; // the piece after the final LF
        // Taken before a carriage return is trimmed, so the next line starts right after the LF.
        const char* const next = lineEnd + 1;
        if (lineEnd > line && lineEnd[-1] == '\r')
            --lineEnd;

        // Where each of the first six fields begins and ends; later fields are not read.
        const char* starts[6] = {};
        const char* ends[6] = {};
        int count = 0;
        const char* start = line;
        // A trailing comma opens one more, empty field: "a,b,c,d,e," has six.
        while (count < 6) {
            const char* comma = static_cast<const char*>(std::memchr(start, ',', static_cast<size_t>(lineEnd - start)));
            starts[count] = start;
            ends[count] = comma ? comma : lineEnd;
            ++count;
            if (!comma)
                break;
            start = comma + 1;
        }
        if (count == 6) {
            const int id = watched.find(std::string_view(starts[1], static_cast<size_t>(ends[1] - starts[1])));
            // A failure notice leaves found unset, so a later good record of the same symbol can
            // still fill the entry.
            if (id >= 0 && !entries[static_cast<size_t>(id)].found && !containsFailure(line, lineEnd))
                entries[static_cast<size_t>(id)] = Entry { true, field(starts[4], ends[4]), field(starts[5], ends[5]) };
        }
        line = next;
    }
    return entries;
}

} // namespace QuoteText
