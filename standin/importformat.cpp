// The stand-in broker's reader of import format definitions.
#include "standin/importformat.h"

#include "feed/plaindecimal.h"

#include <QFile>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

using Field = ImportDefinition::Field;

// Parses an import format definition and then uses it to turn lines of text into quotes. parse()
// checks the commands and fills in the field order, separator and skip count; reading then goes
// through readData(), which finds the lines itself, or readLines(), which is given line and comma
// positions. ASCII lines are read in place by parseFields(), other lines go through parseLine() as
// UTF-16, and both share the date, time and number rules and Prices. A line that breaks a rule is
// dropped without a report, and reading goes on with the next.
const QHash<QString, Field>& fieldNames()
{
    // NAME is a second word for the ticker, while FULLNAME is accepted but its text is not stored.
    // The keys are upper case because parse() converts each name before looking it up.
    static const QHash<QString, Field> names = {
        { QStringLiteral("TICKER"), Field::Ticker },
        { QStringLiteral("NAME"), Field::Ticker },
        { QStringLiteral("FULLNAME"), Field::FullName },
        { QStringLiteral("DATE_YMD"), Field::DateYMD },
        { QStringLiteral("DATE_DMY"), Field::DateDMY },
        { QStringLiteral("DATE_MDY"), Field::DateMDY },
        { QStringLiteral("TIME"), Field::Time },
        { QStringLiteral("OPEN"), Field::Open },
        { QStringLiteral("HIGH"), Field::High },
        { QStringLiteral("LOW"), Field::Low },
        { QStringLiteral("CLOSE"), Field::Close },
        { QStringLiteral("VOLUME"), Field::Volume },
        { QStringLiteral("OPENINT"), Field::OpenInt },
        { QStringLiteral("SKIP"), Field::Skip },
    };
    return names;
}

bool isDate(Field f) { return f == Field::DateYMD || f == Field::DateDMY || f == Field::DateMDY; }

// The date, time and number rules below read both a QStringView and the bytes of an ASCII line, so the stand-in's
// in-place reading and parseLine() cannot drift apart.
unsigned code(QChar c) { return c.unicode(); }
// Going through unsigned char keeps bytes from 0x80 up from turning negative where char is signed.
unsigned code(char c) { return static_cast<unsigned char>(c); }

// A pointer and a length over either character type. It owns nothing, so the text must outlive it.
// left() and mid() clamp to what is there, but operator[] does not check its index.
template <typename Ch> struct Span {
    const Ch* data = nullptr;
    int size = 0;

    Ch operator[](int i) const { return data[i]; }
    Span left(int n) const { return { data, qMin(n, size) }; }
    Span mid(int from, int n = -1) const
    {
        from = qMin(from, size);
        return { data + from, n < 0 ? size - from : qMin(n, size - from) };
    }
    int indexOf(unsigned c, int from = 0) const
    {
        for (int i = from; i < size; ++i) {
            if (code(data[i]) == c)
                return i;
        }
        return -1;
    }
};

Span<QChar> span(QStringView s) { return { s.data(), static_cast<int>(s.size()) }; }

template <typename Ch> bool allDigits(Span<Ch> s)
{
    if (s.size == 0)
        return false;
    for (int i = 0; i < s.size; ++i) {
        if (code(s[i]) < '0' || code(s[i]) > '9')
            return false;
    }
    return true;
}

template <typename Ch> int toNumber(Span<Ch> s) // digits only; -1 otherwise
{
    // Nine digits at most keep the sum within an int: 999999999 fits, and a tenth digit gives -1
    // instead of overflowing.
    if (!allDigits(s) || s.size > 9)
        return -1;
    int n = 0;
    for (int i = 0; i < s.size; ++i)
        n = n * 10 + static_cast<int>(code(s[i]) - '0');
    return n;
}

template <typename Ch> int fullYear(Span<Ch> s)
{
    const int y = toNumber(s);
    if (y < 0 || (s.size != 2 && s.size != 4))
        return -1;
    // Two-digit years run from 1950 to 2049: "49" gives 2049 and "50" gives 1950. A year of one or
    // three digits has already been refused.
    if (s.size == 2)
        return y < 50 ? 2000 + y : 1900 + y;
    return y;
}

