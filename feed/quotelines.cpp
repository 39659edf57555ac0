// The one reader of quote lines: which lines the import takes and which the quote table shows.
#include "feed/quotelines.h"

#include <QtAlgorithms>

#include <cstddef>
#include <cstring>
#include <string>

// SSE2 finds a block's stop bytes 16 at a time; other processors, and a build that asks for it
// (FEROLUX_PLAIN_BYTE_SCAN, for the test of the plain loop), go byte by byte.
#if defined(__SSE2__) && !defined(FEROLUX_PLAIN_BYTE_SCAN)
#define FEROLUX_SSE2_BYTE_SCAN
#include <emmintrin.h>
#endif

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

QLatin1String latin1(const char* begin, const char* end) { return QLatin1String(begin, static_cast<int>(end - begin)); }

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

// A complete line as one pass over its bytes leaves it.
struct Line {
    const char* begin = nullptr;
    const char* end = nullptr; // its LF
    const char* commas[6] = {}; // the first six
    int commaCount = 0;
    bool hasCR = false;
    bool failed = false; // "Failed" in its bytes as they stand; a CR between the letters hides it here
    bool afterNul = false; // a NUL came before its end, in it or in an earlier line

    // The 2nd field; a line with a comma has one.
    std::string_view symbol() const { return view(commas[0] + 1, commaCount > 1 ? commas[1] : end); }
};

constexpr int blockSize = 64;

// The bytes of a block that a line's reading stops at, bit i for byte i: LFs, commas, and the rare ones (CR, 'F',
// NUL).
struct StopBits {
    quint64 lf = 0;
    quint64 comma = 0;
    quint64 rare = 0;
};

Q_ALWAYS_INLINE StopBits stopBits(const char* p)
{
    StopBits bits;
#if defined(FEROLUX_SSE2_BYTE_SCAN)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i f = _mm_set1_epi8('F');
    const __m128i nul = _mm_setzero_si128();
    for (int i = 0; i < blockSize; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const auto mask = [](__m128i hits) { return quint64(static_cast<unsigned>(_mm_movemask_epi8(hits))); };
        bits.lf |= mask(_mm_cmpeq_epi8(v, lf)) << i;
        bits.comma |= mask(_mm_cmpeq_epi8(v, comma)) << i;
        const __m128i rare = _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, f));
        bits.rare |= mask(_mm_or_si128(rare, _mm_cmpeq_epi8(v, nul))) << i;
    }
#else
    for (int i = 0; i < blockSize; ++i) {
        const quint64 bit = quint64(1) << i;
        bits.lf |= p[i] == '\n' ? bit : 0;
        bits.comma |= p[i] == ',' ? bit : 0;
        bits.rare |= p[i] == '\r' || p[i] == 'F' || p[i] == '\0' ? bit : 0;
    }
#endif
    return bits;
}

// Calls line(const Line&) for every complete line of [begin, end), in order; the text after the last LF is an
// unfinished line and is left out. One pass over the bytes, a block at a time: each line's part of a block is
// taken from the block's stop bits at once.
template <typename F> void forEachLine(const char* begin, const char* end, F&& line)
{
    Line current;
    current.begin = begin;
    char last[blockSize]; // a copy of the final short block
    // Stepped by an offset: a pointer moved a block on from the final short block would point past the end.
    const std::ptrdiff_t size = end - begin;
    for (std::ptrdiff_t offset = 0; offset < size; offset += blockSize) {
        const char* block = begin + offset;
        const std::ptrdiff_t left = size - offset;
        StopBits bits;
        if (left >= blockSize) {
            bits = stopBits(block);
        } else {
            std::memset(last, 0, sizeof last);
            std::memcpy(last, block, static_cast<size_t>(left));
            bits = stopBits(last);
            const quint64 inside = (quint64(1) << left) - 1;
            bits.lf &= inside;
            bits.comma &= inside;
            bits.rare &= inside;
        }
        quint64 from = ~quint64(0); // the current line's part of the block starts at the lowest bit set
        for (quint64 lfs = bits.lf;; lfs &= lfs - 1) {
            const quint64 part = from & (lfs ? lfs ^ (lfs - 1) : ~quint64(0)); // up to the next LF, if any
            for (quint64 c = bits.comma & part; c && current.commaCount < 6; c &= c - 1)
                current.commas[current.commaCount++] = block + qCountTrailingZeroBits(c);
            for (quint64 r = bits.rare & part; r; r &= r - 1) {
                const char* p = block + qCountTrailingZeroBits(r);
                if (*p == '\r')
                    current.hasCR = true;
                else if (*p == '\0')
                    current.afterNul = true;
                else if (end - p >= failureMarkSize && std::memcmp(p, failureMark, failureMarkSize) == 0)
                    current.failed = true; // the mark holds no LF, so a match lies within the line
            }
            if (!lfs)
                break;
            current.end = block + qCountTrailingZeroBits(lfs);
            line(current);
            current.begin = current.end + 1;
            current.commaCount = 0;
            current.hasCR = current.failed = false;
            from = ~(lfs ^ (lfs - 1));
        }
    }
}

