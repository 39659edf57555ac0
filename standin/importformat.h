#pragma once

#include "platform/brokerautomation.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringView>
#include <QTime>
#include <QVector>

#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

// The six values of a quote as an import line brings them and a bar holds them.
struct QuoteValues {
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    double volume = 0;
    double openInt = 0;
};

// Whether two texts are equal, the short ones (dates, times, tickers) compared a word at a time.
inline bool sameText(std::string_view a, std::string_view b)
{
    const size_t n = a.size();
    if (n != b.size())
        return false;
    if (n < 8 || n > 16)
        return a == b;
    quint64 a0, a1, b0, b1; // the first eight bytes and the last eight, which may overlap
    std::memcpy(&a0, a.data(), 8);
    std::memcpy(&b0, b.data(), 8);
    std::memcpy(&a1, a.data() + n - 8, 8);
    std::memcpy(&b1, b.data() + n - 8, 8);
    return a0 == b0 && a1 == b1;
}

// AmiBroker's ASCII import definition ("format file"): the commands that say how the lines of a data file map
// to quotes. Lines starting with "$" are commands, lines starting with "*", ";" or "#" are comments.
//
//   $FORMAT Ticker, Date_YMD, Time, Close, Volume   fields of a line, in order (names in any letter case)
//   $SEPARATOR ,                                    field separator ("\t" for a tab); a comma when not given
//   $SKIPLINES 1                                    data lines to skip at the start of the file
//   $AUTOADD 1                                      add symbols that the database does not hold yet
//   $CONT 1, $GROUP 255, $DEBUG 1                   flags for auto-added symbols and logging
//
// Both the stand-in broker and the real AmiBroker read the installed definitions, so only the documented
// syntax is accepted.
class ImportDefinition {
public:
    enum class Field {
        Ticker,
        FullName,
        DateYMD,
        DateDMY,
        DateMDY,
        Time,
        Open,
        High,
        Low,
        Close,
        Volume,
        OpenInt,
        Skip
    };

    struct Record {
        QString ticker;
        QDate date;
        QTime time; // null when the definition has no Time field
        QuoteValues values;
    };

    // Reads a definition. Empty with a reason in *error when a command is malformed, a field name unknown, or
    // the fields lack a ticker, a date or a close.
    static std::optional<ImportDefinition> parse(const QByteArray& text, QString* error = nullptr);
    static std::optional<ImportDefinition> fromFile(const QString& path, QString* error = nullptr);

    // One data line as a quote, or nothing when the line does not parse (too few fields, a bad date, time or
    // number, an empty ticker). A missing or empty Open, High or Low takes the close, as AmiBroker does;
    // a missing Volume or OpenInt is 0.
    std::optional<Record> parseLine(QStringView line) const;

    // Every record of a data file in file order, after the skipped lines; lines that do not parse are left out.
    QVector<Record> parseData(const QByteArray& data) const;

    // A record as readData() hands it over: the ticker's UTF-8 bytes point into the data (or into a buffer that
    // lives for the call), the date and time as numbers. Valid only during the call.
    struct Quote {
        std::string_view ticker;
        int year = 0;
        int month = 0;
        int day = 0;
        bool hasTime = false;
        int hour = 0;
        int minute = 0;
        int second = 0;
        QuoteValues values;
    };

    // The same records as parseData(), handed to `sink` one by one. Lines of ASCII bytes are read in place,
    // without building a string; any other line goes through parseLine(), so both read alike.
    void readData(const QByteArray& data, const std::function<void(const Quote&)>& sink) const;
    // The same records of lines already split (ImportLine, offsets into data): a line's fields are taken where its
    // commas are, without splitting it again. A line that was not split, whose fields the definition reads past its
    // first commas, or that holds other bytes than ASCII, is read as readData() reads it. The records are handed
    // over in file order, a few hundred at a time, so that a large answer costs few calls of the sink.
    using QuoteBatch = std::function<void(const Quote* quotes, size_t count)>;
    void readLines(const QByteArray& data, const std::vector<ImportLine>& lines, const QuoteBatch& sink) const;

    const QVector<Field>& fields() const { return m_fields; }
    QChar separator() const { return m_separator; }
    int skipLines() const { return m_skipLines; }
    bool autoAdd() const { return m_autoAdd; }
    bool continuous() const { return m_continuous; }
    int group() const { return m_group; }
    bool debug() const { return m_debug; }
    bool hasTime() const { return m_fields.contains(Field::Time); }

    // Date and time fields in every form the definitions accept; exposed for the tests.
    static QDate parseDate(Field form, QStringView text);
    static QTime parseTime(QStringView text);

private:
    bool parseAscii(const char* begin, const char* end, Quote& quote) const;
    // One line of data (without its LF) handed to sink when it parses.
    void readOne(const char* begin, const char* end, Quote& quote, const std::function<void(const Quote&)>& sink) const;
    struct FieldMemo; // the last date and time texts read and what they gave
    template <typename NextField>
    bool parseFields(const char* begin, const char* end, NextField&& field, Quote& q, FieldMemo* memo = nullptr) const;

    QVector<Field> m_fields;
    QChar m_separator = QLatin1Char(',');
    int m_skipLines = 0;
    bool m_autoAdd = false;
    bool m_continuous = false;
    int m_group = 0;
    bool m_debug = false;
};
