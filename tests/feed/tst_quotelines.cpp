// The quote-line reader's two rules.
#include "feed/quotelines.h"

#include <QtTest>

namespace {

// Whether a reading's import layout names each of its import lines in order, with the offsets of the first six
// commas of a split line (a line that held a CR is not split); empty when it does, else what is wrong.
QString layoutFault(const QuoteLines::Reading& reading)
{
    const QByteArray& bytes = reading.importLines;
    // Where the next line has to begin: 0 at first, then one past the LF of the line before, so
    // that neither a hole nor an overlap between lines goes unseen.
    int next = 0;
    for (const ImportLine& line : reading.importLayout) {
        // end must be the offset of the line's own LF, the first one from begin on.
        if (line.begin != next || line.end >= bytes.size() || bytes.indexOf('\n', line.begin) != line.end)
            return QStringLiteral("line at %1 is not the next line").arg(line.begin);
        next = line.end + 1;
        // A negative count marks a line that was not split; its commas hold nothing to compare.
        if (line.commaCount < 0)
            continue;
        int at = line.begin;
        // The loop goes on past commaCount, so a count that is too small is found as well as one
        // that is too large. For "N,A-I,1" at offset 0 the commas are 1 and 5, the end is 7 and
        // the count must be 2.
        for (int i = 0; i < ImportLine::maxCommas; ++i) {
            const int comma = bytes.indexOf(',', at);
            const bool expected = comma >= 0 && comma < line.end;
            if (expected != (i < line.commaCount) || (expected && line.commas[i] != comma))
                return QStringLiteral("comma %1 of the line at %2").arg(i).arg(line.begin);
            // Once the line has no more commas, the search goes on from its LF, so each further
            // comma found lies beyond the line and stays unexpected.
            at = expected ? comma + 1 : line.end;
        }
    }
    // A layout that stops early leaves next short of the size; with no lines at all both are 0,
    // which is right.
    return next == bytes.size() ? QString() : QStringLiteral("lines after the layout's last");
}

} // namespace

class TestQuoteLines : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void importRule_data();
    void importRule();
    void anywhereInTheAnswer();
    void watchedNames();
};

