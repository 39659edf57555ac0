// The stand-in's reader of import definitions and lines.
#include "standin/importformat.h"
#include "support/testenvironment.h"

#include <QFile>
#include <QtTest>

using Field = ImportDefinition::Field;
// QTest::addColumn and QFETCH pass values through QVariant, which needs both types declared as
// metatypes. The macro has to stand at namespace scope, ahead of the first column that uses the
// type.
Q_DECLARE_METATYPE(QVector<ImportDefinition::Field>)
Q_DECLARE_METATYPE(ImportDefinition::Field)

namespace {

// For tests that need a working definition and do not test the parsing itself. A text that fails
// to parse ends the whole test program through qFatal, so the empty optional is not dereferenced.
// The test slot of the same name hides this function inside the class, hence the calls as
// ::definition.
ImportDefinition definition(const QByteArray& text)
{
    QString error;
    const std::optional<ImportDefinition> def = ImportDefinition::parse(text, &error);
    if (!def)
        qFatal("definition does not parse: %s", qPrintable(error));
    return *def;
}

// Fifteen significant digits bring a decimal number back without binary noise, and 'g' drops
// trailing zeros: 2450.10 becomes "2450.1", and the expected strings are written that way.
QString number(double v) { return QString::number(v, 'g', 15); }

// "TICKER|yyyy-MM-dd|HH:mm:ss|open|high|low|close|volume|openint", or "-" for a line that does not parse.
QString describe(const std::optional<ImportDefinition::Record>& r)
{
    if (!r)
        return QStringLiteral("-");
    // A record without a time leaves its place empty, which shows as two bars in a row
    // ("2026-12-18||1"), while midnight would show as 00:00:00. The two cases therefore cannot
    // pass for each other.
    return QStringList { r->ticker, r->date.toString(Qt::ISODate),
        r->time.isValid() ? r->time.toString(QStringLiteral("HH:mm:ss")) : QString(), number(r->values.open),
        number(r->values.high), number(r->values.low), number(r->values.close), number(r->values.volume),
        number(r->values.openInt) }
        .join(QLatin1Char('|'));
}

} // namespace

// Qt Test runs each _data slot before the slot it is named after, then calls that slot once for
// every row. A new pair must keep this naming, or the rows are not found.
class TestImportFormat : public QObject {
    Q_OBJECT
private slots:
    void definition_data();
    void definition();
    void date_data();
    void date();
    void time_data();
    void time();
    void line_data();
    void line();
    void dataFileSkipsLinesAndBadRecords();
    void installedDefinitionsReadTheLineLayouts_data();
    void installedDefinitionsReadTheLineLayouts();
};