// The import's output: runs of neighbouring lines of the answer (each with its LF) are copied at once, and an
// answer taken whole is shared rather than copied.
class ImportOut {
public:
    ImportOut(QByteArray& out, const QByteArray& answer)
        : m_out(out)
        , m_answer(answer)
    { }

    // Bytes added so far, the next line's offset in the output.
    int size() const { return m_size; }

    void addLine(const char* begin, const char* lfEnd)
    {
        m_size += static_cast<int>(lfEnd - begin);
        if (begin != m_runEnd) {
            flush();
            m_runBegin = begin;
        }
        m_runEnd = lfEnd;
    }
    void addCopy(const char* begin, const char* end)
    {
        m_size += static_cast<int>(end - begin) + 1;
        flush();
        reserve();
        m_out.append(begin, static_cast<int>(end - begin));
        m_out.append('\n');
    }
    void finish()
    {
        if (m_out.isEmpty() && m_runBegin == m_answer.constData() && m_runEnd == m_runBegin + m_answer.size())
            m_out = m_answer;
        else
            flush();
    }

private:
    void flush()
    {
        if (m_runBegin == m_runEnd)
            return;
        reserve();
        m_out.append(m_runBegin, static_cast<int>(m_runEnd - m_runBegin));
        m_runBegin = m_runEnd = nullptr;
    }
    void reserve()
    {
        if (m_out.capacity() < m_answer.size())
            m_out.reserve(m_answer.size());
    }

    QByteArray& m_out;
    const QByteArray& m_answer;
    const char* m_runBegin = nullptr;
    const char* m_runEnd = nullptr;
    int m_size = 0;
};

// Import rule for a line holding a CR: read as text mode gives it, with its CRs taken out (into `stripped`,
// whose buffer is kept from line to line). Whether it was taken.
bool importStripped(const Line& line, const Watched& watched, std::string& stripped, ImportOut& out)
{
    stripped.clear();
    for (const char* p = line.begin; p < line.end; ++p) {
        if (*p != '\r')
            stripped.push_back(*p);
    }
    const char* begin = stripped.data();
    const char* end = begin + stripped.size();
    std::string_view fields[2];
    if (splitFields(begin, end, 2, fields) != 2 || !watched.isImported(fields[1]) || containsFailure(begin, end))
        return false;
    out.addCopy(begin, end);
    return true;
}

// Table rule: a line's entry for its table id, when it is the first record of a watched name. A CR ending the
// line is not part of its last field.
Q_ALWAYS_INLINE void takeTableEntry(const Line& line, const Watched::Key* key, std::vector<Entry>& entries)
{
    if (!key || key->tableId < 0 || line.commaCount < 5 || line.failed)
        return;
    Entry& entry = entries[static_cast<size_t>(key->tableId)];
    if (entry.found)
        return;
    const char* end = line.hasCR && line.end[-1] == '\r' ? line.end - 1 : line.end;
    entry = Entry { true, latin1(line.commas[3] + 1, line.commas[4]),
        latin1(line.commas[4] + 1, line.commaCount > 5 ? line.commas[5] : end),
        latin1(line.commas[1] + 1, line.commas[2]), latin1(line.commas[2] + 1, line.commas[3]) };
}

} // namespace

Watched::Watched(const QStringList& symbols)
{
    // Each symbol's UTF-8 form (the import's) and, when it has one, its single-byte form (the table's).
    struct Forms {
        QByteArray utf8;
        bool singleByte;
        QByteArray latin1;
    };
    std::vector<Forms> forms;
    forms.reserve(static_cast<size_t>(symbols.size()));
    size_t bytes = 0;
    for (const QString& symbol : symbols) {
        bool singleByte = true;
        for (const QChar c : symbol)
            singleByte = singleByte && c.unicode() <= 0xff;
        forms.push_back(Forms { symbol.toUtf8(), singleByte, singleByte ? symbol.toLatin1() : QByteArray() });
        bytes += static_cast<size_t>(forms.back().utf8.size() + forms.back().latin1.size());
    }
    // A name has two forms only when its single bytes differ from its UTF-8 ones.
    size_t names = forms.size();
    for (const Forms& form : forms)
        names += form.singleByte && form.latin1 != form.utf8 ? 1 : 0;
    m_bytes.reserve(bytes);
    m_inOrder.reserve(names);
    m_byBytes.reserve(names);
    m_idOfPosition.reserve(forms.size());
    for (const Forms& form : forms) {
        keyFor(form.utf8).imported = true;
        if (!form.singleByte) {
            m_idOfPosition.push_back(-1);
            continue;
        }
        Key& key = keyFor(form.latin1);
        if (key.tableId < 0)
            key.tableId = m_tableNames++;
        m_idOfPosition.push_back(key.tableId);
    }
}

