// Leaves other symbols' lines out of a backfill answer or an end-of-day file.
#include "feed/symbollines.h"

#include <QFile>
#include <QSaveFile>

#include <cstring>
#include <string_view>

namespace SymbolLines {

namespace {

constexpr qint64 blockBytes = qint64(1) << 20;

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

enum class Line { Blank, Own, Other };

// What a line (without its LF) is: nothing but blanks, one whose first field is the symbol, or another's.
// Blank and own lines are kept.
Line lineOf(const char* begin, const char* end, std::string_view symbol)
{
    const auto* comma = static_cast<const char*>(std::memchr(begin, ',', static_cast<size_t>(end - begin)));
    const char* fieldEnd = comma ? comma : end;
    while (begin < fieldEnd && isBlank(*begin))
        ++begin;
    while (fieldEnd > begin && isBlank(fieldEnd[-1]))
        --fieldEnd;
    if (begin == fieldEnd && !comma)
        return Line::Blank;
    return std::string_view(begin, static_cast<size_t>(fieldEnd - begin)) == symbol ? Line::Own : Line::Other;
}

struct Counts {
    qint64 dropped = 0;
    qint64 own = 0;
};

// Runs through [begin, end) line by line; complete lines only, unless last is set, when the rest counts as
// one. Kept lines go to out (when given), with their LF. Returns where the unfinished line starts.
const char* sift(
    const char* begin, const char* end, bool last, std::string_view symbol, QByteArray* out, Counts& counts)
{
    while (begin < end) {
        const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', static_cast<size_t>(end - begin)));
        if (!lf && !last)
            return begin;
        const char* lineEnd = lf ? lf : end;
        const char* next = lf ? lf + 1 : end;
        const Line line = lineOf(begin, lineEnd, symbol);
        if (line == Line::Other) {
            ++counts.dropped;
        } else {
            counts.own += line == Line::Own ? 1 : 0;
            if (out)
                out->append(begin, static_cast<int>(next - begin));
        }
        begin = next;
    }
    return end;
}

// One pass over the file's first `bytes` bytes; the kept text goes to out when given. False when reading or
// writing failed.
bool siftPass(QFile& in, qint64 bytes, std::string_view symbol, QSaveFile* out, Counts& counts)
{
    QByteArray buffer;
    QByteArray kept;
    for (;;) {
        const qint64 left = bytes - in.pos();
        const QByteArray block = left > 0 ? in.read(qMin(blockBytes, left)) : QByteArray();
        if (block.isEmpty() && left > 0 && !in.atEnd())
            return false;
        const bool last = block.isEmpty();
        buffer += block;
        const char* begin = buffer.constData();
        kept.clear();
        const char* rest = sift(begin, begin + buffer.size(), last, symbol, out ? &kept : nullptr, counts);
        if (out && out->write(kept) != kept.size())
            return false;
        buffer.remove(0, static_cast<int>(rest - begin));
        if (last)
            return true;
    }
}

} // namespace

QByteArray keepSymbol(const QByteArray& text, const QString& symbol, qint64* dropped)
{
    const QByteArray name = symbol.toUtf8();
    QByteArray out;
    out.reserve(text.size());
    Counts counts;
    sift(text.constData(), text.constData() + text.size(), true,
        std::string_view(name.constData(), static_cast<size_t>(name.size())), &out, counts);
    if (dropped)
        *dropped = counts.dropped;
    return out;
}

Sifted siftFile(const QString& path, const QString& symbol, const QString& copyPath, qint64 byteLimit)
{
    const QByteArray name = symbol.toUtf8();
    const std::string_view wanted(name.constData(), static_cast<size_t>(name.size()));
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = in.size();
    const qint64 bytes = byteLimit >= 0 ? qMin(byteLimit, size) : size;
    // Most files hold their symbol alone: they are read once and imported as they are.
    Counts counts;
    if (!siftPass(in, bytes, wanted, nullptr, counts))
        return {};
    if (counts.dropped == 0 && bytes == size)
        return { true, 0, counts.own, path };
    QSaveFile out(copyPath);
    Counts again;
    if (!in.seek(0) || !out.open(QIODevice::WriteOnly) || !siftPass(in, bytes, wanted, &out, again) || !out.commit())
        return {};
    return { true, counts.dropped, counts.own, copyPath };
}

} // namespace SymbolLines
