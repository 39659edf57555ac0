// The import worker against the stand-in broker.
#include "amibroker/livedataupdator.h"
#include "app/paths.h"
#include "db/accountdatabase.h"
#include "net/mydownloader.h"
#include "platform/brokerautomation.h"
#include "standin/standinbroker.h"
#include "support/testenvironment.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

// readFile answers a file it can't find with a marker text, turned here into an empty list so that
// a test can ask whether nothing was called. Dropping empty strings removes the one that split
// leaves after the last LF.
QStringList journal()
{
    const QByteArray text = readFile(StandInBroker::journalFile());
    if (text == "<missing>")
        return {};
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

// One update makes these two calls and no others, in this order, whatever the answer held; tests
// compare the whole journal with it.
QStringList expectedCalls()
{
    return {
        QStringLiteral("Import(0,%1,%2)").arg(Paths::native(Paths::importFile()), Paths::native(Paths::rtFormatFile())),
        QStringLiteral("RefreshAll()")
    };
}

// Field two is the symbol, field five the last price and field six the quantity. The LF at the end
// matters: a test that needs an unfinished line cuts it off.
const QByteArray nifty = "NFO,NIFTY-I,20261218,11:45:03,24510.25,75,24510.00,24510.50\n";
const QByteArray icici = "NSE,ICICIBANK,20261218,11:45:04,1012.40,10\n";
const QByteArray gold = "MCX,GOLDM-I,20261218,11:45:05,71234,1\n";

} // namespace

// Tests share one environment but each builds its own worker, and the files that pass between
// worker and broker are removed before each test and each data row.
class TestLiveDataUpdator : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void constructionSetsPathsAndUnopenedConnection();
    void destructionRemovesTheConnection();
    void importsOnlyWatchedLines_data();
    void importsOnlyWatchedLines();
    void watchListChangesReachTheNextImport();
    void eachAnswerReadOnItsOwn();
    void missingQuoteFileStillImportsAndSignals();
    void downloaderAnswerIsTakenFromItsBuffer();
    void threadDispatch_data();
    void threadDispatch();
    void liveAnswerLandsInTheQuoteStore();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void TestLiveDataUpdator::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->installDataFiles();
}

void TestLiveDataUpdator::init()
{
    // The journal is appended to, so calls left from the test before would break each comparison
    // with expectedCalls.
    QFile::remove(StandInBroker::journalFile());
    QFile::remove(Paths::quoteFile());
    QFile::remove(Paths::importFile());
}

void TestLiveDataUpdator::constructionSetsPathsAndUnopenedConnection()
{
    liveDataUpdator worker;
    QVERIFY(worker.selectedSymbolsList.isEmpty());
    QVERIFY(worker.corrExchList.isEmpty());
    QCOMPARE(worker.databaseFolder, Paths::native(Paths::databaseFolder()));
    QCOMPARE(worker.quoteFilePath, Paths::native(m_env->root() + QStringLiteral("/rt.txt")));
    QCOMPARE(worker.importFilePath, Paths::native(m_env->root() + QStringLiteral("/rtimport.txt")));
    QCOMPARE(worker.rtFormatPath, Paths::native(m_env->root() + QStringLiteral("/dataFormatRT.dll")));
    QCOMPARE(worker.eodFormatPath, Paths::native(m_env->root() + QStringLiteral("/dataFormatEod.dll")));
    QCOMPARE(worker.baseFolder, m_env->root());
    QCOMPARE(worker.backfillFolder, m_env->root() + QStringLiteral("/Backfill"));
    QVERIFY(worker.amibroker);
    QCOMPARE(worker.jobType, 0);

    QCOMPARE(worker.accountDatabase.connectionName(), AccountDatabase::connectionName);
    QVERIFY(QSqlDatabase::contains(AccountDatabase::connectionName));
    // Registered under its name but not opened: building a worker needs no database server.
    QVERIFY(!worker.accountDatabase.isOpen());
    QVERIFY(worker.accountQuery);
    QVERIFY(worker.accountQuery->isForwardOnly());
    QCOMPARE(worker.accountDatabase.hostName(), FeroluxConfig::current().databaseHost);
    QCOMPARE(worker.accountDatabase.port(), FeroluxConfig::current().databasePort);
}