void TestQuoteLines::parse_data()
{
    // Each row asks for one symbol in the answer: its name is the second field of a line, ltp the
    // fifth and ltq the sixth.
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("ltp");
    QTest::addColumn<QString>("ltq");

    const auto row
        = [](const char* name, const QByteArray& answer, const QString& symbol, bool present, const QString& ltp,
              const QString& ltq) { QTest::newRow(name) << answer << symbol << present << ltp << ltq; };
    // The size is taken from the literal's array, less its closing zero, because a QByteArray made
    // from a plain char pointer would stop at the first NUL inside.
    const auto bytes = [](const auto& literal) { return QByteArray(literal, int(sizeof(literal)) - 1); };

    row("record", "NFO,NIFTY-I,20261218,11:45:03,24510.25,75,24510.00,24510.50\n", "NIFTY-I", true, "24510.25", "75");
    row("exactly six fields", "NSE,ACC-I,20261218,11:45:03,2100.5,10\n", "ACC-I", true, "2100.5", "10");
    // A record whose fields are empty is found with empty texts, which is not the same as a symbol
    // that is missing: present tells them apart.
    row("empty fields kept as empty texts", ",ACC-I,,,,\n", "ACC-I", true, "", "");
    // A line counts only once its LF has come, so an answer cut off in mid-line never gives a
    // half-read price.
    row("last line without LF ignored", "NSE,ACC-I,d,t,1,2\nNSE,SBIN-I,d,t,3,4", "SBIN-I", false, "", "");
    row("no LF at all", "NSE,ACC-I,d,t,1,2", "ACC-I", false, "", "");
    row("empty body", QByteArray(), "ACC-I", false, "", "");
    // Even an empty watched name is not found here, as an empty line has no second field.
    row("only LFs", "\n\n\n", "", false, "", "");
    row("Failed anywhere skips the line", "NSE,ACC-I,d,t,1,2Failed\nFailed,SBIN-I\nNSE,TCS-I,d,t,5,6\n", "ACC-I", false,
        "", "");
    row("lower-case failed is a record", "failed,ACC-I,d,t,1,2\n", "ACC-I", true, "1", "2");
    row("five fields skipped", "NSE,ACC-I,d,t,1\nNSE,TCS-I,d,t,5,6\n", "ACC-I", false, "", "");
    row("answer out of the watch list's order", "NSE,ACC-I,d,t,1,2\nNSE,TCS-I,d,t,5,6\nNSE,ACC-I,d,t,9,9\n", "ACC-I",
        true, "1", "2");
    // The table compares the name with the CR still in it, so ACC-I does not match; the import
    // rule drops each CR first and does take the line.
    row("CR inside the symbol: imported, not shown", "NSE,AC\rC-I,d,t,1,2\nNSE,TCS-I,d,t,5,6\n", "ACC-I", false, "",
        "");
    row("first record of a symbol wins", "NSE,ACC-I,d,t,1,2\nNSE,ACC-I,d,t,9,9\n", "ACC-I", true, "1", "2");
    row("symbols are case-sensitive", "NSE,nifty-i,d,t,1,2\n", "NIFTY-I", false, "", "");
    row("CR LF: no CR in the quantity", "NSE,ACC-I,d,t,1.5,12\r\nNSE,TCS-I,d,t,5,6\r\n", "ACC-I", true, "1.5", "12");
    // For the table the answer ends at the NUL, so the SBIN-I line behind it is not seen. The
    // import rule reads on past a NUL.
    row("text ends at the first NUL", bytes("NSE,ACC-I,d,t,1,2\nNSE,TC\0S-I,d,t,5,6\nNSE,SBIN-I,d,t,7,8\n"), "SBIN-I",
        false, "", "");
    row("NUL at the start", bytes("\0NSE,ACC-I,d,t,1,2\n"), "ACC-I", false, "", "");
    // The bytes C4 80 stand for two characters here, one for each byte; read as UTF-8 they would
    // be a single one, and the name would not match.
    row("bytes above 127 read as single bytes", "NSE,\xC4\x80-I,d,t,1,2\n", QString::fromLatin1("\xC4\x80-I"), true,
        "1", "2");

    row("Failed in the symbol", "NSE,ACCFailed-I,d,t,1,2\n", "ACCFailed-I", false, "", "");
    row("Failed split by a comma is no failure", "NSE,ACC-I,d,t,Fai,led\n", "ACC-I", true, "Fai", "led");
    // The table looks for Failed in the bytes as they came, so a CR inside the word hides it and
    // the text is shown. Under the import rule the same line is a failure.
    row("Failed split by a CR is shown", "NSE,ACC-I,d,t,1,Fai\rled\n", "ACC-I", true, "1", "Fai\rled");
    // An F may begin the word Failed, and here nothing follows it, once at a line's end and once
    // at the answer's.
    row("F at the answer's end", "NSE,ACC-I,d,t,1,F\nF", "ACC-I", true, "1", "F");
    row("one field", "ACC-I\nNSE,TCS-I,d,t,5,6\n", "ACC-I", false, "", "");
    // Only a CR right before the LF is dropped from the text; one between other bytes is part of
    // it.
    row("CR inside the last field kept", "NSE,ACC-I,d,t,1,2\r3\n", "ACC-I", true, "1", "2\r3");
    row("CR ending a later field", "NSE,ACC-I,d,t,1,2,3\r\n", "ACC-I", true, "1", "2");
    row("Failed after a NUL", bytes("NSE,ACC-I,d,t,1,2\n\0Failed\n"), "ACC-I", true, "1", "2");
    row("watched name after unwatched ones", "NSE,X,d,t,0,0\nNSE,Y,d,t,0,0\nNSE,ACC-I,d,t,1,2\n", "ACC-I", true, "1",
        "2");

    // The first field alone is 1,048,576 bytes. The line has its six fields but an empty name, and
    // the line after it must still be read.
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
    QCOMPARE(layoutFault(reading), QString());
    const QuoteLines::Entry& once = reading.entries.at(size_t(watched.idOfPosition(1)));
    QCOMPARE(once.found, present);
    QCOMPARE(QString(once.ltp), QString(entry.ltp));
    QCOMPARE(QString(once.ltq), QString(entry.ltq));

    // Read into what an earlier answer left, as the import worker does: nothing of that answer stays.
    const QByteArray earlier = "N,TCS-I,d,t,9,9\nN," + symbol.toLatin1() + ",d,t,8,8\n";
    QuoteLines::Reading kept = QuoteLines::read(earlier, watched);
    QuoteLines::read(answer, watched, kept);
    QCOMPARE(kept.importLines, reading.importLines);
    std::vector<QuoteLines::Entry> keptEntries = QuoteLines::tableEntries(earlier, watched);
    QuoteLines::tableEntries(answer, watched, keptEntries);
    for (const std::vector<QuoteLines::Entry>* reused : { &kept.entries, &keptEntries }) {
        QCOMPARE(reused->size(), entries.size());
        // Entries not found are compared as well: an old text behind a cleared found flag would
        // fail here.
        for (size_t id = 0; id < entries.size(); ++id) {
            QCOMPARE(reused->at(id).found, entries.at(id).found);
            QCOMPARE(QString(reused->at(id).ltp), QString(entries.at(id).ltp));
            QCOMPARE(QString(reused->at(id).ltq), QString(entries.at(id).ltq));
        }
    }
}