struct DateParts {
    int year = -1;
    int month = -1;
    int day = -1;
    bool isValid() const { return QDate::isValid(year, month, day); } // false for month 13, 31 April ...
};

// Cuts the text into three pieces, at separators or at fixed widths, and lets the form decide
// which piece is the year. It checks digits and widths only; whether the day exists in the
// calendar is left to DateParts::isValid(). Failure is returned as all -1.
template <typename Ch> DateParts dateParts(Field form, Span<Ch> text)
{
    Span<Ch> a, b, c;
    int sep = -1;
    for (int i = 0; i < text.size && sep < 0; ++i) {
        const unsigned ch = code(text[i]);
        if (ch == '-' || ch == '/' || ch == '.')
            sep = i;
    }
    if (sep >= 0) {
        const unsigned s = code(text[sep]);
        const int second = text.indexOf(s, sep + 1);
        // The same separator must occur exactly twice, so 2024-03/15 and 2024-03-15-1 are both
        // refused.
        if (second < 0 || text.indexOf(s, second + 1) >= 0)
            return {};
        a = text.left(sep);
        b = text.mid(sep + 1, second - sep - 1);
        c = text.mid(second + 1);
    } else if (text.size == 8 || text.size == 6) {
        // Eight characters leave 4 for the year and six leave 2: 20240315 splits into 2024, 03, 15
        // and 240315 into 24, 03, 15. The other forms have the year last, so their first two cuts
        // are fixed.
        const int y = text.size - 4; // digits of the year
        if (form == Field::DateYMD) {
            a = text.left(y);
            b = text.mid(y, 2);
            c = text.mid(y + 2, 2);
        } else {
            a = text.left(2);
            b = text.mid(2, 2);
            c = text.mid(4);
        }
    } else {
        return {};
    }

    DateParts d;
    switch (form) {
    case Field::DateYMD:
        d.year = fullYear(a), d.month = toNumber(b), d.day = toNumber(c);
        break;
    case Field::DateDMY:
        d.day = toNumber(a), d.month = toNumber(b), d.year = fullYear(c);
        break;
    case Field::DateMDY:
        d.month = toNumber(a), d.day = toNumber(b), d.year = fullYear(c);
        break;
    default:
        return {};
    }
    // The width test is needed because toNumber() drops leading zeros: "2024-003-15" would
    // otherwise pass as March. Only the year may be longer than two digits.
    if (d.year < 0 || d.month < 0 || d.day < 0 || b.size > 2 || (form == Field::DateYMD ? c : a).size > 2)
        return {};
    return d;
}

struct TimeParts {
    int hour = -1;
    int minute = -1;
    int second = -1;
    bool isValid() const { return QTime::isValid(hour, minute, second); } // false for 25:00, 10:61 ...
};

// Accepts H:MM, HH:MM, either with :SS, or bare digits. Seconds default to 0 when left out. The
// ranges are not checked here, so 25:00 comes back as parts that TimeParts::isValid() then
// refuses.
template <typename Ch> TimeParts timeParts(Span<Ch> text)
{
    int h = -1, m = -1, s = 0;
    const int first = text.indexOf(':');
    if (first >= 0) {
        const int second = text.indexOf(':', first + 1);
        const Span<Ch> hs = text.left(first);
        const Span<Ch> ms = second < 0 ? text.mid(first + 1) : text.mid(first + 1, second - first - 1);
        // The hour may have one digit but the minutes need two: "9:15" passes and "9:5" does not.
        // An empty hour gets through here and is caught below, as toNumber() gives -1 for it.
        if (hs.size > 2 || ms.size != 2)
            return {};
        h = toNumber(hs);
        m = toNumber(ms);
        if (second >= 0) {
            const Span<Ch> ss = text.mid(second + 1);
            if (ss.size != 2)
                return {};
            s = toNumber(ss);
        }
    } else if (allDigits(text) && text.size >= 3 && text.size <= 6) {
        // HHMM or HHMMSS, with the leading zero of the hour possibly left out (915, 91500).
        const bool withSeconds = text.size >= 5;
        // What is left of the minutes and seconds is the hour: 915 has 3 - 2 = 1 hour digit, 91500
        // has 5 - 4 = 1, and 153000 has 6 - 4 = 2.
        const int hourDigits = text.size - (withSeconds ? 4 : 2);
        h = toNumber(text.left(hourDigits));
        m = toNumber(text.mid(hourDigits, 2));
        if (withSeconds)
            s = toNumber(text.mid(hourDigits + 2, 2));
    } else {
        return {};
    }
    if (h < 0 || m < 0 || s < 0)
        return {};
    return { h, m, s };
}

