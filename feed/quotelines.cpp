// The one reader of quote lines: which lines the import takes and which the quote table shows.
#include "feed/quotelines.h"

#include <cstring>
#include <string>

namespace QuoteLines {

namespace {

const char failureMark[] = "Failed";
constexpr std::ptrdiff_t failureMarkSize = sizeof(failureMark) - 1;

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

const char* find(const char* begin, const char* end, char c)
{
    return static_cast<const char*>(std::memchr(begin, c, static_cast<size_t>(end - begin)));
}

std::string_view view(const char* begin, const char* end) { return { begin, static_cast<size_t>(end - begin) }; }

// Calls line(begin, end) for every complete line of [begin, end), without its LF.
template <typename F> void forEachLine(const char* begin, const char* end, F&& line)
{
    while (begin < end) {
        const char* lineEnd = find(begin, end, '\n');
        if (!lineEnd)
            return; // the unfinished last line
        line(begin, lineEnd);
        begin = lineEnd + 1;
    }
}

// Splits a line into at most `wanted` fields; the last one found runs to the line's end or its next comma.
// Returns how many were found.
int splitFields(const char* begin, const char* end, int wanted, std::string_view* fields)
{
    int count = 0;
    const char* start = begin;
    while (count < wanted) {
        const char* comma = find(start, end, ',');
        fields[count++] = view(start, comma ? comma : end);
        if (!comma)
            break;
        start = comma + 1;
    }
    return count;
}

} // namespace

Watched::Watched(const QStringList& symbols)
{
    m_names.reserve(static_cast<size_t>(symbols.size()) * 2);
    m_byBytes.reserve(static_cast<size_t>(symbols.size()));
    m_idOfPosition.reserve(static_cast<size_t>(symbols.size()));
    for (const QString& symbol : symbols) {
        keyFor(symbol.toUtf8()).imported = true;

        bool singleByte = true;
        for (const QChar c : symbol)
            singleByte = singleByte && c.unicode() <= 0xff;
        if (!singleByte) {
            m_idOfPosition.push_back(-1);
            continue;
        }
        Key& key = keyFor(symbol.toLatin1());
        if (key.tableId < 0)
            key.tableId = m_tableNames++;
        m_idOfPosition.push_back(key.tableId);
    }
}

Watched::Key& Watched::keyFor(const QByteArray& bytes)
{
    const auto it = m_byBytes.find(view(bytes.constData(), bytes.constData() + bytes.size()));
    if (it != m_byBytes.end())
        return it->second;
    // The map's keys point into the stored arrays. A QByteArray's data does not move when the vector grows:
    // the vector moves the handles, not the bytes.
    m_names.push_back(bytes);
    const QByteArray& kept = m_names.back();
    const std::string_view name = view(kept.constData(), kept.constData() + kept.size());
    Key& key = m_byBytes[name]; // a node of its own: it stays where it is as the map grows
    key.order = m_inOrder.size();
    m_inOrder.emplace_back(name, &key);
    return key;
}

const Watched::Key* Watched::find(std::string_view name, size_t& cursor) const
{
    if (cursor < m_inOrder.size() && m_inOrder[cursor].first == name)
        return m_inOrder[cursor++].second;
    const auto it = m_byBytes.find(name);
    if (it == m_byBytes.end())
        return nullptr;
    cursor = it->second.order + 1;
    return &it->second;
}

int Watched::tableId(std::string_view name) const
{
    const auto it = m_byBytes.find(name);
    return it == m_byBytes.end() ? -1 : it->second.tableId;
}

bool Watched::isImported(std::string_view name) const
{
    const auto it = m_byBytes.find(name);
    return it != m_byBytes.end() && it->second.imported;
}

QByteArray importLines(const QByteArray& answer, const Watched& watched)
{
    QByteArray out;
    if (watched.isEmpty())
        return out;
    out.reserve(answer.size());
    // Text mode drops every CR. CRs never end a line, so the lines are the answer's LF lines; a line holding a
    // CR is read from one buffer, kept from line to line, with its CRs taken out.
    std::string stripped;
    const char* const data = answer.constData();
    forEachLine(data, data + answer.size(), [&](const char* begin, const char* end) {
        if (find(begin, end, '\r')) {
            stripped.clear(); // keeps the buffer's capacity
            for (const char* p = begin; p < end; ++p) {
                if (*p != '\r')
                    stripped.push_back(*p);
            }
            begin = stripped.data();
            end = begin + stripped.size();
        }
        std::string_view fields[2];
        if (splitFields(begin, end, 2, fields) == 2 && watched.isImported(fields[1]) && !containsFailure(begin, end)) {
            out.append(begin, static_cast<int>(end - begin));
            out.append('\n');
        }
    });
    return out;
}

std::vector<Entry> tableEntries(const QByteArray& answer, const Watched& watched)
{
    std::vector<Entry> entries(static_cast<size_t>(watched.nameCount()));
    if (entries.empty())
        return entries;
    const char* const data = answer.constData();
    const char* const nul = find(data, data + answer.size(), '\0');

    forEachLine(data, nul ? nul : data + answer.size(), [&](const char* begin, const char* end) {
        if (end > begin && end[-1] == '\r')
            --end;
        std::string_view fields[6];
        if (splitFields(begin, end, 6, fields) < 6)
            return;
        const int id = watched.tableId(fields[1]);
        if (id < 0 || entries[static_cast<size_t>(id)].found || containsFailure(begin, end))
            return;
        const auto latin1
            = [](std::string_view field) { return QLatin1String(field.data(), static_cast<int>(field.size())); };
        entries[static_cast<size_t>(id)] = Entry { true, latin1(fields[4]), latin1(fields[5]) };
    });
    return entries;
}

Reading read(const QByteArray& answer, const Watched& watched)
{
    Reading reading;
    reading.entries.resize(static_cast<size_t>(watched.nameCount()));
    if (watched.isEmpty())
        return reading;
    reading.importLines.reserve(answer.size());
    const char* const data = answer.constData();
    const char* const end = data + answer.size();
    const char* const nul = find(data, end, '\0');
    const auto latin1
        = [](std::string_view field) { return QLatin1String(field.data(), static_cast<int>(field.size())); };
    std::string stripped;
    size_t cursor = 0;

    forEachLine(data, end, [&](const char* begin, const char* lineEnd) {
        const bool tableLine = !nul || lineEnd < nul; // the table reads up to the first NUL
        if (find(begin, lineEnd, '\r')) {
            // The two rules part over CRs; such a line is read by each rule on its own.
            stripped.clear();
            for (const char* p = begin; p < lineEnd; ++p) {
                if (*p != '\r')
                    stripped.push_back(*p);
            }
            std::string_view fields[6];
            if (splitFields(stripped.data(), stripped.data() + stripped.size(), 2, fields) == 2
                && watched.isImported(fields[1])
                && !containsFailure(stripped.data(), stripped.data() + stripped.size())) {
                reading.importLines.append(stripped.data(), static_cast<int>(stripped.size()));
                reading.importLines.append('\n');
            }
            const char* tableEnd = lineEnd[-1] == '\r' ? lineEnd - 1 : lineEnd;
            if (!tableLine || splitFields(begin, tableEnd, 6, fields) < 6)
                return;
            const int id = watched.tableId(fields[1]);
            if (id >= 0 && !reading.entries[static_cast<size_t>(id)].found && !containsFailure(begin, tableEnd))
                reading.entries[static_cast<size_t>(id)] = Entry { true, latin1(fields[4]), latin1(fields[5]) };
            return;
        }

        std::string_view fields[6];
        const int count = splitFields(begin, lineEnd, 6, fields);
        if (count < 2)
            return;
        const Watched::Key* key = watched.find(fields[1], cursor);
        if (!key || containsFailure(begin, lineEnd))
            return;
        if (key->imported) {
            reading.importLines.append(begin, static_cast<int>(lineEnd - begin));
            reading.importLines.append('\n');
        }
        if (tableLine && count == 6 && key->tableId >= 0) {
            Entry& entry = reading.entries[static_cast<size_t>(key->tableId)];
            if (!entry.found)
                entry = Entry { true, latin1(fields[4]), latin1(fields[5]) };
        }
    });
    return reading;
}

} // namespace QuoteLines
