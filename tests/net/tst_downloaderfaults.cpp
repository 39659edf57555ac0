// The downloader against vendor-sim's faults, as the live feed and the end-of-day backfill use it: what it
// signals, that polling goes on, and that the answer file of the last good answer is not lost.
#include "net/mydownloader.h"

#include "app/paths.h"
#include "support/testenvironment.h"
#include "support/testfiles.h"
#include "support/testhttpserver.h"
#include "support/vendorsim.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QByteArray lastGoodAnswer = "NSE,SBIN,20261218,11:45:03,812.40,10\n";

quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace

class tst_downloaderfaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_env = std::make_unique<TestEnvironment>(); }

    void liveFaults_data();
    void liveFaults();
    void sevenZipFaults_data();
    void sevenZipFaults();
    void badGzipIsNamed();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void tst_downloaderfaults::liveFaults_data()
{
    QTest::addColumn<QStringList>("simArguments"); // empty: nothing listens at all
    QTest::addColumn<bool>("answers"); // the answer counts as one, and is written
    QTest::addColumn<QString>("cause"); // what the failed request names as its cause

    QTest::newRow("server refuses the connection") << QStringList() << false << "refused";
    QTest::newRow("server answers 500") << QStringList { "--error-status", "500" } << false << "HTTP 500";
    QTest::newRow("server stalls past the time-out")
        << QStringList { "--delay-ms", "2000" } << false << "timed out after 0.5 s";
    QTest::newRow("server closes in the middle of the body")
        << QStringList { "--close-mid-body" } << false << "closed early";
    QTest::newRow("server sends garbage") << QStringList { "--garbage" } << true << QString();
}

void tst_downloaderfaults::liveFaults()
{
    QFETCH(QStringList, simArguments);
    QFETCH(bool, answers);
    QFETCH(QString, cause);

    std::unique_ptr<VendorSim> sim;
    QString url = QStringLiteral("http://127.0.0.1:%1/rt/get?uid=U&send=SBIN|NIFTY-I&hash=K").arg(closedPort());
    if (!simArguments.isEmpty()) {
        sim = std::make_unique<VendorSim>(QStringList { "--port", "0", "--verbose" } + simArguments);
        QVERIFY(sim->isReady());
        url = QStringLiteral("http://%1/rt/get?uid=U&send=SBIN|NIFTY-I&hash=K").arg(sim->hostPort());
    }
    const QString answerFile = Paths::inRoot(Paths::quoteFileName);
    QVERIFY(writeFile(answerFile, lastGoodAnswer));

    // As the live feed sets it up, with a shorter time-out so that a stall ends within the test.
    MyDownloader downloader(Paths::quoteFileName, url, Paths::dataRoot(), 0);
    downloader.replyBuffer = lastGoodAnswer;
    downloader.pollTimer->start(50);
    downloader.timeoutTimer->setInterval(500);
    downloader.timeoutTimer->start();
    downloader.start();
    downloader.wait();
    QSignalSpy finished(&downloader, &MyDownloader::downloadfinished);
    QSignalSpy failed(&downloader, &MyDownloader::responseError);

    // Polling goes on after each failure: three outcomes of the same kind in a row.
    QSignalSpy& expected = answers ? finished : failed;
    QVERIFY2(QTest::qWaitFor([&] { return expected.count() >= 3; }, 15000),
        qPrintable(QStringLiteral("%1 finished, %2 failed").arg(finished.count()).arg(failed.count())));
    downloader.pollTimer->stop();
    QCOMPARE((answers ? failed : finished).count(), 0);

    if (answers) {
        // Written as it came; the import and the table read only well-formed lines of it.
        QVERIFY(downloader.replyBuffer.contains("garbage"));
        QCOMPARE(readFile(answerFile), downloader.replyBuffer);
    } else {
        // The last good answer stays, in memory and on disk.
        QCOMPARE(downloader.replyBuffer, lastGoodAnswer);
        QCOMPARE(readFile(answerFile), lastGoodAnswer);
        QCOMPARE(downloader.failureText(), cause);
    }
    // Every attempt reached the server (a stalled one is logged once the server gets round to answering it).
    if (sim)
        QTRY_VERIFY_WITH_TIMEOUT(sim->requestLog().size() >= 3, 10000);
}