void TestLiveDataUpdator::destructionRemovesTheConnection()
{
    // Qt reports such a removal only as a message, so the handler turns it into a fatal error. The
    // lambda captures nothing because Qt takes a plain function pointer here.
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        // Removing a connection that a query still uses is reported by Qt; it must not happen.
        if (m.contains(QLatin1String("still in use")))
            qFatal("%s", qPrintable(m));
    });
    {
        liveDataUpdator worker;
        QVERIFY(QSqlDatabase::contains(AccountDatabase::connectionName));
    }
    qInstallMessageHandler(previous);
    QVERIFY(!QSqlDatabase::contains(AccountDatabase::connectionName));
}

void TestLiveDataUpdator::importsOnlyWatchedLines_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("watched");
    QTest::addColumn<QByteArray>("expected");

    // The watch order differs from the order in the first answer, GOLDM-I, NIFTY-I, ICICIBANK, so
    // that row shows that the answer sets the order.
    const QStringList list { "ICICIBANK", "NIFTY-I", "GOLDM-I" };
    QTest::newRow("watched lines in answer order, others left out")
        << (gold + "NSE,RELIANCE,20261218,11:45:03,2450,5\n" + nifty + icici + "NSE,UNKNOWN,1,2,3,4\n") << list
        << (gold + nifty + icici);
    QTest::newRow("one symbol twice: both lines") << (nifty + nifty) << list << (nifty + nifty);
    // The notice counts in the third field and inside a longer last field alike; of the four lines
    // just ICICIBANK's gets through.
    QTest::newRow("Failed anywhere is skipped, even for a watched symbol") << (QByteArray("Failed,UNKNOWN-SYM\n")
        + "NFO,NIFTY-I,Failed,0,0,0\n" + "NFO,NIFTY-I,20261218,x,Request Failed\n" + icici)
                                                                           << list << icici;
    QTest::newRow("failed in lower case is no failure notice")
        << QByteArray("NFO,NIFTY-I,failed,1,2,3\n") << list << QByteArray("NFO,NIFTY-I,failed,1,2,3\n");
    QTest::newRow("last line without LF is dropped") << (icici + nifty.left(nifty.size() - 1)) << list << icici;
    // The first 20 bytes are NFO,NIFTY-I,20261218: the watched symbol is whole, yet without an LF
    // the line doesn't count.
    QTest::newRow("only an unfinished line") << nifty.left(20) << list << QByteArray();
    QTest::newRow("symbol case counts: nifty-i is not NIFTY-I")
        << (QByteArray("NFO,nifty-i,20261218,11:45:03,1,1\n") + nifty) << QStringList { "NIFTY-I" } << nifty;
    QTest::newRow("NIFTY-I is not watched when the list holds nifty-i")
        << nifty << QStringList { "nifty-i" } << QByteArray();
    // One letter more, one part less, a space before and a space after: nothing is trimmed or
    // matched by its beginning.
    QTest::newRow("the whole field must match")
        << QByteArray("NFO,NIFTY-II,1,2,3,4\nNFO,NIFTY,1,2,3,4\nNFO, NIFTY-I,1,2,3,4\nNFO,NIFTY-I \n") << list
        << QByteArray();
    QTest::newRow("symbol as the last field") << QByteArray("NFO,NIFTY-I\n") << list << QByteArray("NFO,NIFTY-I\n");
    QTest::newRow("fewer than two fields") << QByteArray("NIFTY-I\nICICIBANK\n\n\n") << list << QByteArray();
    QTest::newRow("empty watch list: empty import file") << (nifty + icici) << QStringList() << QByteArray();
    QTest::newRow("empty answer") << QByteArray() << list << QByteArray();
    QTest::newRow("CR LF answer: CRs dropped") << QByteArray("NFO,NIFTY-I,20261218,11:45:03,1,2\r\nMCX,X,1\r\n") << list
                                               << QByteArray("NFO,NIFTY-I,20261218,11:45:03,1,2\n");
    // CRs go before any matching: NIF, CR, TY-I becomes the watched NIFTY-I, and Fai, CR, led
    // becomes a failure notice that removes its line.
    QTest::newRow("CRs inside a line are dropped too: in the symbol, in Failed")
        << QByteArray("NFO,NIF\rTY-I,1,2\r\r\nNFO,NIFTY-I,Fai\rled\nNSE,ICICIBANK,3\n") << list
        << QByteArray("NFO,NIFTY-I,1,2\nNSE,ICICIBANK,3\n");
    // The lengths are given because a literal would otherwise end at its first NUL. A NUL within
    // the symbol spoils the match; one in a later field is copied through unchanged.
    QTest::newRow("NUL bytes") << (QByteArray("\0\0\0\n", 4) + QByteArray("NFO,NIFTY-I\0,1,2,3,4\n", 21)
        + QByteArray("NSE,ICICIBANK,1,\0,5\n", 20))
                               << list << QByteArray("NSE,ICICIBANK,1,\0,5\n", 20);
    // 1048576 bytes, used in a watched line, an unwatched one and one with no comma, so no line
    // length may be assumed.
    const QByteArray longTail(1 << 20, 'x');
    QTest::newRow("megabyte-long lines") << ("NFO,NIFTY-I,20261218,11:45:03,1,2," + longTail + '\n' + "NSE,RELIANCE,"
        + longTail + '\n' + longTail + '\n' + icici)
                                         << list << ("NFO,NIFTY-I,20261218,11:45:03,1,2," + longTail + '\n' + icici);
    // The list holds Unicode text and the answer UTF-8 bytes, which must still match. The literals
    // are split because B and E are hex digits and would be read into the escape before them.
    QTest::newRow("symbol with non-ASCII letters") << QByteArray("NSE,\xc3\x9c"
                                                                 "BER,1,2,3,4\n")
                                                   << QStringList { QString::fromUtf8("\xc3\x9c"
                                                                                      "BER") }
                                                   << QByteArray("NSE,\xc3\x9c"
                                                                 "BER,1,2,3,4\n");
}

