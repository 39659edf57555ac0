/*
 * Feeds raw answer bodies to QuoteText::parse() and checks the hash it returns, which is keyed by
 * symbol. parse_data() supplies the rows and parse() runs once for each, comparing the number of
 * entries first, then whether the row's symbol is among them, and its two texts only when it
 * should be. Together the rows fix what counts as a record: a line closed by LF, with at least six
 * fields and without "Failed" in it.
 */
#include "mainwindow/quotetext.h"

#include <QtTest>

class TestQuoteText : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void TestQuoteText::parse_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("ltp");
    QTest::addColumn<QString>("ltq");
    QTest::addColumn<int>("entries");

    const auto row = [](const char* name, const QByteArray& answer, const QString& symbol, bool present,
                         const QString& ltp, const QString& ltq, int entries) {
        QTest::newRow(name) << answer << symbol << present << ltp << ltq << entries;
    };
    // Takes the length from the array type, because a plain conversion from a C string would stop
    // at the first NUL. The 1 taken off is the literal's terminator.
    const auto bytes = [](const auto& literal) { return QByteArray(literal, int(sizeof(literal)) - 1); };

    row("record", "NFO,NIFTY-I,20261218,11:45:03,24510.25,75,24510.00,24510.50\n", "NIFTY-I", true, "24510.25", "75", 1);
    row("exactly six fields", "NSE,ACC-I,20261218,11:45:03,2100.5,10\n", "ACC-I", true, "2100.5", "10", 1);
    row("empty fields kept as empty texts", ",ACC-I,,,,\n", "ACC-I", true, "", "", 1);
    row("last line without LF ignored", "NSE,ACC-I,d,t,1,2\nNSE,SBIN-I,d,t,3,4", "SBIN-I", false, "", "", 1);
    row("no LF at all", "NSE,ACC-I,d,t,1,2", "ACC-I", false, "", "", 0);
    row("empty body", QByteArray(), "ACC-I", false, "", "", 0);
    row("only LFs", "\n\n\n", "", false, "", "", 0);
    row("Failed anywhere skips the line", "NSE,ACC-I,d,t,1,2Failed\nFailed,SBIN-I\nNSE,TCS-I,d,t,5,6\n", "ACC-I",
        false, "", "", 1);
    row("lower-case failed is a record", "failed,ACC-I,d,t,1,2\n", "ACC-I", true, "1", "2", 1);
    row("five fields skipped", "NSE,ACC-I,d,t,1\nNSE,TCS-I,d,t,5,6\n", "ACC-I", false, "", "", 1);
    row("first record of a symbol wins", "NSE,ACC-I,d,t,1,2\nNSE,ACC-I,d,t,9,9\n", "ACC-I", true, "1", "2", 1);
    row("symbols are case-sensitive", "NSE,nifty-i,d,t,1,2\n", "NIFTY-I", false, "", "", 1);
    row("CR LF: no CR in the quantity", "NSE,ACC-I,d,t,1.5,12\r\nNSE,TCS-I,d,t,5,6\r\n", "ACC-I", true, "1.5", "12",
        2);
    // The cut falls inside the second line, which then has no LF and is dropped, and the SBIN-I
    // line is never reached. Only ACC-I is left.
    row("text ends at the first NUL", bytes("NSE,ACC-I,d,t,1,2\nNSE,TC\0S-I,d,t,5,6\nNSE,SBIN-I,d,t,7,8\n"), "SBIN-I",
        false, "", "", 1);
    row("NUL at the start", bytes("\0NSE,ACC-I,d,t,1,2\n"), "ACC-I", false, "", "", 0);
    row("bytes above 127 read as single bytes", "NSE,\xC4\x80-I,d,t,1,2\n", QString::fromLatin1("\xC4\x80-I"), true,
        "1", "2", 1);

    // Five commas make six fields, so the long line is a record too, stored under an empty symbol.
    // With ACC-I that gives 2 entries.
    QByteArray huge(1 << 20, 'x');
    huge += ",,,,,\nNSE,ACC-I,d,t,1,2\n";
    row("megabyte line", huge, "ACC-I", true, "1", "2", 2);
    QByteArray hugeNoComma(1 << 20, 'y');
    hugeNoComma += "\nNSE,ACC-I,d,t,1,2\n";
    row("megabyte line without fields", hugeNoComma, "ACC-I", true, "1", "2", 1);
}

void TestQuoteText::parse()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, symbol);
    QFETCH(bool, present);
    QFETCH(QString, ltp);
    QFETCH(QString, ltq);
    QFETCH(int, entries);

    const QHash<QString, QuoteText::Entry> parsed = QuoteText::parse(answer);
    QCOMPARE(parsed.size(), entries);
    QCOMPARE(parsed.contains(symbol), present);
    // In rows with present false the ltp and ltq columns are only fillers.
    if (present) {
        QCOMPARE(parsed.value(symbol).ltp, ltp);
        QCOMPARE(parsed.value(symbol).ltq, ltq);
    }
}

QTEST_GUILESS_MAIN(TestQuoteText)
#include "tst_quotetext.moc"
