// The quote-line reader's two rules.
#include "feed/quotelines.h"

#include <QtTest>

class TestQuoteLines : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void watchedNames();
};

void TestQuoteLines::parse_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("ltp");
    QTest::addColumn<QString>("ltq");

    const auto row
        = [](const char* name, const QByteArray& answer, const QString& symbol, bool present, const QString& ltp,
              const QString& ltq) { QTest::newRow(name) << answer << symbol << present << ltp << ltq; };
    const auto bytes = [](const auto& literal) { return QByteArray(literal, int(sizeof(literal)) - 1); };

    row("record", "NFO,NIFTY-I,20261218,11:45:03,24510.25,75,24510.00,24510.50\n", "NIFTY-I", true, "24510.25", "75");
    row("exactly six fields", "NSE,ACC-I,20261218,11:45:03,2100.5,10\n", "ACC-I", true, "2100.5", "10");
    row("empty fields kept as empty texts", ",ACC-I,,,,\n", "ACC-I", true, "", "");
    row("last line without LF ignored", "NSE,ACC-I,d,t,1,2\nNSE,SBIN-I,d,t,3,4", "SBIN-I", false, "", "");
    row("no LF at all", "NSE,ACC-I,d,t,1,2", "ACC-I", false, "", "");
    row("empty body", QByteArray(), "ACC-I", false, "", "");
    row("only LFs", "\n\n\n", "", false, "", "");
    row("Failed anywhere skips the line", "NSE,ACC-I,d,t,1,2Failed\nFailed,SBIN-I\nNSE,TCS-I,d,t,5,6\n", "ACC-I", false,
        "", "");
    row("lower-case failed is a record", "failed,ACC-I,d,t,1,2\n", "ACC-I", true, "1", "2");
    row("five fields skipped", "NSE,ACC-I,d,t,1\nNSE,TCS-I,d,t,5,6\n", "ACC-I", false, "", "");
    row("answer out of the watch list's order", "NSE,ACC-I,d,t,1,2\nNSE,TCS-I,d,t,5,6\nNSE,ACC-I,d,t,9,9\n", "ACC-I",
        true, "1", "2");
    row("CR inside the symbol: imported, not shown", "NSE,AC\rC-I,d,t,1,2\nNSE,TCS-I,d,t,5,6\n", "ACC-I", false, "",
        "");
    row("first record of a symbol wins", "NSE,ACC-I,d,t,1,2\nNSE,ACC-I,d,t,9,9\n", "ACC-I", true, "1", "2");
    row("symbols are case-sensitive", "NSE,nifty-i,d,t,1,2\n", "NIFTY-I", false, "", "");
    row("CR LF: no CR in the quantity", "NSE,ACC-I,d,t,1.5,12\r\nNSE,TCS-I,d,t,5,6\r\n", "ACC-I", true, "1.5", "12");
    row("text ends at the first NUL", bytes("NSE,ACC-I,d,t,1,2\nNSE,TC\0S-I,d,t,5,6\nNSE,SBIN-I,d,t,7,8\n"), "SBIN-I",
        false, "", "");
    row("NUL at the start", bytes("\0NSE,ACC-I,d,t,1,2\n"), "ACC-I", false, "", "");
    row("bytes above 127 read as single bytes", "NSE,\xC4\x80-I,d,t,1,2\n", QString::fromLatin1("\xC4\x80-I"), true,
        "1", "2");

    QByteArray huge(1 << 20, 'x');
    huge += ",,,,,\nNSE,ACC-I,d,t,1,2\n";
    row("megabyte line", huge, "ACC-I", true, "1", "2");
    QByteArray hugeNoComma(1 << 20, 'y');
    hugeNoComma += "\nNSE,ACC-I,d,t,1,2\n";
    row("megabyte line without fields", hugeNoComma, "ACC-I", true, "1", "2");
}

void TestQuoteLines::parse()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, symbol);
    QFETCH(bool, present);
    QFETCH(QString, ltp);
    QFETCH(QString, ltq);

    // TCS-I is watched as well, so the answers are read for more than one name at a time.
    const QuoteLines::Watched watched(QStringList { QStringLiteral("TCS-I"), symbol });
    const std::vector<QuoteLines::Entry> entries = QuoteLines::tableEntries(answer, watched);
    QCOMPARE(int(entries.size()), watched.nameCount());
    const QuoteLines::Entry& entry = entries.at(size_t(watched.idOfPosition(1)));
    QCOMPARE(entry.found, present);
    if (present) {
        QCOMPARE(QString(entry.ltp), ltp);
        QCOMPARE(QString(entry.ltq), ltq);
    }

    // The one pass that serves both rules reads as each rule does on its own.
    const QuoteLines::Reading reading = QuoteLines::read(answer, watched);
    QCOMPARE(reading.importLines, QuoteLines::importLines(answer, watched));
    const QuoteLines::Entry& once = reading.entries.at(size_t(watched.idOfPosition(1)));
    QCOMPARE(once.found, present);
    QCOMPARE(QString(once.ltp), QString(entry.ltp));
    QCOMPARE(QString(once.ltq), QString(entry.ltq));
}

void TestQuoteLines::watchedNames()
{
    const QString wide = QStringLiteral("NIFTY") + QChar(0x20b9); // no single-byte answer holds this name
    const QuoteLines::Watched watched(QStringList { "A-I", "B-I", "A-I", wide, "?" });
    QCOMPARE(watched.nameCount(), 3);
    QCOMPARE(watched.idOfPosition(0), watched.idOfPosition(2)); // one name, one entry, two rows
    QVERIFY(watched.idOfPosition(0) != watched.idOfPosition(1));
    QCOMPARE(watched.idOfPosition(3), -1);

    const QByteArray answer = "N,A-I,d,t,1,2\nN,NIFTY?,d,t,3,4\nN,?,d,t,5,6\n";
    const std::vector<QuoteLines::Entry> entries = QuoteLines::tableEntries(answer, watched);
    QCOMPARE(QString(entries.at(size_t(watched.idOfPosition(0))).ltp), QStringLiteral("1"));
    QVERIFY(!entries.at(size_t(watched.idOfPosition(1))).found);
    QCOMPARE(QString(entries.at(size_t(watched.idOfPosition(4))).ltq), QStringLiteral("6"));

    const QuoteLines::Watched none(QStringList {});
    QVERIFY(QuoteLines::tableEntries(answer, none).empty());
}

QTEST_GUILESS_MAIN(TestQuoteLines)
#include "tst_quotelines.moc"