// Every row has to fill every column, so the rows for invalid texts carry an empty list, an empty
// separator, 0 and false. definition() returns before it reads those values.
void TestImportFormat::definition_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QVector<Field>>("fields");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<int>("skipLines");
    QTest::addColumn<bool>("autoAdd");

    const QVector<Field> tdc { Field::Ticker, Field::DateYMD, Field::Close };
    QTest::newRow("plain") << QByteArray("$FORMAT Ticker, Date_YMD, Close\n") << true << tdc << "," << 0 << false;
    QTest::newRow("names in any case, Name for Ticker")
        << QByteArray("$format NAME,date_dmy ,  TIME,open,High,LOW,cLoSe,volume,OpenInt,skip,FullName\n") << true
        << QVector<Field> { Field::Ticker, Field::DateDMY, Field::Time, Field::Open, Field::High, Field::Low,
               Field::Close, Field::Volume, Field::OpenInt, Field::Skip, Field::FullName }
        << "," << 0 << false;
    // The carriage returns must not stick to the values: "Close\r" would be an unknown field and
    // "1\r" no valid $AUTOADD.
    QTest::newRow("comments, blank lines and CR LF")
        << QByteArray("* star\r\n; semicolon\r\n# hash\r\n\r\n   \r\n$FORMAT Ticker,Date_MDY,Close\r\n$AUTOADD 1\r\n")
        << true << QVector<Field> { Field::Ticker, Field::DateMDY, Field::Close } << "," << 0 << true;
    // $CONT, $GROUP, $DEBUG and $TICKMODE only have to be accepted here; the columns check the
    // fields, separator, skipped lines and autoAdd alone.
    QTest::newRow("all commands") << QByteArray("$FORMAT Ticker,Date_YMD,Close\n$SEPARATOR ;\n$SKIPLINES 2\n"
                                                "$AUTOADD 1\n$CONT 1\n$GROUP 255\n$DEBUG 1\n$TICKMODE 0\n")
                                  << true << tdc << ";" << 2 << true;
    // The doubled backslash puts two characters into the text, a backslash and a t. The expected
    // separator is one real tab.
    QTest::newRow("tab separator written \\t")
        << QByteArray("$FORMAT Ticker,Date_YMD,Close\n$SEPARATOR \\t\n") << true << tdc << "\t" << 0 << false;
    // Two blanks follow the command: the first ends its name, the second is the value. Trimming
    // the line before taking the value would lose the separator.
    QTest::newRow("blank as separator") << QByteArray("$FORMAT Ticker,Date_YMD,Close\n$SEPARATOR  \n") << true << tdc
                                        << " " << 0 << false;
    // The later list replaces the earlier one whole, so Open from the first must not survive in
    // the result.
    QTest::newRow("last $FORMAT counts") << QByteArray(
        "$FORMAT Ticker,Date_YMD,Open,Close\n$FORMAT Ticker,Date_YMD,Close\n")
                                         << true << tdc << "," << 0 << false;

    const QVector<Field> none;
    QTest::newRow("no $FORMAT") << QByteArray("$SEPARATOR ,\n") << false << none << "" << 0 << false;
    QTest::newRow("empty text") << QByteArray() << false << none << "" << 0 << false;
    QTest::newRow("unknown field") << QByteArray("$FORMAT Ticker,Date_YMD,Price\n") << false << none << "" << 0
                                   << false;
    QTest::newRow("no ticker") << QByteArray("$FORMAT Date_YMD,Close\n") << false << none << "" << 0 << false;
    QTest::newRow("no date") << QByteArray("$FORMAT Ticker,Time,Close\n") << false << none << "" << 0 << false;
    QTest::newRow("no close") << QByteArray("$FORMAT Ticker,Date_YMD,Open\n") << false << none << "" << 0 << false;
    // One stray line refuses the whole definition, even with a complete $FORMAT before it.
    QTest::newRow("line that is no command")
        << QByteArray("$FORMAT Ticker,Date_YMD,Close\nFORMAT x\n") << false << none << "" << 0 << false;
    QTest::newRow("bad $SKIPLINES") << QByteArray("$FORMAT Ticker,Date_YMD,Close\n$SKIPLINES two\n") << false << none
                                    << "" << 0 << false;
    // A number other than the accepted 1 is an error here and must not simply count as true.
    QTest::newRow("bad $AUTOADD") << QByteArray("$FORMAT Ticker,Date_YMD,Close\n$AUTOADD 2\n") << false << none << ""
                                  << 0 << false;
    // The literal is split because a hex escape takes every hex digit after it, so the E of ELF
    // would join \x7f. The length of 10 keeps the three NULs at the end, where a plain C string
    // would stop at the first.
    QTest::newRow("binary junk") << QByteArray("\x7f"
                                               "ELF\x02\x01\x01\0\0\0",
        10) << false << none << ""
                                 << 0 << false;
}

// Success and failure are both checked: an invalid text must give no definition and a message in
// error, a valid one must match all four properties.
void TestImportFormat::definition()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QString error;
    const std::optional<ImportDefinition> def = ImportDefinition::parse(text, &error);
    QCOMPARE(def.has_value(), valid);
    if (!valid) {
        QVERIFY(!error.isEmpty());
        return;
    }
    QFETCH(QVector<Field>, fields);
    QFETCH(QString, separator);
    QFETCH(int, skipLines);
    QFETCH(bool, autoAdd);
    QCOMPARE(def->fields(), fields);
    QCOMPARE(QString(def->separator()), separator);
    QCOMPARE(def->skipLines(), skipLines);
    QCOMPARE(def->autoAdd(), autoAdd);
}

