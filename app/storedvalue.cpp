// Checks on stored settings values before Qt deserialises them.
#include "app/storedvalue.h"

#include <QtEndian>

namespace StoredValue {

namespace {

// The types QSettings may hand back that the program could have stored, with their stream ids.
enum TypeId : quint32 {
    Invalid = 0,
    Bool = 1,
    Int = 2,
    UInt = 3,
    LongLong = 4,
    ULongLong = 5,
    Double = 6,
    VariantList = 9,
    String = 10,
    StringList = 11,
    ByteArray = 12,
};

constexpr int maxDepth = 4;
constexpr quint32 nullLength = 0xffffffffu;

// Walks a QDataStream (big-endian, Qt 4.0 format, as QSettings writes it) without allocating anything.
class Reader {
public:
    explicit Reader(const QByteArray& bytes)
        : m_data(reinterpret_cast<const uchar*>(bytes.constData()))
        , m_left(static_cast<quint64>(bytes.size()))
    { }

    bool skip(quint64 count)
    {
        if (count > m_left)
            return false;
        m_data += count;
        m_left -= count;
        return true;
    }

    bool number(quint32& value)
    {
        if (m_left < 4)
            return false;
        value = qFromBigEndian<quint32>(m_data);
        return skip(4);
    }

    // A QString or QByteArray: a byte length (or the null mark) and the bytes.
    bool block(bool utf16)
    {
        quint32 length = 0;
        if (!number(length))
            return false;
        if (length == nullLength)
            return true;
        if (utf16 && (length & 1u))
            return false;
        return skip(length);
    }

    // A count of items that each take at least minItemSize bytes: a count the rest cannot hold is a lie.
    bool count(quint32& items, quint64 minItemSize) { return number(items) && items <= m_left / minItemSize; }