void TestLiveDataUpdator::importsOnlyWatchedLines()
{
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, watched);
    QFETCH(QByteArray, expected);

    QVERIFY(writeFile(Paths::quoteFile(), answer));
    QVERIFY(writeFile(Paths::importFile(), QByteArray(4096, 'z'))); // an earlier, longer import file
    liveDataUpdator worker;
    worker.selectedSymbolsList = watched;
    QSignalSpy table(&worker, &liveDataUpdator::updateDisplayTable);
    QStringList callsBeforeSignal;
    // Worker and test live in one thread, so this slot runs inside the emit and records the
    // journal as it stood at that moment, before updateDataAmi returns.
    connect(&worker, &liveDataUpdator::updateDisplayTable, this, [&] { callsBeforeSignal = journal(); });

    worker.updateDataAmi();

    const QByteArray written = readFile(Paths::importFile());
    if (written.size() > 300 || expected.size() > 300) {
        QCOMPARE(written.size(), expected.size());
        QVERIFY(written == expected);
    } else {
        QCOMPARE(written, expected);
    }
    QCOMPARE(table.count(), 1);
    QCOMPARE(callsBeforeSignal, expectedCalls()); // import and refresh come before the table update
    QCOMPARE(journal(), expectedCalls());
}

void TestLiveDataUpdator::watchListChangesReachTheNextImport()
{
    // One worker over several answers, as in the running program: an edited watch list (added, replaced or
    // emptied) must be what the next answer is filtered by.
    QVERIFY(writeFile(Paths::quoteFile(), nifty + icici + gold));
    liveDataUpdator worker;
    worker.selectedSymbolsList = QStringList { QStringLiteral("NIFTY-I") };
    worker.updateDataAmi();
    QCOMPARE(readFile(Paths::importFile()), nifty);

    worker.selectedSymbolsList << QStringLiteral("GOLDM-I");
    worker.updateDataAmi();
    QCOMPARE(readFile(Paths::importFile()), nifty + gold);

    // The list keeps its length here, so noticing a changed size would not be enough: ICICIBANK
    // takes NIFTY-I's place and the file must hold icici and gold.
    worker.selectedSymbolsList[0] = QStringLiteral("ICICIBANK");
    worker.updateDataAmi();
    QCOMPARE(readFile(Paths::importFile()), icici + gold);

    // An emptied list has to produce an empty file, not leave the last import in place.
    worker.selectedSymbolsList.clear();
    worker.updateDataAmi();
    QCOMPARE(readFile(Paths::importFile()), QByteArray());
}