// A present, finite decimal number; std::nullopt for an empty field, NAN for one that does not parse.
std::optional<double> number(QStringView s)
{
    if (s.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double v = QLocale::c().toDouble(s, &ok);
    // NAN instead of std::nullopt lets Prices::take() tell a spoiled field, which drops the line,
    // from an empty one, which gets a default.
    return (ok && std::isfinite(v)) ? v : NAN;
}

// The same for ASCII bytes. The plain form of a quote file's numbers ("-1234.25") is read in place, inlined
// into the line's loop; any other form goes to the rule above.
Q_NEVER_INLINE std::optional<double> otherNumber(const char* begin, const char* end)
{
    return number(QString::fromLatin1(begin, static_cast<int>(end - begin)));
}

Q_ALWAYS_INLINE std::optional<double> number(const char* begin, const char* end)
{
    if (begin == end)
        return std::nullopt;
    // No value here means only that the text is not in the plain form; otherNumber() then decides
    // whether it is a number at all.
    if (const std::optional<double> plain = readPlainDecimal(begin, end))
        return plain;
    return otherNumber(begin, end);
}

// The numeric fields of one line as they are read. A value that reads as NaN spoils the line; a missing or empty
// Open, High or Low takes the close, as AmiBroker does; a missing Volume or OpenInt is 0.
struct Prices {
    std::optional<double> open, high, low, close;
    double volume = 0;
    double openInt = 0;

    // An empty price is kept as std::nullopt and filled in by finish(), because the close may come
    // later in the line than the open, high or low. The last branch takes whatever is not named
    // above it, so callers must pass numeric fields only.
    bool take(Field f, std::optional<double> n)
    {
        if (n && std::isnan(*n))
            return false;
        if (f == Field::Open)
            open = n;
        else if (f == Field::High)
            high = n;
        else if (f == Field::Low)
            low = n;
        else if (f == Field::Close)
            close = n;
        else if (f == Field::Volume)
            volume = n.value_or(0);
        else
            openInt = n.value_or(0);
        return true;
    }

    // Fills the record's values; false without a close.
    bool finish(QuoteValues& r) const
    {
        if (!close)
            return false;
        r.close = *close;
        r.open = open.value_or(r.close);
        r.high = high.value_or(r.close);
        r.low = low.value_or(r.close);
        r.volume = volume;
        r.openInt = openInt;
        return true;
    }
};

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Whether [begin, end) holds ASCII bytes only; eight at a time.
bool isAscii(const char* begin, const char* end)
{
    // All bytes are ORed together and tested once at the end, with no early exit. A byte outside
    // ASCII has its top bit set, which survives the OR; the leftover bytes go into the lowest
    // byte, which the mask covers as well.
    quint64 high = 0;
    for (; end - begin >= 8; begin += 8) {
        quint64 word;
        std::memcpy(&word, begin, sizeof word);
        high |= word;
    }
    for (; begin < end; ++begin)
        high |= static_cast<unsigned char>(*begin);
    return (high & 0x8080808080808080ULL) == 0;
}

// Accepts 0 or 1 and nothing else; on failure *out keeps its earlier value.
bool flag(const QString& value, bool* out)
{
    bool ok = false;
    const int v = value.toInt(&ok);
    if (!ok || (v != 0 && v != 1))
        return false;
    *out = v == 1;
    return true;
}

} // namespace

