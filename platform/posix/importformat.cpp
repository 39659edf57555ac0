/*
 * Reads an AmiBroker import definition and uses it to turn delimited text into price records.
 * parse() goes through the "$" commands and gives either a definition whose fields include a
 * ticker, a date and a close, or an error with a line number. parseData() then cuts the data into
 * lines, passes over the leading ones the definition skips, and hands the others to parseLine(),
 * which reads each part by the field at the same position. A faulty definition ends at its first
 * error, while a data line that cannot be read is left out without a message.
 */
#include "platform/posix/importformat.h"

#include <QFile>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

using Field = ImportDefinition::Field;

// The keys are upper case because parse() upper-cases a name before looking it up. TICKER and NAME
// lead to the same field.
const QHash<QString, Field>& fieldNames()
{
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

// Takes only ASCII digits, because toNumber() subtracts '0' from each character. Empty text is
// refused too, so a missing part of a date or time does not pass as 0.
bool allDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

int toNumber(QStringView s) // digits only; -1 otherwise
{
    // Nine digits make at most 999999999, which fits an int; a tenth could overflow it.
    if (!allDigits(s) || s.size() > 9)
        return -1;
    int n = 0;
    for (QChar c : s)
        n = n * 10 + (c.unicode() - '0');
    return n;
}

// Takes two or four digits. Two-digit years turn at 50: "49" is 2049, "50" is 1950.
int fullYear(QStringView s)
{
    const int y = toNumber(s);
    if (y < 0 || (s.size() != 2 && s.size() != 4))
        return -1;
    if (s.size() == 2)
        return y < 50 ? 2000 + y : 1900 + y;
    return y;
}

// A present, finite decimal number; std::nullopt for an empty field, NAN for one that does not parse.
std::optional<double> number(QStringView s)
{
    if (s.isEmpty())
        return std::nullopt;
    bool ok = false;
    // The C locale keeps the decimal point a "." whatever the user's regional settings are.
    const double v = QLocale::c().toDouble(s, &ok);
    return (ok && std::isfinite(v)) ? v : NAN;
}

// Accepts 0 and 1 only, and leaves *out untouched for other text.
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
    // error may be null. Line numbers count from 1, hence the i + 1 in the calls below.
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
        // A "$SEPARATOR " line ending in CR LF would otherwise take the carriage return as its
        // separator, since that command reads the untrimmed text.
        raw.remove(QLatin1Char('\r'));
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('*')) || line.startsWith(QLatin1Char(';'))
            || line.startsWith(QLatin1Char('#')))
            continue;
        if (!line.startsWith(QLatin1Char('$')))
            return fail(i + 1, QStringLiteral("not a command: %1").arg(line));

        // Finds the blank that ends the command: for "$FORMAT Ticker" end stops at 7, so the
        // command is the 6 characters from position 1.
        int end = 1;
        while (end < line.size() && !line.at(end).isSpace())
            ++end;
        const QString command = line.mid(1, end - 1).toUpper();
        const QString argument = line.mid(end).trimmed();

        if (command == QLatin1String("FORMAT")) {
            // A later $FORMAT replaces an earlier one instead of adding to it.
            def.m_fields.clear();
            const QStringList names = argument.split(QLatin1Char(','));
            for (const QString& n : names) {
                const QString name = n.trimmed().toUpper();
                const auto it = fieldNames().constFind(name);
                // An empty name is unknown as well, so a trailing comma in $FORMAT is an error.
                if (it == fieldNames().constEnd())
                    return fail(i + 1, QStringLiteral("unknown field \"%1\"").arg(n.trimmed()));
                def.m_fields << it.value();
            }
            haveFormat = true;
        } else if (command == QLatin1String("SEPARATOR")) {
            // The separator may itself be white space, so it is taken from the untrimmed text: the first
            // character after the blank that ends the command.
            const int at = raw.indexOf(QLatin1Char('$')) + 1 + command.size() + 1;
            // For "$SEPARATOR ;" at is 0 + 1 + 9 + 1 = 11, the position of the ";". When nothing
            // follows the command, mid() starts past the end and gives an empty string, which
            // fails below.
            const QString rest = raw.mid(at);
            if (rest.startsWith(QLatin1String("\\t")))
                def.m_separator = QLatin1Char('\t');
            else if (!rest.isEmpty())
                def.m_separator = rest.at(0);
            else
                return fail(i + 1, QStringLiteral("$SEPARATOR without a character"));
        } else if (command == QLatin1String("SKIPLINES")) {
            // toInt() clears ok for an empty argument too, so the command needs a number.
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

    // The fields are checked only after the last line, when no further $FORMAT can replace them.
    // parseLine() gives no record without a date and a close, so a definition lacking either could
    // never yield data.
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

// Accepts three parts divided by "-", "/" or ".", or 6 or 8 digits without a separator. Text that
// does not fit gives an invalid QDate.
QDate ImportDefinition::parseDate(Field form, QStringView text)
{
    QStringView a, b, c;
    const auto sep = std::find_if(text.cbegin(), text.cend(),
        [](QChar ch) { return ch == QLatin1Char('-') || ch == QLatin1Char('/') || ch == QLatin1Char('.'); });
    if (sep != text.cend()) {
        const QChar s = *sep;
        const int first = text.indexOf(s);
        const int second = text.indexOf(s, first + 1);
        // The first separator found must occur exactly twice, so "2024-01/15" and "2024-01" are
        // both refused.
        if (second < 0 || text.indexOf(s, second + 1) >= 0)
            return {};
        a = text.left(first);
        b = text.mid(first + 1, second - first - 1);
        c = text.mid(second + 1);
    } else if (text.size() == 8 || text.size() == 6) {
        // "20240115" has 4 year digits and "240115" has 2; month and day take two digits each.
        const int y = text.size() - 4; // digits of the year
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

    int year, month, day;
    switch (form) {
    case Field::DateYMD:
        year = fullYear(a), month = toNumber(b), day = toNumber(c);
        break;
    case Field::DateDMY:
        day = toNumber(a), month = toNumber(b), year = fullYear(c);
        break;
    case Field::DateMDY:
        month = toNumber(a), day = toNumber(b), year = fullYear(c);
        break;
    default:
        return {};
    }
    // toNumber() would read "001" as 1, so the width of day and month is checked here: "2024-1-5"
    // passes, "2024-001-05" does not. fullYear() has already checked the year's width.
    if (year < 0 || month < 0 || day < 0 || b.size() > 2 || (form == Field::DateYMD ? c : a).size() > 2)
        return {};
    return QDate(year, month, day); // invalid for month 13, 31 April ...
}

QTime ImportDefinition::parseTime(QStringView text)
{
    // Seconds start at 0 because they may be left out; hour and minute must be found.
    int h = -1, m = -1, s = 0;
    if (text.contains(QLatin1Char(':'))) {
        const int first = text.indexOf(QLatin1Char(':'));
        const int second = text.indexOf(QLatin1Char(':'), first + 1);
        const QStringView hs = text.left(first);
        const QStringView ms = second < 0 ? text.mid(first + 1) : text.mid(first + 1, second - first - 1);
        // The hour may have one digit but the minutes need two: "9:05" passes, "9:5" does not.
        if (hs.size() > 2 || ms.size() != 2)
            return {};
        h = toNumber(hs);
        m = toNumber(ms);
        if (second >= 0) {
            const QStringView ss = text.mid(second + 1);
            if (ss.size() != 2)
                return {};
            s = toNumber(ss);
        }
    } else if (allDigits(text) && text.size() >= 3 && text.size() <= 6) {
        // HHMM or HHMMSS, with the leading zero of the hour possibly left out (915, 91500).
        const bool withSeconds = text.size() >= 5;
        // What remains before the minutes is the hour: "915" leaves 1 digit (9:15), "091500"
        // leaves 2 (09:15:00).
        const int hourDigits = text.size() - (withSeconds ? 4 : 2);
        h = toNumber(text.left(hourDigits));
        m = toNumber(text.mid(hourDigits, 2));
        if (withSeconds)
            s = toNumber(text.mid(hourDigits + 2, 2));
    } else {
        return {};
    }
    if (h < 0 || m < 0 || s < 0)
        return {};
    return QTime(h, m, s); // invalid for 25:00, 10:61 ...
}

// Gives no record for a blank line or one whose ticker, date, time or numbers cannot be used. Only
// the fields named in the definition are required or read.
std::optional<ImportDefinition::Record> ImportDefinition::parseLine(QStringView line) const
{
    // parseData() cuts at the LF, so the CR of a CR LF ending is still here and would stick to the
    // last part.
    while (!line.isEmpty() && (line.back() == QLatin1Char('\r') || line.back() == QLatin1Char('\n')))
        line.chop(1);
    if (line.trimmed().isEmpty())
        return std::nullopt;

    QVector<QStringView> parts;
    parts.reserve(m_fields.size());
    int from = 0;
    // Stops once each field has its part, so further columns are ignored. Two separators in a row
    // give an empty part, which keeps the later columns in place.
    while (parts.size() < m_fields.size()) {
        const int at = line.indexOf(m_separator, from);
        parts << line.mid(from, at < 0 ? -1 : at - from).trimmed();
        if (at < 0)
            break;
        from = at + 1;
    }

    Record r;
    std::optional<double> open, high, low, close;
    bool haveDate = false;
    for (int i = 0; i < m_fields.size(); ++i) {
        const Field f = m_fields[i];
        // A line with too few columns is read as if the missing ones were empty: that drops it for
        // a ticker, date, time or close, but not for the other prices.
        const bool present = i < parts.size();
        const QStringView v = present ? parts[i] : QStringView();
        switch (f) {
        case Field::Ticker:
            if (v.isEmpty())
                return std::nullopt;
            // The parts only point into the caller's text; the record needs its own copy to
            // outlast it.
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
            // A number that is present but unreadable drops the whole line, while an empty one is
            // settled below or becomes 0 for volume and open interest.
            if (n && std::isnan(*n))
                return std::nullopt;
            if (f == Field::Open)
                open = n;
            else if (f == Field::High)
                high = n;
            else if (f == Field::Low)
                low = n;
            else if (f == Field::Close)
                close = n;
            else if (f == Field::Volume)
                r.volume = n.value_or(0);
            else
                r.openInt = n.value_or(0);
            break;
        }
        // These columns hold their place in the line, but their text is not used.
        case Field::FullName:
        case Field::Skip:
            break;
        }
    }
    if (!haveDate || !close)
        return std::nullopt;
    // Close is set first because it fills in for missing prices: with open and low empty, high 12
    // and close 10, the record gets open 10, high 12, low 10.
    r.close = *close;
    r.open = open.value_or(r.close);
    r.high = high.value_or(r.close);
    r.low = low.value_or(r.close);
    return r;
}

QVector<ImportDefinition::Record> ImportDefinition::parseData(const QByteArray& data) const
{
    QVector<Record> records;
    const QString text = QString::fromUtf8(data);
    // The view and the lines cut from it refer to text, which therefore has to live until the loop
    // is done.
    const QStringView view(text);
    int lineNo = 0;
    int from = 0;
    while (from < view.size()) {
        int at = view.indexOf(QLatin1Char('\n'), from);
        // The last line may lack its LF; it then runs to the end of the text, and from moves past
        // the end to finish the loop.
        if (at < 0)
            at = view.size();
        const QStringView line = view.mid(from, at - from);
        from = at + 1;
        // Blank and unreadable lines count towards the skipped ones too, since the counter rises
        // before the line is parsed.
        if (lineNo++ < m_skipLines)
            continue;
        if (auto r = parseLine(line))
            records << std::move(*r);
    }
    return records;
}
