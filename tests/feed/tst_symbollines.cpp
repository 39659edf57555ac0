// Which lines of a backfill answer or an end-of-day file reach AmiBroker: its symbol's alone.
#include "feed/symbollines.h"
#include "standin/importformat.h"

#include "support/testfiles.h"

#include <QTemporaryDir>
#include <QtTest>

// Runs SymbolLines over small texts and over files, and compares the lines kept, the counts and
// the path handed on for import. A row of lines_data goes through keepSymbol in memory and then
// through siftFile on disk, and both have to give the same answer. The other tests take what a
// table of short texts can't show: a source file left untouched, lines cut by block edges, a byte
// limit, and the import definitions whose layout the sifting relies on.
class tst_symbollines : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void fileIsOnlyRead();
    void largeFileInBlocks();
    void definitionsReadTheTickerFirst_data();
    void definitionsReadTheTickerFirst();
};

// Qt Test calls this before lines() and then runs lines() once per row; column names and types
// have to match the QFETCH lines there.
void tst_symbollines::lines_data()
{
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("kept");
    // Blank lines are kept and stand in neither count, so dropped and bars together can be less
    // than the number of lines.
    QTest::addColumn<qint64>("dropped");
    QTest::addColumn<qint64>("bars"); // lines of the symbol kept

    const QByteArray rel = "RELIANCE,20261217,09:15:00,1,2,0.5,1.5,10,0\n";
    const QByteArray tcs = "TCS,20261217,09:15:00,1,2,0.5,1.5,10,0\n";
    QTest::newRow("own lines only") << "RELIANCE" << rel + rel << rel + rel << qint64(0) << qint64(2);
    QTest::newRow("another symbol's lines between")
        << "RELIANCE" << rel + tcs + rel + tcs << rel + rel << qint64(2) << qint64(2);
    QTest::newRow("case counts") << "RELIANCE" << QByteArray("reliance,20261217,1,1,1,1,1,0\n") << QByteArray()
                                 << qint64(1) << qint64(0);
    // The ticker is the whole text before the first comma, so NIFTY-I is no match for NIFTY
    // although it begins with it.
    QTest::newRow("a prefix is another symbol")
        << "NIFTY" << QByteArray("NIFTY-I,20261217,1,1,1,1,1,0\n") << QByteArray() << qint64(1) << qint64(0);
    // Blanks are passed over for the comparison alone; the kept line still has its space, tab and
    // CRLF byte for byte.
    QTest::newRow("blanks around the ticker, CRLF")
        << "ACC" << QByteArray(" ACC\t,20240102,1,1,1,1,1,0\r\n") << QByteArray(" ACC\t,20240102,1,1,1,1,1,0\r\n")
        << qint64(0) << qint64(1);
    QTest::newRow("empty ticker") << "ACC" << QByteArray(",20240102,1,1,1,1,1,0\n") << QByteArray() << qint64(1)
                                  << qint64(0);
    // Three lines: an empty one, one of two spaces, and TCS. The first two stay; TCS has no comma,
    // is still read as a ticker, and makes the one dropped.
    QTest::newRow("blank lines stay, uncounted")
        << "ACC" << QByteArray("\n  \r\nTCS\n") << QByteArray("\n  \r\n") << qint64(1) << qint64(0);
    // The kept line gets no LF added, so the output ends as the input did.
    QTest::newRow("last line without LF")
        << "ACC" << QByteArray("TCS,1\nACC,2") << QByteArray("ACC,2") << qint64(1) << qint64(1);
    QTest::newRow("a symbol by its UTF-8 bytes") << QStringLiteral("M&M\u00e9") << QByteArray("M&M\xc3\xa9,1\nM&M,2\n")
                                                 << QByteArray("M&M\xc3\xa9,1\n") << qint64(1) << qint64(1);
    QTest::newRow("no symbol known: nothing but blanks stays") << "" << rel + "\n"
                                                               << QByteArray("\n") << qint64(1) << qint64(0);
}

void tst_symbollines::lines()
{
    QFETCH(QString, symbol);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, kept);
    QFETCH(qint64, dropped);
    QFETCH(qint64, bars);
    // Starts at -1 so that a row expecting 0 proves keepSymbol wrote the count.
    qint64 count = -1;
    QCOMPARE(SymbolLines::keepSymbol(text, symbol, &count), kept);
    QCOMPARE(count, dropped);

    // The file form agrees, block edges or not.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.txt"));
    const QString copy = dir.filePath(QStringLiteral("copy.txt"));
    QVERIFY(writeFile(path, text));
    const SymbolLines::Sifted sifted = SymbolLines::siftFile(path, symbol, copy);
    QVERIFY(sifted.ok);
    QCOMPARE(sifted.dropped, dropped);
    QCOMPARE(sifted.bars, bars);
    // A copy is the import path only when something was dropped; otherwise the source itself is
    // named.
    QCOMPARE(sifted.importPath, dropped ? copy : path);
    QCOMPARE(readFile(sifted.importPath), dropped ? kept : text);
}