void TestQuoteLines::importRule_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("symbols");
    // What the import rule keeps are whole lines with their LF, less each CR, in the answer's
    // order and not in that of the watch list.
    QTest::addColumn<QByteArray>("imported");

    const QStringList ab { QStringLiteral("A-I"), QStringLiteral("B-I") };
    const auto bytes = [](const auto& literal) { return QByteArray(literal, int(sizeof(literal)) - 1); };
    QTest::newRow("watched lines, in answer order")
        << QByteArray("N,B-I,1\nN,C-I,2\nN,A-I,3\n") << ab << QByteArray("N,B-I,1\nN,A-I,3\n");
    // Two fields are enough here because the rule needs only the name; the table needs six to
    // reach price and quantity.
    QTest::newRow("two fields are enough") << QByteArray("N,A-I\n") << ab << QByteArray("N,A-I\n");
    QTest::newRow("one field is not") << QByteArray("A-I\n") << ab << QByteArray();
    // Unlike the table, which keeps a symbol's first record, the import takes each of its lines.
    QTest::newRow("every line of each name")
        << QByteArray("N,A-I,1\nN,A-I,2\n") << ab << QByteArray("N,A-I,1\nN,A-I,2\n");
    // The CRs go before the name is compared: "A\r-I" becomes the watched A-I, and the CR ahead of
    // the second line vanishes too.
    QTest::newRow("every CR dropped") << QByteArray("N,A\r-I,1\r\n\rN,B-I\n") << ab << QByteArray("N,A-I,1\nN,B-I\n");
    QTest::newRow("a CR line keeps its place")
        << QByteArray("N,A-I,1\nN,B-I,2\r\nN,A-I,3\n") << ab << QByteArray("N,A-I,1\nN,B-I,2\nN,A-I,3\n");
    QTest::newRow("Failed split by a CR is a failure") << QByteArray("N,A-I,d,t,1,Fai\rled\n") << ab << QByteArray();
    QTest::newRow("Failed in the symbol")
        << QByteArray("N,AFailed,1\n") << QStringList { QStringLiteral("AFailed") } << QByteArray();
    QTest::newRow("Failed in the first field") << QByteArray("Failed,A-I\nN,B-I,Failed\n") << ab << QByteArray();
    QTest::newRow("a NUL ends nothing here") << bytes("N,A-I,1\0x\nN,B-I,2\n") << ab << bytes("N,A-I,1\0x\nN,B-I,2\n");
    QTest::newRow("last line without LF") << QByteArray("N,A-I,1\nN,B-I,2") << ab << QByteArray("N,A-I,1\n");
    QTest::newRow("every line watched") << QByteArray("N,A-I,1\nN,B-I,2\n") << ab << QByteArray("N,A-I,1\nN,B-I,2\n");
    // The single byte C9 is the same letter in Latin-1, but only its UTF-8 form, C3 89, matches
    // the watched name. The table, in contrast, reads names as single bytes.
    QTest::newRow("names by their UTF-8 bytes")
        << QByteArray("N,\xC9-I,1\nN,\xC3\x89-I,2\nN,NIFTY\xE2\x82\xB9,3\n")
        << QStringList { QString::fromUtf8("\xC3\x89-I"), QString::fromUtf8("NIFTY\xE2\x82\xB9") }
        << QByteArray("N,\xC3\x89-I,2\nN,NIFTY\xE2\x82\xB9,3\n");
    QTest::newRow("empty watch list") << QByteArray("N,A-I,1\n") << QStringList() << QByteArray();
}

void TestQuoteLines::importRule()
{
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, symbols);
    QFETCH(QByteArray, imported);
    const QuoteLines::Watched watched(symbols);
    QCOMPARE(QuoteLines::importLines(answer, watched), imported);
    const QuoteLines::Reading reading = QuoteLines::read(answer, watched);
    QCOMPARE(reading.importLines, imported);
    QCOMPARE(layoutFault(reading), QString());
}