void tst_downloaderfaults::badGzipIsNamed()
{
    // A body that says it is compressed and is not.
    TestHttpServer http;
    http.server().Get("/bf", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Encoding", "gzip");
        // A type the server never compresses itself.
        response.set_content(std::string("SBIN,20270104,11:04:00,1,2,0.5,1.5,10,0\n"), "application/octet-stream");
    });
    QVERIFY(http.start());
    MyDownloader downloader(Paths::backfillFileName, http.url(QStringLiteral("/bf")), Paths::dataRoot(), 0);
    QSignalSpy failed(&downloader, &MyDownloader::responseError);
    QSignalSpy finished(&downloader, &MyDownloader::downloadfinished);
    downloader.timeoutTimer->setInterval(10000);
    downloader.requestData();
    QVERIFY(QTest::qWaitFor([&] { return !failed.isEmpty() || !finished.isEmpty(); }, 10000));
    QCOMPARE(finished.count(), 0);
    QCOMPARE(downloader.failureText(), QStringLiteral("bad gzip"));
}

void tst_downloaderfaults::sevenZipFaults_data()
{
    QTest::addColumn<QString>("fake7za"); // the script standing in for 7-Zip; empty: none on the path
    QTest::addColumn<QString>("reason"); // the start of what the user is told
    QTest::newRow("7-Zip missing") << QString() << "7-Zip (7za) could not be started";
    QTest::newRow("7-Zip failing") << QStringLiteral("#!/bin/sh\necho 'ERROR: broken' >&2\nexit 2\n")
                                   << "7-Zip could not read the archive";
}

void tst_downloaderfaults::sevenZipFaults()
{
    QFETCH(QString, fake7za);
    QFETCH(QString, reason);
    VendorSim sim({ "--port", "0" });
    QVERIFY(sim.isReady());

    const QString destination = m_env->root() + QStringLiteral("/Backfill/");
    QDir(destination).removeRecursively();
    QVERIFY(QDir().mkpath(destination));
    // What an earlier end-of-day run unpacked there.
    QVERIFY(writeFile(destination + QStringLiteral("SBIN.txt"), lastGoodAnswer));

    QTemporaryDir bin;
    if (!fake7za.isEmpty()) {
        const QString script = bin.filePath(QStringLiteral("7za"));
        QVERIFY(writeFile(script, fake7za.toLatin1()));
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()));

    MyDownloader downloader(QStringLiteral("backfilldata.zip"),
        QStringLiteral("http://%1/backfillS21/e/20261217/oneday/CASH-1.zip").arg(sim.hostPort()), destination, 0);
    downloader.pollTimer->start(10);
    downloader.timeoutTimer->setInterval(10000);
    downloader.timeoutTimer->start();
    downloader.start();
    downloader.wait();
    QSignalSpy finished(&downloader, &MyDownloader::downloadfinished);
    QSignalSpy failed(&downloader, &MyDownloader::unpackFailed);
    connect(&downloader, &MyDownloader::unpackFailed, downloader.pollTimer, &QTimer::stop);
    const bool done = QTest::qWaitFor([&] { return failed.count() == 1; }, 15000);
    downloader.pollTimer->stop();
    qputenv("PATH", oldPath);

    // The run comes to its end with the failure said (the caller moves on, importing nothing), nothing is
    // unpacked, the downloaded archive is gone and the earlier files are untouched.
    QVERIFY(done);
    QVERIFY2(failed.first().first().toString().startsWith(reason), qPrintable(failed.first().first().toString()));
    QCOMPARE(finished.count(), 0);
    QCOMPARE(QDir(destination).entryList(QDir::Files), QStringList { QStringLiteral("SBIN.txt") });
    QCOMPARE(readFile(destination + QStringLiteral("SBIN.txt")), lastGoodAnswer);
    QVERIFY(!QFile::exists(Paths::inRoot(QStringLiteral("backfilldata.zip"))));
}

QTEST_GUILESS_MAIN(tst_downloaderfaults)
#include "tst_downloaderfaults.moc"