std::optional<ImportDefinition> ImportDefinition::parse(const QByteArray& text, QString* error)
{
    // Sets the message when the caller asked for one and returns the empty result, so that each
    // check can end the parse in one statement. Line numbers count from 1.
    auto fail = [error](int lineNo, const QString& why) -> std::optional<ImportDefinition> {
        if (error)
            *error = QStringLiteral("line %1: %2").arg(lineNo).arg(why);
        return std::nullopt;
    };

    ImportDefinition def;
    bool haveFormat = false;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QString raw = QString::fromUtf8(lines[i]);
        raw.remove(QLatin1Char('\r'));
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('*')) || line.startsWith(QLatin1Char(';'))
            || line.startsWith(QLatin1Char('#')))
            continue;
        if (!line.startsWith(QLatin1Char('$')))
            return fail(i + 1, QStringLiteral("not a command: %1").arg(line));

        int end = 1;
        while (end < line.size() && !line.at(end).isSpace())
            ++end;
        const QString command = line.mid(1, end - 1).toUpper();
        const QString argument = line.mid(end).trimmed();

        if (command == QLatin1String("FORMAT")) {
            // A later $FORMAT replaces an earlier one instead of adding to it. An empty argument
            // splits into one empty name, which is refused as an unknown field.
            def.m_fields.clear();
            const QStringList names = argument.split(QLatin1Char(','));
            for (const QString& n : names) {
                const QString name = n.trimmed().toUpper();
                const auto it = fieldNames().constFind(name);
                if (it == fieldNames().constEnd())
                    return fail(i + 1, QStringLiteral("unknown field \"%1\"").arg(n.trimmed()));
                def.m_fields << it.value();
            }
            haveFormat = true;
        } else if (command == QLatin1String("SEPARATOR")) {
            // The separator may itself be white space, so it is taken from the untrimmed text: the first
            // character after the blank that ends the command.
            const int at = raw.indexOf(QLatin1Char('$')) + 1 + command.size() + 1;
            // In "$SEPARATOR ," the $ is at 0, so at = 0 + 1 + 9 + 1 = 11, the place of the comma.
            // Exactly one blank is skipped; a second one would itself become the separator.
            const QString rest = raw.mid(at);
            // This is the two characters backslash and t as written in the definition; a real tab
            // character is taken by the next branch.
            if (rest.startsWith(QLatin1String("\\t")))
                def.m_separator = QLatin1Char('\t');
            else if (!rest.isEmpty())
                def.m_separator = rest.at(0);
            else
                return fail(i + 1, QStringLiteral("$SEPARATOR without a character"));
        } else if (command == QLatin1String("SKIPLINES")) {
            bool ok = false;
            def.m_skipLines = argument.toInt(&ok);
            if (!ok || def.m_skipLines < 0)
                return fail(i + 1, QStringLiteral("bad $SKIPLINES \"%1\"").arg(argument));
        } else if (command == QLatin1String("AUTOADD")) {
            if (!flag(argument, &def.m_autoAdd))
                return fail(i + 1, QStringLiteral("bad $AUTOADD \"%1\"").arg(argument));
        } else if (command == QLatin1String("CONT")) {
            if (!flag(argument, &def.m_continuous))
                return fail(i + 1, QStringLiteral("bad $CONT \"%1\"").arg(argument));
        } else if (command == QLatin1String("DEBUG")) {
            if (!flag(argument, &def.m_debug))
                return fail(i + 1, QStringLiteral("bad $DEBUG \"%1\"").arg(argument));
        } else if (command == QLatin1String("GROUP")) {
            bool ok = false;
            def.m_group = argument.toInt(&ok);
            if (!ok || def.m_group < 0 || def.m_group > 255)
                return fail(i + 1, QStringLiteral("bad $GROUP \"%1\"").arg(argument));
        }
        // Other AmiBroker commands ($TICKMODE, $OVERWRITE, $RAWCLOSE2OI ...) change nothing here.
    }

    // The checks from here on concern the definition as a whole, so they give the last line's
    // number. Reading relies on them: without a ticker, date or close field no line could give a
    // usable quote.
    if (!haveFormat)
        return fail(lines.size(), QStringLiteral("no $FORMAT"));
    if (!def.m_fields.contains(Field::Ticker))
        return fail(lines.size(), QStringLiteral("$FORMAT has no Ticker"));
    if (std::none_of(def.m_fields.cbegin(), def.m_fields.cend(), isDate))
        return fail(lines.size(), QStringLiteral("$FORMAT has no date"));
    if (!def.m_fields.contains(Field::Close))
        return fail(lines.size(), QStringLiteral("$FORMAT has no Close"));
    return def;
}

std::optional<ImportDefinition> ImportDefinition::fromFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1").arg(path);
        return std::nullopt;
    }
    return parse(file.readAll(), error);
}