void TestImportFormat::date_data()
{
    QTest::addColumn<Field>("form");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected"); // null: does not parse

    // Day 18 cannot be a month, so a reader that swaps day and month fails these rows instead of
    // passing by chance.
    const QDate d(2026, 12, 18);
    QTest::newRow("ymd digits") << Field::DateYMD << "20261218" << d;
    QTest::newRow("ymd dashes") << Field::DateYMD << "2026-12-18" << d;
    QTest::newRow("ymd slashes, no leading zeros") << Field::DateYMD << "2026/1/5" << QDate(2026, 1, 5);
    // Six digits are read with a two-digit year, so 26 becomes 2026, while 99 in the next row
    // becomes 1999. Where the century turns between those two is not fixed by these rows.
    QTest::newRow("ymd two-digit year") << Field::DateYMD << "261218" << d;
    QTest::newRow("ymd two-digit year 1990s") << Field::DateYMD << "99-12-18" << QDate(1999, 12, 18);
    QTest::newRow("dmy digits") << Field::DateDMY << "18122026" << d;
    QTest::newRow("dmy dots") << Field::DateDMY << "18.12.2026" << d;
    QTest::newRow("dmy short year") << Field::DateDMY << "18/12/26" << d;
    QTest::newRow("mdy digits") << Field::DateMDY << "12182026" << d;
    QTest::newRow("mdy slashes") << Field::DateMDY << "12/18/2026" << d;
    QTest::newRow("leap day") << Field::DateYMD << "20240229" << QDate(2024, 2, 29);

    QTest::newRow("month 13") << Field::DateYMD << "20261318" << QDate();
    QTest::newRow("30 February") << Field::DateYMD << "20260230" << QDate();
    // Read as year, month, day this is 1812, month 20, day 26, so the range check on the month
    // refuses it.
    QTest::newRow("dmy read as ymd") << Field::DateYMD << "18122026" << QDate();
    QTest::newRow("two parts") << Field::DateYMD << "2026-12" << QDate();
    QTest::newRow("four parts") << Field::DateYMD << "2026-12-18-1" << QDate();
    QTest::newRow("mixed separators") << Field::DateYMD << "2026-12/18" << QDate();
    QTest::newRow("seven digits") << Field::DateYMD << "2026121" << QDate();
    QTest::newRow("three-digit year") << Field::DateYMD << "202-12-18" << QDate();
    QTest::newRow("letters") << Field::DateYMD << "2026121a" << QDate();
    // Qt's toInt would take "+1" as 1, so a part has to be checked for digits and not only
    // converted.
    QTest::newRow("sign") << Field::DateYMD << "2026-+1-18" << QDate();
    QTest::newRow("empty") << Field::DateYMD << "" << QDate();
}

// A null expected date equals the null date returned for a text that does not parse, so good and
// bad rows share one comparison.
void TestImportFormat::date()
{
    QFETCH(Field, form);
    QFETCH(QString, text);
    QFETCH(QDate, expected);
    QCOMPARE(ImportDefinition::parseDate(form, text), expected);
}