Watched::Key& Watched::keyFor(const QByteArray& bytes)
{
    const auto it = m_byBytes.find(view(bytes.constData(), bytes.constData() + bytes.size()));
    if (it != m_byBytes.end())
        return m_inOrder[it->second].key;
    // Within the capacity reserved for all names: the bytes already kept stay where they are.
    const size_t start = m_bytes.size();
    m_bytes.append(bytes.constData(), static_cast<size_t>(bytes.size()));
    const std::string_view name(m_bytes.data() + start, static_cast<size_t>(bytes.size()));
    m_byBytes.emplace(name, m_inOrder.size());
    m_inOrder.push_back(Name { name, Key() });
    return m_inOrder.back().key;
}

const Watched::Key* Watched::findHashed(std::string_view name, size_t& cursor) const
{
    const auto it = m_byBytes.find(name);
    if (it == m_byBytes.end())
        return nullptr;
    cursor = it->second + 1;
    return &m_inOrder[it->second].key;
}

int Watched::tableId(std::string_view name) const
{
    const auto it = m_byBytes.find(name);
    return it == m_byBytes.end() ? -1 : m_inOrder[it->second].key.tableId;
}

bool Watched::isImported(std::string_view name) const
{
    const auto it = m_byBytes.find(name);
    return it != m_byBytes.end() && m_inOrder[it->second].key.imported;
}

QByteArray importLines(const QByteArray& answer, const Watched& watched)
{
    QByteArray lines;
    if (watched.isEmpty())
        return lines;
    ImportOut out(lines, answer);
    std::string stripped;
    size_t cursor = 0;
    const char* const data = answer.constData();
    forEachLine(data, data + answer.size(), [&](const Line& line) {
        // Text mode drops every CR. CRs never end a line, so the lines are the answer's LF lines.
        if (line.hasCR) {
            importStripped(line, watched, stripped, out);
            return;
        }
        if (line.commaCount == 0 || line.failed)
            return;
        const Watched::Key* key = watched.find(line.symbol(), cursor);
        if (key && key->imported)
            out.addLine(line.begin, line.end + 1);
    });
    out.finish();
    return lines;
}

std::vector<Entry> tableEntries(const QByteArray& answer, const Watched& watched)
{
    std::vector<Entry> entries;
    tableEntries(answer, watched, entries);
    return entries;
}

void tableEntries(const QByteArray& answer, const Watched& watched, std::vector<Entry>& into)
{
    into.assign(static_cast<size_t>(watched.nameCount()), Entry());
    if (into.empty())
        return;
    size_t cursor = 0;
    const char* const data = answer.constData();
    forEachLine(data, data + answer.size(), [&](const Line& line) {
        // The table reads up to the first NUL.
        if (line.commaCount >= 5 && !line.afterNul)
            takeTableEntry(line, watched.find(line.symbol(), cursor), into);
    });
}

Reading read(const QByteArray& answer, const Watched& watched)
{
    Reading reading;
    read(answer, watched, reading);
    return reading;
}

void read(const QByteArray& answer, const Watched& watched, Reading& into)
{
    into.importLines.truncate(0); // keeps a buffer of its own, drops one it shares
    into.importLayout.clear();
    into.entries.assign(static_cast<size_t>(watched.nameCount()), Entry());
    if (watched.isEmpty())
        return;
    ImportOut out(into.importLines, answer);
    std::string stripped;
    size_t cursor = 0;
    const char* const data = answer.constData();
    forEachLine(data, data + answer.size(), [&](const Line& line) {
        const bool tableLine = !line.afterNul; // the table reads up to the first NUL
        if (line.hasCR) {
            // The two rules part over CRs; such a line is read by each rule on its own.
            const int at = out.size();
            if (importStripped(line, watched, stripped, out))
                into.importLayout.push_back(ImportLine { at, out.size() - 1, -1, {} });
            if (tableLine && line.commaCount >= 5)
                takeTableEntry(line, watched.find(line.symbol(), cursor), into.entries);
            return;
        }
        if (line.commaCount == 0)
            return;
        const Watched::Key* key = watched.find(line.symbol(), cursor);
        if (!key || line.failed)
            return;
        if (key->imported) {
            ImportLine& laid = into.importLayout.emplace_back();
            laid.begin = out.size();
            laid.end = laid.begin + static_cast<int>(line.end - line.begin);
            static_assert(sizeof line.commas / sizeof line.commas[0] <= ImportLine::maxCommas);
            laid.commaCount = line.commaCount;
            for (int i = 0; i < line.commaCount; ++i)
                laid.commas[i] = laid.begin + static_cast<int>(line.commas[i] - line.begin);
            out.addLine(line.begin, line.end + 1);
        }
        if (tableLine)
            takeTableEntry(line, key, into.entries);
    });
    out.finish();
}

} // namespace QuoteLines