// Gives an invalid QDate both for text of the wrong shape and for a day that does not exist, such
// as 31 April.
QDate ImportDefinition::parseDate(Field form, QStringView text)
{
    const DateParts d = dateParts(form, span(text));
    return d.isValid() ? QDate(d.year, d.month, d.day) : QDate();
}

QTime ImportDefinition::parseTime(QStringView text)
{
    const TimeParts t = timeParts(span(text));
    return t.isValid() ? QTime(t.hour, t.minute, t.second) : QTime();
}

std::optional<ImportDefinition::Record> ImportDefinition::parseLine(QStringView line) const
{
    while (!line.isEmpty() && (line.back() == QLatin1Char('\r') || line.back() == QLatin1Char('\n')))
        line.chop(1);
    if (line.trimmed().isEmpty())
        return std::nullopt;

    QVector<QStringView> parts;
    parts.reserve(m_fields.size());
    int from = 0;
    // Stops once each defined field has its text, so extra columns at the end of a line are
    // ignored. A short line leaves parts smaller than m_fields.
    while (parts.size() < m_fields.size()) {
        const int at = line.indexOf(m_separator, from);
        parts << line.mid(from, at < 0 ? -1 : at - from).trimmed();
        if (at < 0)
            break;
        from = at + 1;
    }

    Record r;
    Prices prices;
    bool haveDate = false;
    for (int i = 0; i < m_fields.size(); ++i) {
        const Field f = m_fields[i];
        const bool present = i < parts.size();
        // A column missing from a short line reads like an empty one: it drops the line for a
        // ticker, date, time or close and gives the default for the other numbers.
        const QStringView v = present ? parts[i] : QStringView();
        switch (f) {
        case Field::Ticker:
            if (v.isEmpty())
                return std::nullopt;
            r.ticker = v.toString();
            break;
        case Field::DateYMD:
        case Field::DateDMY:
        case Field::DateMDY:
            r.date = parseDate(f, v);
            if (!r.date.isValid())
                return std::nullopt;
            haveDate = true;
            break;
        case Field::Time:
            r.time = parseTime(v);
            if (!r.time.isValid())
                return std::nullopt;
            break;
        case Field::Open:
        case Field::High:
        case Field::Low:
        case Field::Close:
        case Field::Volume:
        case Field::OpenInt: {
            const std::optional<double> n = number(v);
            if (!prices.take(f, n))
                return std::nullopt;
            break;
        }
        case Field::FullName:
        case Field::Skip:
            break;
        }
    }
    // The close can only be checked after the loop, since the fields may come in any order.
    if (!haveDate || !prices.finish(r.values))
        return std::nullopt;
    return r;
}

// The lines of one answer mostly share their date and time: a text equal to the last one read gives what it gave.
struct ImportDefinition::FieldMemo {
    // Skip is never the form of a date field, so the first date of a run cannot match the empty
    // memo. The time has no form to compare and needs haveTime for the same purpose.
    Field dateForm = Field::Skip;
    std::string_view dateText;
    DateParts date;
    bool dateValid = false;
    bool haveTime = false;
    std::string_view timeText;
    TimeParts time;
    bool timeValid = false;
};