void TestLiveDataUpdator::eachAnswerReadOnItsOwn()
{
    // The worker reads each answer into the buffers of the one before: a shorter answer after a longer one, an
    // empty one, and the table's reading of each hold nothing of the others.
    liveDataUpdator worker;
    worker.selectedSymbolsList = QStringList { QStringLiteral("NIFTY-I"), QStringLiteral("GOLDM-I") };
    const QByteArray niftyLater = "NFO,NIFTY-I,20261218,11:45:06,24499.75,50\n";
    const QByteArray niftyCut = "NFO,NIFTY-I,20261218,11:45:07,1,2"; // the next answer ends here, without LF
    // Row by row: a long answer, a short one, one where the cut line is completed and gives
    // NIFTY-I the price 1, the same line unfinished and therefore ignored, nothing at all, then
    // the first answer again to show that emptied buffers fill up properly.
    const struct {
        QByteArray answer;
        QByteArray imported;
        QString niftyLtp; // null: no line for it
        QString goldLtp;
    } answers[] = {
        { nifty + icici + gold, nifty + gold, QStringLiteral("24510.25"), QStringLiteral("71234") },
        { niftyLater, niftyLater, QStringLiteral("24499.75"), QString() },
        { gold + niftyCut + '\n' + icici, gold + niftyCut + '\n', QStringLiteral("1"), QStringLiteral("71234") },
        { gold + niftyCut, gold, QString(), QStringLiteral("71234") },
        { QByteArray(), QByteArray(), QString(), QString() },
        { nifty + icici + gold, nifty + gold, QStringLiteral("24510.25"), QStringLiteral("71234") },
    };
    for (const auto& a : answers) {
        QVERIFY(writeFile(Paths::quoteFile(), a.answer));
        worker.updateDataAmi();
        QCOMPARE(readFile(Paths::importFile()), a.imported);
        const QuoteLines::Watched& names = worker.watchedNames();
        const std::vector<QuoteLines::Entry>& entries = worker.tableEntries(a.answer);
        // An entry is found by id, not by list position: idOfPosition turns 0 into the id of
        // NIFTY-I and 1 into that of GOLDM-I. at() throws on an id outside the vector instead of
        // reading past it.
        const QuoteLines::Entry& niftyEntry = entries.at(size_t(names.idOfPosition(0)));
        const QuoteLines::Entry& goldEntry = entries.at(size_t(names.idOfPosition(1)));
        QCOMPARE(niftyEntry.found, !a.niftyLtp.isNull());
        QCOMPARE(goldEntry.found, !a.goldLtp.isNull());
        if (niftyEntry.found)
            QCOMPARE(QString(niftyEntry.ltp), a.niftyLtp);
        if (goldEntry.found)
            QCOMPARE(QString(goldEntry.ltp), a.goldLtp);
    }
}

void TestLiveDataUpdator::missingQuoteFileStillImportsAndSignals()
{
    // Old quotes wait in the import file. With no quote file they must be cleared, or the broker
    // would be handed them as if they were new.
    QVERIFY(writeFile(Paths::importFile(), nifty));
    liveDataUpdator worker;
    worker.selectedSymbolsList = QStringList { "NIFTY-I" };
    QSignalSpy table(&worker, &liveDataUpdator::updateDisplayTable);
    worker.updateDataAmi();
    QCOMPARE(readFile(Paths::importFile()), QByteArray());
    QCOMPARE(journal(), expectedCalls());
    QCOMPARE(table.count(), 1);

    // An unreadable quote file (here a folder of that name) counts as missing.
    QVERIFY(QDir().mkpath(Paths::quoteFile()));
    worker.updateDataAmi();
    // Removed before the checks, since a failed check returns at once and init's QFile::remove
    // can't delete a folder.
    QVERIFY(QDir().rmdir(Paths::quoteFile()));
    QCOMPARE(readFile(Paths::importFile()), QByteArray());
    QCOMPARE(table.count(), 2);
}