void TestQuoteLines::anywhereInTheAnswer()
{
    // The same lines read alike wherever they lie in the answer: each byte of them in turn comes first in the
    // reader's steps over the bytes (a long line and the marks straddle them).
    const QByteArray lines = "NSE,ACC-I,d,t,1.5,12\n"
                             "NSE,TCS-I,d,t,5,Failed\n"
                             "NSE,SBIN-I,d,t,7,8\r\n"
                             "NSE"
        + QByteArray(70, 'y')
        + ",INFY-I,d,t,9,F\n"
          "NSE,ACC-I,d,t,2,3\n";
    // The same lines as they must come out: the TCS-I line is gone because of its Failed, and the
    // SBIN-I line has lost its CR.
    const QByteArray imported = "NSE,ACC-I,d,t,1.5,12\n"
                                "NSE,SBIN-I,d,t,7,8\n"
                                "NSE"
        + QByteArray(70, 'y')
        + ",INFY-I,d,t,9,F\n"
          "NSE,ACC-I,d,t,2,3\n";
    const QStringList symbols { "ACC-I", "TCS-I", "SBIN-I", "INFY-I" };
    const QuoteLines::Watched watched(symbols);
    // A null text marks a symbol that must not be found; the loop below tests isNull(), so an
    // empty text would mean a record with an empty field.
    const QStringList ltps { "1.5", QString(), "7", "9" };
    const QStringList ltqs { "12", QString(), "8", "F" };
    // Each turn moves the lines one byte further on; at shift 0 only a lone LF stands before them.
    for (int shift = 0; shift < 130; ++shift) {
        // The x line has a single field and its own LF, so neither rule takes it. The last line
        // lacks its LF: were it read, TCS-I would be found and its line imported.
        const QByteArray answer = QByteArray(shift, 'x') + '\n' + lines + "NSE,TCS-I,d,t,1,2";
        QCOMPARE(QuoteLines::importLines(answer, watched), imported);
        const QuoteLines::Reading reading = QuoteLines::read(answer, watched);
        QCOMPARE(reading.importLines, imported);
        QCOMPARE(layoutFault(reading), QString());
        const std::vector<QuoteLines::Entry> entries = QuoteLines::tableEntries(answer, watched);
        for (int i = 0; i < symbols.size(); ++i) {
            for (const QuoteLines::Entry& entry :
                { entries.at(size_t(watched.idOfPosition(i))), reading.entries.at(size_t(watched.idOfPosition(i))) }) {
                QCOMPARE(entry.found, !ltps.at(i).isNull());
                QCOMPARE(QString(entry.ltp), ltps.at(i).isNull() ? QString() : ltps.at(i));
                QCOMPARE(QString(entry.ltq), ltqs.at(i).isNull() ? QString() : ltqs.at(i));
            }
        }
    }
}

void TestQuoteLines::watchedNames()
{
    const QString wide = QStringLiteral("NIFTY") + QChar(0x20b9); // no single-byte answer holds this name
    const QuoteLines::Watched watched(QStringList { "A-I", "B-I", "A-I", wide, "?" });
    // Of the five positions A-I counts once though it stands twice, and the wide name has no
    // entry, which leaves A-I, B-I and "?".
    QCOMPARE(watched.nameCount(), 3);
    QCOMPARE(watched.idOfPosition(0), watched.idOfPosition(2)); // one name, one entry, two rows
    QVERIFY(watched.idOfPosition(0) != watched.idOfPosition(1));
    // A position whose name no answer can hold has the id -1, so the id must be tested before it
    // is used as an index.
    QCOMPARE(watched.idOfPosition(3), -1);

    // Converted to Latin-1 the wide name would turn into "NIFTY?"; that line must not be taken for
    // it, while the name "?" is a real one and is found.
    const QByteArray answer = "N,A-I,d,t,1,2\nN,NIFTY?,d,t,3,4\nN,?,d,t,5,6\n";
    const std::vector<QuoteLines::Entry> entries = QuoteLines::tableEntries(answer, watched);
    QCOMPARE(QString(entries.at(size_t(watched.idOfPosition(0))).ltp), QStringLiteral("1"));
    QVERIFY(!entries.at(size_t(watched.idOfPosition(1))).found);
    QCOMPARE(QString(entries.at(size_t(watched.idOfPosition(4))).ltq), QStringLiteral("6"));

    // With nothing watched there are no entries at all, rather than entries marked as not found.
    const QuoteLines::Watched none(QStringList {});
    QVERIFY(QuoteLines::tableEntries(answer, none).empty());
}

QTEST_GUILESS_MAIN(TestQuoteLines)
#include "tst_quotelines.moc"