// One ASCII line [begin, end) as a quote, its fields handed out in order by field(b, e): each call sets the next
// field's bytes, or returns false when the line has no more fields. A memo, when given, must only hold texts that
// live as long as it does.
template <typename NextField>
bool ImportDefinition::parseFields(
    const char* begin, const char* end, NextField&& field, Quote& q, FieldMemo* memo) const
{
    // Narrows the range by moving both pointers; the bytes themselves stay as they are, which lets
    // the ticker remain a view of the caller's data.
    const auto trimmed = [](const char*& b, const char*& e) {
        while (b < e && isAsciiSpace(*b))
            ++b;
        while (e > b && isAsciiSpace(e[-1]))
            --e;
    };
    {
        const char* b = begin;
        const char* e = end;
        trimmed(b, e);
        if (b == e)
            return false;
    }

    bool more = true; // whether a field remains to be read
    Prices prices;
    bool haveDate = false;
    // Callers reuse one Quote for many lines, so it is reset here; otherwise hasTime or a price
    // could carry over. After a false return it may be half filled and must not be used.
    q = Quote();
    for (const Field f : m_fields) {
        const char* b = nullptr;
        const char* e = nullptr;
        if (more) {
            // Once field() has returned false it is not called again for this line. The remaining
            // fields are empty, with both pointers null and so a size of 0.
            more = field(b, e);
            if (more)
                trimmed(b, e);
            else
                b = e = nullptr;
        }
        const Span<char> v { b, static_cast<int>(e - b) };
        switch (f) {
        case Field::Ticker:
            if (v.size == 0)
                return false;
            q.ticker = std::string_view(b, static_cast<size_t>(v.size));
            break;
        case Field::DateYMD:
        case Field::DateDMY:
        case Field::DateMDY: {
            const std::string_view text(b, static_cast<size_t>(v.size));
            DateParts d;
            bool valid = false;
            // The form is part of the key because the same text can mean two dates: 03/04/2024 is
            // 3 April as DMY but 4 March as MDY. Failed readings are remembered too, so a repeated
            // bad date is refused without being read again.
            if (memo && memo->dateForm == f && sameText(memo->dateText, text)) {
                d = memo->date;
                valid = memo->dateValid;
            } else {
                d = dateParts(f, v);
                valid = d.isValid();
                if (memo) {
                    memo->dateForm = f;
                    memo->dateText = text;
                    memo->date = d;
                    memo->dateValid = valid;
                }
            }
            if (!valid)
                return false;
            q.year = d.year, q.month = d.month, q.day = d.day;
            haveDate = true;
            break;
        }
        case Field::Time: {
            const std::string_view text(b, static_cast<size_t>(v.size));
            TimeParts t;
            bool valid = false;
            if (memo && memo->haveTime && sameText(memo->timeText, text)) {
                t = memo->time;
                valid = memo->timeValid;
            } else {
                t = timeParts(v);
                valid = t.isValid();
                if (memo) {
                    memo->haveTime = true;
                    memo->timeText = text;
                    memo->time = t;
                    memo->timeValid = valid;
                }
            }
            if (!valid)
                return false;
            q.hasTime = true;
            q.hour = t.hour, q.minute = t.minute, q.second = t.second;
            break;
        }
        case Field::Open:
        case Field::High:
        case Field::Low:
        case Field::Close:
        case Field::Volume:
        case Field::OpenInt: {
            // An empty field has no value, which is different from NAN: take() accepts it, and
            // only an empty close drops the line, in finish().
            const std::optional<double> n = v.size ? number(b, e) : std::nullopt;
            if (!prices.take(f, n))
                return false;
            break;
        }
        case Field::FullName:
        case Field::Skip:
            break;
        }
    }
    return haveDate && prices.finish(q.values);
}

bool ImportDefinition::parseAscii(const char* begin, const char* end, Quote& q) const
{
    while (end > begin && (end[-1] == '\r' || end[-1] == '\n'))
        --end;
    // The narrowing loses nothing because readOne() comes here only with a separator below 0x80.
    const char separator = static_cast<char>(m_separator.unicode());
    const char* from = begin;
    bool last = false; // the field ending at the line's end has been handed out
    return parseFields(
        begin, end,
        [&](const char*& b, const char*& e) {
            // For "A," the first call hands out "A" and moves from to the end, the second finds no
            // separator and hands out an empty field, and the third returns false. Testing from ==
            // end instead would lose that empty last field.
            if (last)
                return false;
            const auto* at = static_cast<const char*>(std::memchr(from, separator, static_cast<size_t>(end - from)));
            b = from;
            e = at ? at : end;
            from = at ? at + 1 : end;
            last = at == nullptr;
            return true;
        },
        q);
}

// The ticker passed to sink is a view, either of data or of a buffer that ends with the call, so a
// sink that keeps the quote has to copy the ticker, as parseData() does.
void ImportDefinition::readData(const QByteArray& data, const std::function<void(const Quote&)>& sink) const
{
    const char* p = data.constData();
    const char* const end = p + data.size();
    int lineNo = 0;
    Quote quote;
    while (p < end) {
        const auto* at = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* lineEnd = at ? at : end;
        const char* const lineBegin = p;
        // p moves past the newline before the line is read, so a final newline does not produce an
        // extra empty line. Each line counts towards m_skipLines, blank ones included.
        p = at ? at + 1 : end;
        if (lineNo++ >= m_skipLines)
            readOne(lineBegin, lineEnd, quote, sink);
    }
}