void TestImportFormat::time_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QTime>("expected"); // null: does not parse

    QTest::newRow("HH:MM:SS") << "11:45:03" << QTime(11, 45, 3);
    QTest::newRow("HH:MM") << "11:45" << QTime(11, 45);
    QTest::newRow("H:MM:SS") << "9:15:00" << QTime(9, 15);
    QTest::newRow("HHMM") << "1145" << QTime(11, 45);
    QTest::newRow("HHMMSS") << "114503" << QTime(11, 45, 3);
    // An odd number of digits means an hour of one digit: 915 is 9:15, and 91501 in the next row
    // is 9:15:01.
    QTest::newRow("HMM") << "915" << QTime(9, 15);
    QTest::newRow("HMMSS") << "91501" << QTime(9, 15, 1);
    // QTime(0, 0) is a valid time and differs from the null QTime(), so midnight cannot be
    // mistaken for a failed parse.
    QTest::newRow("midnight") << "000000" << QTime(0, 0);
    QTest::newRow("last second") << "23:59:59" << QTime(23, 59, 59);

    QTest::newRow("hour 24") << "24:00:00" << QTime();
    QTest::newRow("minute 60") << "1160" << QTime();
    // Between colons only the hour may have one digit, as in 9:15:00 above; minutes and seconds
    // need two.
    QTest::newRow("one-digit minute") << "11:4" << QTime();
    QTest::newRow("one-digit second") << "11:45:3" << QTime();
    QTest::newRow("four parts") << "11:45:03:00" << QTime();
    QTest::newRow("seven digits") << "1145030" << QTime();
    QTest::newRow("two digits") << "11" << QTime();
    QTest::newRow("letters") << "11:4a" << QTime();
    QTest::newRow("empty") << "" << QTime();
}

void TestImportFormat::time()
{
    QFETCH(QString, text);
    QFETCH(QTime, expected);
    QCOMPARE(ImportDefinition::parseTime(text), expected);
}