    bool variant(int depth)
    {
        quint32 type = 0;
        if (depth > maxDepth || !number(type))
            return false;
        switch (type) {
        case Invalid:
            return block(true); // Qt 4 streams an empty string after an invalid variant
        case Bool:
            return skip(1);
        case Int:
        case UInt:
            return skip(4);
        case LongLong:
        case ULongLong:
        case Double:
            return skip(8);
        case String:
            return block(true);
        case ByteArray:
            return block(false);
        case StringList: {
            quint32 items = 0;
            if (!count(items, 4))
                return false;
            for (quint32 i = 0; i < items; ++i) {
                if (!block(true))
                    return false;
            }
            return true;
        }
        case VariantList: {
            quint32 items = 0;
            if (!count(items, 4))
                return false;
            for (quint32 i = 0; i < items; ++i) {
                if (!variant(depth + 1))
                    return false;
            }
            return true;
        }
        default:
            return false;
        }
    }

private:
    const uchar* m_data;
    quint64 m_left;
};

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The items of a raw INI value, unescaped the way QSettings reads them (its escapes, quotes and
// comma-separated lists), each as the Latin-1 text Qt hands to its variant reader.
QList<QByteArray> unescapedItems(const QByteArray& raw)
{
    QList<QByteArray> items;
    QByteArray current;
    bool inQuotes = false;
    bool quoted = false;
    int i = 0;
    const int size = raw.size();
    auto skipBlanks = [&] {
        while (i < size && (raw.at(i) == ' ' || raw.at(i) == '\t'))
            ++i;
    };
    auto chopBlanks = [&](int limit) {
        while (current.size() > limit && (current.endsWith(' ') || current.endsWith('\t')))
            current.chop(1);
    };
    // Qt keeps a character of a long escape as a QChar; toLatin1() makes anything past Latin-1 a '?'.
    auto appendCode = [&](int code) { current.append(code > 0xff ? '?' : static_cast<char>(code)); };

    skipBlanks();
    int chopLimit = 0;
    while (i < size) {
        const char c = raw.at(i);
        if (c == '\\') {
            ++i;
            if (i >= size)
                break;
            const char e = raw.at(i++);
            static const char codes[][2] = { { 'a', '\a' }, { 'b', '\b' }, { 'f', '\f' }, { 'n', '\n' }, { 'r', '\r' },
                { 't', '\t' }, { 'v', '\v' }, { '"', '"' }, { '?', '?' }, { '\'', '\'' }, { '\\', '\\' } };
            bool simple = false;
            for (const auto& code : codes) {
                if (e == code[0]) {
                    current.append(code[1]);
                    simple = true;
                    break;
                }
            }
            if (simple)
                continue;
            if (e == 'x') {
                if (i < size && hexValue(raw.at(i)) >= 0) {
                    int code = 0;
                    while (i < size && hexValue(raw.at(i)) >= 0) {
                        code = (code << 4) + hexValue(raw.at(i++));
                        code &= 0xffffff; // only the low bits matter for the check, and no overflow
                    }
                    appendCode(code);
                }
            } else if (e >= '0' && e <= '7') {
                int code = e - '0';
                while (i < size && raw.at(i) >= '0' && raw.at(i) <= '7') {
                    code = (code << 3) + (raw.at(i++) - '0');
                    code &= 0xffffff;
                }
                appendCode(code);
            } else if (e == '\n' || e == '\r') {
                if (i < size && (raw.at(i) == '\n' || raw.at(i) == '\r') && raw.at(i) != e)
                    ++i;
            }
            chopLimit = current.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
        } else if (c == ',' && !inQuotes) {
            if (!quoted)
                chopBlanks(chopLimit);
            items.append(current);
            current.clear();
            quoted = false;
            chopLimit = 0;
            ++i;
            skipBlanks();
        } else {
            current.append(c);
            ++i;
        }
    }
    if (!quoted)
        chopBlanks(chopLimit);
    items.append(current);
    return items;
}

} // namespace

bool isSafeVariantPayload(const QByteArray& payload)
{
    Reader reader(payload);
    return reader.variant(0);
}

bool isSafeIniValue(const QByteArray& rawValue)
{
    const QList<QByteArray> items = unescapedItems(rawValue);
    for (const QByteArray& item : items) {
        if (!item.startsWith('@') || !item.endsWith(')'))
            continue;
        if (item.startsWith("@Variant(")) {
            if (!isSafeVariantPayload(item.mid(9)))
                return false;
        } else if (item.startsWith("@DateTime(")) {
            return false;
        }
    }
    return true;
}

QByteArray withoutUnsafeValues(const QByteArray& text, QStringList* removedKeys)
{
    // Lines as QSettings' INI reader splits them: a quoted value and a backslash before a line break go on
    // over the break, and an unquoted ';' ends the line.
    QByteArray result;
    const int size = text.size();
    int pos = 0;
    int copiedTo = 0;
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (pos < size) {
        int lineStart = pos;
        while (lineStart < size && isSpace(text.at(lineStart)))
            ++lineStart;
        int i = lineStart;
        int equals = -1;
        bool inQuotes = false;
        while (i < size) {
            const char c = text.at(i);
            ++i;
            if (c == '=') {
                if (!inQuotes && equals == -1)
                    equals = i - 1;
            } else if (c == '\n' || c == '\r') {
                if (i == lineStart + 1) {
                    ++lineStart;
                } else if (!inQuotes) {
                    --i;
                    break;
                }
            } else if (c == '\\') {
                if (i < size) {
                    const char next = text.at(i++);
                    if (i < size) {
                        const char after = text.at(i);
                        if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
                            ++i;
                    }
                }
            } else if (c == '"') {
                inQuotes = !inQuotes;
            } else if (c == ';') {
                if (i == lineStart + 1) {
                    while (i < size && text.at(i) != '\n' && text.at(i) != '\r')
                        ++i;
                    while (i < size && isSpace(text.at(i)))
                        ++i;
                    lineStart = i;
                } else if (!inQuotes) {
                    --i;
                    break;
                }
            }
        }
        if (i <= pos) // nothing consumed: the rest is blank
            break;
        pos = i;
        const bool section = lineStart < size && text.at(lineStart) == '[';
        if (section || equals < 0)
            continue;
        if (!isSafeIniValue(text.mid(equals + 1, i - equals - 1))) {
            if (removedKeys)
                removedKeys->append(QString::fromLatin1(text.mid(lineStart, equals - lineStart).trimmed()));
            result += text.mid(copiedTo, lineStart - copiedTo);
            copiedTo = i;
        }
    }
    if (copiedTo == 0)
        return text;
    result += text.mid(copiedTo);
    return result;
}

} // namespace StoredValue