void tst_symbollines::fileIsOnlyRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("RELIANCE.txt"));
    const QString copy = dir.filePath(QStringLiteral("copy.txt"));
    QVERIFY(writeFile(path, "RELIANCE,1\nTCS,2\n"));
    // Without write permission an ordinary user's attempt to open the source for writing fails,
    // which would show up as not ok.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
    const SymbolLines::Sifted sifted = SymbolLines::siftFile(path, QStringLiteral("RELIANCE"), copy);
    QVERIFY(sifted.ok);
    QCOMPARE(readFile(path), QByteArray("RELIANCE,1\nTCS,2\n"));
    // The TCS line forces a copy, so both files can be compared after one call.
    QCOMPARE(readFile(copy), QByteArray("RELIANCE,1\n"));

    // Nothing to read, or no place for the copy: not ok, so nothing is imported.
    QVERIFY(!SymbolLines::siftFile(dir.filePath(QStringLiteral("missing.txt")), QStringLiteral("A"), copy).ok);
    QVERIFY(!SymbolLines::siftFile(path, QStringLiteral("RELIANCE"), dir.filePath(QStringLiteral("no/dir/c"))).ok);
}

void tst_symbollines::largeFileInBlocks()
{
    // Lines cross the 1 MiB blocks at every offset.
    QByteArray text;
    QByteArray expected;
    qint64 own = 0;
    // Runs until the text reaches 3 MiB. Numbers divisible by 3 become TCS lines, so two of three
    // lines are ACC's; the growing digits of i change the line length and shift where lines meet
    // the block edges.
    for (int i = 0; text.size() < (3 << 20); ++i) {
        const QByteArray line = (i % 3 ? "ACC," : "TCS,") + QByteArray::number(i) + ",x\n";
        text += line;
        if (i % 3) {
            expected += line;
            ++own;
        }
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.txt"));
    QVERIFY(writeFile(path, text));
    const SymbolLines::Sifted sifted = SymbolLines::siftFile(path, QStringLiteral("ACC"), dir.filePath("copy"));
    QVERIFY(sifted.ok);
    QCOMPARE(readFile(sifted.importPath), expected);
    QCOMPARE(sifted.bars, own);

    // Only the first bytes, to a line's end past the first block, are taken.
    const int limit = text.indexOf('\n', (1 << 20) + 7) + 1;
    // limit is one past the first LF at or after byte 1048583 (1048576 + 7), so the part ends with
    // a whole line and reaches into the second block.
    const SymbolLines::Sifted first = SymbolLines::siftFile(path, QStringLiteral("ACC"), dir.filePath("first"), limit);
    QVERIFY(first.ok);
    QCOMPARE(readFile(first.importPath), SymbolLines::keepSymbol(text.left(limit), QStringLiteral("ACC")));

    // A file of its symbol alone, taken in part, is imported as a copy of that part.
    const QString alone = dir.filePath(QStringLiteral("alone.txt"));
    QVERIFY(writeFile(alone, "ACC,1\nACC,2"));
    // Six bytes are exactly "ACC,1" and its LF.
    const SymbolLines::Sifted part = SymbolLines::siftFile(alone, QStringLiteral("ACC"), dir.filePath("part"), 6);
    QVERIFY(part.ok);
    // Nothing was dropped here, yet naming the source would import ACC,2 as well, which lies
    // beyond the limit.
    QCOMPARE(part.importPath, dir.filePath("part"));
    QCOMPARE(readFile(part.importPath), QByteArray("ACC,1\n"));
    QCOMPARE(part.bars, qint64(1));
}

void tst_symbollines::definitionsReadTheTickerFirst_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("intraday") << "dataFormat.dll";
    QTest::newRow("end of day") << "dataFormatEod.dll";
}

// keepSymbol takes the text before a line's first comma as the ticker, from the first line on. A
// definition with another first field, separator or number of skipped lines would make the sifting
// and the import disagree.
void tst_symbollines::definitionsReadTheTickerFirst()
{
    // The sifting reads the ticker where the installed definitions say AmiBroker takes it.
    QFETCH(QString, file);
    QString error;
    const auto definition
        = ImportDefinition::fromFile(QStringLiteral(FEROLUX_SOURCE_DIR "/resources/installed/") + file, &error);
    QVERIFY2(definition, qPrintable(error));
    QCOMPARE(definition->fields().first(), ImportDefinition::Field::Ticker);
    QCOMPARE(definition->separator(), QLatin1Char(','));
    QCOMPARE(definition->skipLines(), 0);
}

QTEST_GUILESS_MAIN(tst_symbollines)
#include "tst_symbollines.moc"