// Expected values are in the form describe() gives, and each row is tried through both parseLine
// and parseData by line().
void TestImportFormat::line_data()
{
    QTest::addColumn<QByteArray>("def");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    // The fields stand in the order describe() prints them, so a full line and its expected text
    // can be compared by eye.
    const QByteArray bars("$FORMAT Ticker,Date_YMD,Time,Open,High,Low,Close,Volume,OpenInt\n");
    QTest::newRow("full bar") << bars << "RELIANCE,20261217,09:15:00,2450.10,2452.00,2449.50,2451.75,18250,7"
                              << "RELIANCE|2026-12-17|09:15:00|2450.1|2452|2449.5|2451.75|18250|7";
    QTest::newRow("blanks around fields, CR at end") << bars << " A , 20261217 , 0915 , 1 , 2 , 0.5 , 1.5 , 10 , 0 \r"
                                                     << "A|2026-12-17|09:15:00|1|2|0.5|1.5|10|0";
    // The three prices are empty but their separators are there, so the close is still found as
    // the seventh field, and its 5.5 fills them.
    QTest::newRow("empty open, high and low take the close") << bars << "A,20261217,09:15:00,,,,5.5,10,0"
                                                             << "A|2026-12-17|09:15:00|5.5|5.5|5.5|5.5|10|0";
    QTest::newRow("missing volume and openint are 0") << bars << "A,20261217,09:15:00,1,2,0.5,1.5"
                                                      << "A|2026-12-17|09:15:00|1|2|0.5|1.5|0|0";
    QTest::newRow("negative and exponent numbers") << bars << "A,20261217,09:15:00,-1,2e1,-3.5,1E-1,0,0"
                                                   << "A|2026-12-17|09:15:00|-1|20|-3.5|0.1|0|0";
    QTest::newRow("plus sign, bare point, leading zeros") << bars << "A,20261217,09:15:00,+1,5.,.5,007.50,1e3,0"
                                                          << "A|2026-12-17|09:15:00|1|5|0.5|7.5|1000|0";
    // The fraction has 34 digits, more than a 64-bit integer can hold, so collecting the digits in
    // one would overflow. The comparison sees 15 significant digits, where the result is 0.1.
    QTest::newRow("long fraction rounds as the C locale does")
        << bars << "A,20261217,09:15:00,1,2,0.5,0.1000000000000000055511151231257827,10,0"
        << "A|2026-12-17|09:15:00|1|2|0.5|0.1|10|0";
    // The no-break space after the ticker has to be trimmed like a blank. In UTF-8 it is two
    // bytes, C2 A0, so a reader working on the bytes must recognise the pair and still keep the
    // letter before it.
    QTest::newRow("non-ASCII ticker") << bars << QStringLiteral("\u00c4B\u00a0,20261217,09:15:00,1,2,0.5,1.5,10,0")
                                      << QStringLiteral("\u00c4B|2026-12-17|09:15:00|1|2|0.5|1.5|10|0");
    QTest::newRow("lone minus") << bars << "A,20261217,09:15:00,1,2,0.5,-,10,0"
                                << "-";
    QTest::newRow("too few fields for the close") << bars << "A,20261217,09:15:00,1,2,0.5"
                                                  << "-";
    QTest::newRow("bad number") << bars << "A,20261217,09:15:00,1,2,0.5,1.5x,10,0"
                                << "-";
    QTest::newRow("not a number") << bars << "A,20261217,09:15:00,1,2,0.5,nan,10,0"
                                  << "-";
    // A volume that is absent counts as 0, but one that is present and unreadable refuses the
    // line.
    QTest::newRow("bad volume") << bars << "A,20261217,09:15:00,1,2,0.5,1.5,ten,0"
                                << "-";
    QTest::newRow("bad date") << bars << "A,2026-13-01,09:15:00,1,2,0.5,1.5,10,0"
                              << "-";
    QTest::newRow("bad time") << bars << "A,20261217,9h15,1,2,0.5,1.5,10,0"
                              << "-";
    QTest::newRow("empty ticker") << bars << ",20261217,09:15:00,1,2,0.5,1.5,10,0"
                                  << "-";
    QTest::newRow("empty line") << bars << ""
                                << "-";
    QTest::newRow("blank line") << bars << "  \r"
                                << "-";
    // The length of 36 carries the NUL into the string. The octal escape ends after three digits,
    // so the field is 1, NUL, 5; a reader that stops at the NUL would wrongly take it as 1.
    QTest::newRow("NUL in a number") << bars << QString::fromLatin1("A,20261217,09:15:00,1,2,0.5,1\0005,10,0", 36)
                                     << "-";

    const QByteArray closeOnly("$FORMAT Skip,Ticker,Date_YMD,Time,Close,Volume\n");
    // The line has two fields more than the format names. They are ignored, and 24510.25 serves as
    // all four prices.
    QTest::newRow("no open, high, low in the format: close stands in")
        << closeOnly << "NFO,NIFTY-I,20261218,11:45:03,24510.25,75,24510.00,24510.50"
        << "NIFTY-I|2026-12-18|11:45:03|24510.25|24510.25|24510.25|24510.25|75|0";
    QTest::newRow("Skip field may hold anything") << closeOnly << "x;y z,NIFTY-I,20261218,11:45:03,1,2"
                                                  << "NIFTY-I|2026-12-18|11:45:03|1|1|1|1|2|0";

    // Blanks inside a ticker stay, unlike those around it. The format has no Time, so that place
    // is empty in the expected text.
    QTest::newRow("tab separator") << QByteArray("$FORMAT Ticker,Date_DMY,Close\n$SEPARATOR \\t\n")
                                   << "A B\t18-12-2026\t3"
                                   << "A B|2026-12-18||3|3|3|3|0|0";
    // The ticker "A,B" is not what fails here: the close is the single field "3,5", and a comma is
    // no decimal point.
    QTest::newRow("a comma is data under a semicolon separator")
        << QByteArray("$FORMAT Ticker,Date_YMD,Close\n$SEPARATOR ;\n") << "A,B;20261218;3,5"
        << "-";
}

void TestImportFormat::line()
{
    QFETCH(QByteArray, def);
    QFETCH(QString, line);
    QFETCH(QString, expected);
    const ImportDefinition definition = ::definition(def);
    QCOMPARE(describe(definition.parseLine(line)), expected);
    // A data file is read in place, without strings; it must read the line alike.
    const QVector<ImportDefinition::Record> records = definition.parseData(line.toUtf8());
    // One line can give one record at most. None at all stands for the "-" that describe() gives
    // when parseLine returns nothing.
    QVERIFY(records.size() <= 1);
    QCOMPARE(records.isEmpty() ? QStringLiteral("-") : describe(records.first()), expected);
}