void TestLiveDataUpdator::downloaderAnswerIsTakenFromItsBuffer()
{
    // Called by the live downloader, the worker takes the answer the downloader holds (which it has just written
    // to the quote file) rather than reading the file back; the table reads the same.
    QVERIFY(writeFile(Paths::quoteFile(), icici));
    QVERIFY(writeFile(Paths::importFile(), QByteArray(4096, 'z')));
    liveDataUpdator worker;
    // The quote file holds just ICICIBANK, which isn't watched: reading it back would give an
    // empty import, so nifty and gold can come from replyBuffer alone.
    worker.selectedSymbolsList = QStringList { QStringLiteral("NIFTY-I"), QStringLiteral("GOLDM-I") };
    MyDownloader downloader(Paths::quoteFileName, QStringLiteral("http://127.0.0.1:9/"), Paths::dataRoot(), 0);
    downloader.replyBuffer = nifty + icici + gold;
    // The slot is reached through the signal, unlike the direct calls of the other tests, which
    // make the worker read the file. In one thread it has finished when emit returns.
    connect(&downloader, &MyDownloader::downloadfinished, &worker, &liveDataUpdator::updateDataAmi);
    emit downloader.downloadfinished();
    QCOMPARE(readFile(Paths::importFile()), nifty + gold);
    QCOMPARE(journal(), expectedCalls());
    const std::vector<QuoteLines::Entry>& entries = worker.tableEntries(downloader.replyBuffer);
    QCOMPARE(QString(entries.at(size_t(worker.watchedNames().idOfPosition(1))).ltp), QStringLiteral("71234"));
}

void TestLiveDataUpdator::threadDispatch_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("emissions");
    QTest::newRow("0: nothing") << 0 << 0;
    QTest::newRow("1: end-of-day import") << 1 << 1;
    QTest::newRow("2: nothing") << 2 << 0;
}

void TestLiveDataUpdator::threadDispatch()
{
    QFETCH(int, type);
    QFETCH(int, emissions);

    liveDataUpdator worker;
    QList<QThread*> deliveredOn;
    // With this as context the slot belongs to the main thread, so an emit from the worker's
    // thread is queued and not run there.
    connect(&worker, &liveDataUpdator::doeodbackfill, this, [&] { deliveredOn << QThread::currentThread(); });
    worker.run(type);
    QCOMPARE(worker.jobType, type);
    QVERIFY(deliveredOn.isEmpty()); // run(int) only stores the job

    worker.start();
    // wait blocks without running an event loop, so an emission made by then is still pending at
    // the next check and arrives with processEvents.
    QVERIFY(worker.wait(5000));
    QVERIFY(deliveredOn.isEmpty()); // queued: nothing arrives before the main thread's event loop runs
    QCoreApplication::processEvents();
    QCOMPARE(deliveredOn.size(), emissions);
    for (QThread* t : deliveredOn)
        QCOMPARE(t, QCoreApplication::instance()->thread());
    QVERIFY(journal().isEmpty()); // no AmiBroker call from the thread
}

void TestLiveDataUpdator::liveAnswerLandsInTheQuoteStore()
{
    QVERIFY(QDir().mkpath(Paths::databaseFolder()));
    // Of the three NIFTY-I lines the last has no LF and is dropped. The other two fall in the same
    // minute and merge into one 11:45:00 bar: open 24510.25, high and close 24511, volume 75 + 25
    // = 100.
    QVERIFY(writeFile(Paths::quoteFile(),
        nifty + icici + gold + "Failed,UNKNOWN-SYM\n" + "NSE,RELIANCE,20261218,11:45:03,2450,5\n"
            + "NFO,NIFTY-I,20261218,11:45:04,24511.00,25\n" + "NFO,NIFTY-I,20261218,11:45:05,24512.00,50"));
    QString store;
    {
        // The block ends the worker before the store is read; saveDatabase has by then put the
        // quotes into the main file.
        liveDataUpdator worker;
        worker.selectedSymbolsList = QStringList { "NIFTY-I", "GOLDM-I" };
        worker.corrExchList = QStringList { "FUTURE", "MCX" };
        worker.amibroker->loadDatabase(worker.databaseFolder);
        worker.updateDataAmi();
        worker.amibroker->saveDatabase();
        store = Paths::databaseFolder() + QStringLiteral("/quotes.db");
    }

    QStringList rows;
    {
        // db and q must be destroyed before removeDatabase, which warns of a connection still in
        // use; hence the inner block.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(store);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral(
            "SELECT ticker, date, time, open, high, low, close, volume FROM quotes ORDER BY ticker, time")));
        while (q.next()) {
            QStringList f;
            for (int i = 0; i < 8; ++i)
                f << q.value(i).toString();
            rows << f.join(QLatin1Char(' '));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    QCOMPARE(rows,
        QStringList({ "GOLDM-I 2026-12-18 11:45:00 71234 71234 71234 71234 1",
            "NIFTY-I 2026-12-18 11:45:00 24510.25 24511 24510.25 24511 100" }));
}

QTEST_GUILESS_MAIN(TestLiveDataUpdator)
#include "tst_livedataupdator.moc"