void ImportDefinition::readOne(
    const char* begin, const char* end, Quote& quote, const std::function<void(const Quote&)>& sink) const
{
    // Reading in place needs both conditions: the separator is searched for as one byte, and the
    // date, time and space rules look at single bytes. Other lines take the slower way through
    // QString.
    if (m_separator.unicode() < 0x80 && isAscii(begin, end)) {
        if (parseAscii(begin, end, quote))
            sink(quote);
        return;
    }
    const std::optional<Record> r = parseLine(QString::fromUtf8(begin, static_cast<int>(end - begin)));
    if (!r)
        return;
    // quote.ticker points into this array, so it has to stay alive until sink() has returned.
    const QByteArray ticker = r->ticker.toUtf8();
    quote = Quote();
    quote.ticker = std::string_view(ticker.constData(), static_cast<size_t>(ticker.size()));
    r->date.getDate(&quote.year, &quote.month, &quote.day);
    // The time is invalid here only when the definition has no Time field, as parseLine() drops a
    // line whose time cannot be read.
    quote.hasTime = r->time.isValid();
    if (quote.hasTime) {
        quote.hour = r->time.hour();
        quote.minute = r->time.minute();
        quote.second = r->time.second();
    }
    quote.values = r->values;
    sink(quote);
}

void ImportDefinition::readLines(
    const QByteArray& data, const std::vector<ImportLine>& lines, const QuoteBatch& sink) const
{
    // Split lines are read in place when every field the definition names lies within their first commas.
    const bool splitServes = m_separator == QLatin1Char(',') && m_fields.size() <= ImportLine::maxCommas;
    // The line and comma positions are offsets from the start of data, not from the start of their
    // line.
    const char* const bytes = data.constData();
    constexpr size_t batchSize = 256;
    std::array<Quote, batchSize> batch;
    size_t count = 0;
    // Passes on the quotes gathered so far and empties the batch; sink is not called for an empty
    // one. The tickers in it point into data, so the batch itself may be overwritten afterwards.
    const auto handOn = [&] {
        if (count)
            sink(batch.data(), count);
        count = 0;
    };
    FieldMemo memo;
    int lineNo = 0;
    for (const ImportLine& line : lines) {
        if (lineNo++ < m_skipLines)
            continue;
        const char* const begin = bytes + line.begin;
        const char* const end = bytes + line.end;
        if (!splitServes || line.commaCount < 0 || !isAscii(begin, end)) {
            // Its ticker may live in a buffer of the call only: it goes on its own.
            handOn();
            // The batch has just been handed on, which keeps the quotes in line order and leaves
            // batch[0] free for readOne() to work in.
            readOne(begin, end, batch[0], [&](const Quote& q) { sink(&q, 1); });
            continue;
        }
        int next = 0; // the field to hand out
        const bool read = parseFields(
            begin, end,
            [&](const char*& b, const char*& e) {
                // A line with n commas has n + 1 fields. For "A,1,2" with two commas, next = 0
                // ends at the first, next = 1 lies between them, next = 2 runs to the end of the
                // line, and next = 3 stops.
                if (next > line.commaCount)
                    return false;
                b = next == 0 ? begin : bytes + line.commas[next - 1] + 1;
                e = next < line.commaCount ? bytes + line.commas[next] : end;
                ++next;
                return true;
            },
            batch[count], &memo);
        // count moves on only for a line that was read, so the next line overwrites a dropped one.
        // Handing on at 256 keeps batch[count] inside the array.
        if (read && ++count == batchSize)
            handOn();
    }
    // The last batch is usually not full and would be lost without this call.
    handOn();
}

// Collects readData()'s quotes as records that own their text, so the result may outlive data.
// Without a time in the quote, the record's time is left as constructed.
QVector<ImportDefinition::Record> ImportDefinition::parseData(const QByteArray& data) const
{
    QVector<Record> records;
    readData(data, [&records](const Quote& q) {
        Record r;
        r.ticker = QString::fromUtf8(q.ticker.data(), static_cast<int>(q.ticker.size()));
        r.date = QDate(q.year, q.month, q.day);
        if (q.hasTime)
            r.time = QTime(q.hour, q.minute, q.second);
        r.values = q.values;
        records << std::move(r);
    });
    return records;
}