// The first two lines are dropped by count, whether or not they parse. After them, the empty line
// and the garbage are passed over without ending the reading, and the three good records keep the
// order of the data.
void TestImportFormat::dataFileSkipsLinesAndBadRecords()
{
    const ImportDefinition def = ::definition("$FORMAT Ticker,Date_YMD,Close\n$SKIPLINES 2\n");
    const QByteArray data = "Ticker,Date,Close\r\n"
                            "B,20260101,9\r\n" // second skipped line, although it parses
                            "A,20261218,1\r\n"
                            "\r\n"
                            "garbage\r\n"
                            "A,20261219,2\r\n"
                            "C,20261220,3"; // no final line feed: still a line for AmiBroker
    const QVector<ImportDefinition::Record> records = def.parseData(data);
    QStringList seen;
    for (const auto& r : records)
        seen << describe(r);
    QCOMPARE(
        seen, QStringList({ "A|2026-12-18||1|1|1|1|0|0", "A|2026-12-19||2|2|2|2|0|0", "C|2026-12-20||3|3|3|3|0|0" }));
}

// Ties the definitions that are installed to the lines they have to read, so a change to either
// side alone fails here.
void TestImportFormat::installedDefinitionsReadTheLineLayouts_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    // The examples of docs/line-layouts.md.
    QTest::newRow("live") << "dataFormatRT.dll"
                          << "NFO,NIFTY-I,20261218,11:45:03,24510.25,75,24510.00,24510.50"
                          << "NIFTY-I|2026-12-18|11:45:03|24510.25|24510.25|24510.25|24510.25|75|0";
    // Ends right after the volume and still gives a full record, so the two prices that follow it
    // in the row above are optional.
    QTest::newRow("live, no further fields") << "dataFormatRT.dll"
                                             << "MCX,GOLDM-I,20261218,09:00:01,71234,1"
                                             << "GOLDM-I|2026-12-18|09:00:01|71234|71234|71234|71234|1|0";
    // The notice has two fields, too few to reach a date or a close, so it must give no record and
    // store nothing under its symbol.
    QTest::newRow("live failure notice") << "dataFormatRT.dll"
                                         << "Failed,UNKNOWN-SYM"
                                         << "-";
    QTest::newRow("intraday") << "dataFormat.dll"
                              << "RELIANCE,20261217,09:15:00,2450.10,2452.00,2449.50,2451.75,18250,0"
                              << "RELIANCE|2026-12-17|09:15:00|2450.1|2452|2449.5|2451.75|18250|0";
    // No time in this layout: the open follows the date directly, and the record's time stays
    // invalid.
    QTest::newRow("end of day") << "dataFormatEod.dll"
                                << "RELIANCE,20261217,2431.00,2468.40,2425.15,2451.75,6120450,0"
                                << "RELIANCE|2026-12-17||2431|2468.4|2425.15|2451.75|6120450|0";
}

// Goes through fromFile, so a file that is absent or does not parse fails with the reader's own
// message.
void TestImportFormat::installedDefinitionsReadTheLineLayouts()
{
    QFETCH(QString, file);
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QString error;
    const auto def = ImportDefinition::fromFile(installedFilesSource() + QLatin1Char('/') + file, &error);
    QVERIFY2(def, qPrintable(error));
    QVERIFY(def->autoAdd()); // a fresh database holds no symbols yet
    // A count above 0 would silently lose the first quotes of every file read with the definition.
    QCOMPARE(def->skipLines(), 0);
    QCOMPARE(describe(def->parseLine(line)), expected);
}

// The tests need no window, so this main creates a QCoreApplication and runs without a display.
QTEST_GUILESS_MAIN(TestImportFormat)
#include "tst_importformat.moc"
