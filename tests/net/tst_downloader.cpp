// The downloader against a local HTTP server and the real 7-Zip.
#include "net/archivelisting.h"
#include "net/downloadjob.h"
#include "net/mydownloader.h"

#include "app/paths.h"
#include "platform/platform.h"
#include "platform/processrunner.h"
#include "support/testenvironment.h"
#include "support/testfiles.h"
#include "support/testhttpserver.h"
#include "zipfixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// One process start as the observer set in initTestCase() saw it: the program and its arguments,
// kept as separate strings so that a test can compare them one by one.
struct Call {
    QString program;
    QStringList arguments;
};

// Serves body at path; every request is counted when it arrives, before it is answered.
void serve(TestHttpServer& http, const std::string& path, const QByteArray& body, std::atomic<int>* arrivals = nullptr)
{
    // The handler runs after serve() has returned, on a thread of the HTTP server, so it gets its
    // own copy of the body instead of a reference to the caller's.
    const std::string content = body.toStdString();
    http.server().Get(path, [content, arrivals](const httplib::Request&, httplib::Response& res) {
        if (arrivals)
            ++*arrivals;
        res.set_content(content, "application/octet-stream");
    });
}

} // namespace

// Each test starts a local server, takes a downloader from makeDownloader(), connects to its
// signals and then lets the event loop run until the awaited signal has come. Most such tests stop
// pollTimer from that signal, because a running timer would go on sending requests and upset the
// counts. A slot ending in _data fills the rows for the test of the same name, and Qt Test calls
// init() before every row.
class tst_Downloader : public QObject {
    Q_OBJECT

private:
    // Made once and shared by all tests. Files written straight into its root outlive the test
    // that wrote them; init() renews just the destination folder. A test that cares about earlier
    // content therefore writes it itself or compares the tree before and after.
    std::unique_ptr<TestEnvironment> m_env;
    // Filled by the process observer and emptied by init(), so it holds the process starts of the
    // current row. The list has no lock, so the observer must be called on the thread that reads
    // it.
    QList<Call> m_calls;

    // Ends in a slash because the tests append relative names to it directly and expect the same
    // text, slash included, behind 7-Zip's -o.
    QString destination() const { return m_env->root() + QStringLiteral("/Backfill/"); }

    // A downloader as the callers set one up: intervals given, pollTimer started, thread started (armed).
    std::unique_ptr<MyDownloader> makeDownloader(const QString& fileName, const QString& url, int method = 0,
        int pollMs = 10, int timeoutMs = 5000, bool arm = true)
    {
        // Nothing in here runs the event loop, so no timer tick is handled before the downloader
        // is returned. A caller can still connect signals or change byteLimit afterwards without
        // missing the first request.
        auto d = std::make_unique<MyDownloader>(fileName, url, destination(), method);
        d->pollTimer->start(pollMs);
        d->timeoutTimer->setInterval(timeoutMs);
        d->timeoutTimer->start();
        if (arm) {
            // start() arms polling and wait() blocks until the thread's run has ended, so the
            // first tick handled later already finds the downloader armed. With arm false, ticks
            // pass without sending, which oneRequestInFlight() relies on.
            d->start();
            d->wait();
        }
        return d;
    }

    // Picks the runs whose first argument is "x", 7-Zip's command for extracting with full paths,
    // and leaves out other runs such as a listing. value(0) gives an empty string for a run
    // without arguments, where at(0) would assert.
    QList<Call> unpackCalls() const
    {
        QList<Call> calls;
        for (const Call& c : m_calls) {
            if (c.arguments.value(0) == QLatin1String("x"))
                calls << c;
        }
        return calls;
    }

private slots:
    void initTestCase()
    {
        m_env = std::make_unique<TestEnvironment>();
        // The observer holds a pointer to this object, so cleanupTestCase() has to take it out
        // again before the object goes away.
        ProcessRunner::setObserver([this](const QString& program, const QStringList& arguments) {
            m_calls.append({ program, arguments });
        });
    }

    // The three jobs as the callers hand them over, and what take() makes of them.
    void jobs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("inBackfillFolder");
        QTest::addColumn<int>("pollMs");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<qint64>("byteLimit");
        QTest::addColumn<bool>("emptied");
        // The three byte limits differ so that a job reading the wrong configuration field shows
        // up: 11 comes from liveBytes, 22 from backfillBytes and 33 from archiveBytes. The live
        // job is the one that stays out of the backfill folder, and the end-of-day job is the one
        // that empties its destination first.
        QTest::newRow("live") << "live"
                              << "rt.txt" << false << 700 << 5000 << qint64(11) << false;
        QTest::newRow("intraday") << "intraday"
                                  << "autobackfill.txt" << true << 50 << 90000 << qint64(22) << false;
        QTest::newRow("end of day") << "eod"
                                    << "backfilldata.zip" << true << 10 << 5000000 << qint64(33) << true;
    }

    void jobs()
    {
        QFETCH(QString, kind);
        QFETCH(QString, fileName);
        QFETCH(bool, inBackfillFolder);
        QFETCH(int, pollMs);
        QFETCH(int, timeoutMs);
        QFETCH(qint64, byteLimit);
        QFETCH(bool, emptied);

        FeroluxConfig config;
        // Every value is different, so no field can stand in for another unnoticed. The last three
        // apply to all three kinds of job and are checked with the same numbers in each row.
        config.liveBytes = 11;
        config.backfillBytes = 22;
        config.archiveBytes = 33;
        config.archiveUnpackedBytes = 44;
        config.archiveEntries = 55;
        config.unpackStallSeconds = 6;
        const QString url = QStringLiteral("http://127.0.0.1:1/x");
        // Any kind other than "live" and "intraday" ends up as the end-of-day job, so a misspelled
        // kind in the table would be tested as that one.
        const DownloadJob job = kind == QLatin1String("live") ? DownloadJob::live(url, config)
            : kind == QLatin1String("intraday")               ? DownloadJob::intraday(url, config)
                                                              : DownloadJob::endOfDay(url, config);

        // Built with a different name, address, folder and method, and given a running timer, so
        // that each comparison below proves that take() replaced the old value and did not just
        // find it there.
        MyDownloader downloader(
            QStringLiteral("before.txt"), QStringLiteral("http://127.0.0.1:1/before"), QStringLiteral("before"), 1);
        downloader.pollTimer->start(1000);
        downloader.take(job);
        QCOMPARE(downloader.fileName, fileName);
        QCOMPARE(downloader.outputFile.fileName(), Paths::inRoot(fileName));
        QCOMPARE(downloader.url, QUrl(url));
        QCOMPARE(downloader.method, 0);
        QCOMPARE(downloader.destinationExtr,
            inBackfillFolder ? Paths::backfillFolder() + QLatin1Char('/') : Paths::dataRoot());
        QVERIFY(!downloader.pollTimer->isActive()); // the caller starts polling once it is wired
        QCOMPARE(downloader.pollTimer->interval(), pollMs);
        QCOMPARE(downloader.timeoutTimer->interval(), timeoutMs);
        QCOMPARE(downloader.byteLimit, byteLimit);
        QCOMPARE(downloader.emptyDestinationFirst, emptied);
        QCOMPARE(downloader.unpackedByteLimit, qint64(44));
        QCOMPARE(downloader.entryLimit, 55);
        // The configuration counts seconds and the downloader milliseconds: 6 becomes 6000.
        QCOMPARE(downloader.unpackStallMs, 6000);
    }

    // A first tick shorter than the interval is followed by ticks at the interval; a longer one (a back-off
    // carried over) becomes the interval.
    void firstTick_data()
    {
        QTest::addColumn<int>("firstTickMs");
        QTest::addColumn<int>("intervalAfter");
        QTest::newRow("shorter") << 1 << 60;
        // A first tick of 0 ms fires as soon as the event loop runs. It must not stay the
        // interval, or the timer would fire on every pass of the loop.
        QTest::newRow("none") << 0 << 60;
        QTest::newRow("as long") << 60 << 60;
        QTest::newRow("longer") << 90 << 90;
    }

    void firstTick()
    {
        QFETCH(int, firstTickMs);
        QFETCH(int, intervalAfter);
        // The thread is never started here, so the downloader is not armed: the ticks come, but no
        // request leaves for the address.
        MyDownloader downloader(QStringLiteral("rt.txt"), QStringLiteral("http://127.0.0.1:1/x"), QString(), 0);
        downloader.take(DownloadJob::intraday(QStringLiteral("http://127.0.0.1:1/x"), FeroluxConfig()));
        // Replaces the 50 ms that an intraday job brings along. Because 60 differs from 50, the
        // last part of this test can tell the job's own interval from one left over from before.
        downloader.pollTimer->setInterval(60);
        QSignalSpy ticks(downloader.pollTimer, &QTimer::timeout);
        downloader.startPolling(firstTickMs);
        QVERIFY(downloader.pollTimer->isActive());
        QCOMPARE(downloader.pollTimer->interval(), firstTickMs);
        // wait() returns on the next tick after the call, not on one already recorded, so the two
        // waits see the first and the second tick. The first must switch the interval and the
        // second must leave it alone.
        QVERIFY(ticks.wait(2000));
        QCOMPARE(downloader.pollTimer->interval(), intervalAfter);
        QVERIFY(ticks.wait(2000));
        QCOMPARE(downloader.pollTimer->interval(), intervalAfter);

        // A new job before the first tick leaves nothing of the short tick behind.
        downloader.startPolling(1);
        // take() stops the timer and sets the interval to 50. If the change planned by
        // startPolling(1) were still pending, the next tick would put another interval in place of
        // the 50 checked below.
        downloader.take(DownloadJob::intraday(QStringLiteral("http://127.0.0.1:1/y"), FeroluxConfig()));
        downloader.pollTimer->start();
        QVERIFY(ticks.wait(2000));
        QCOMPARE(downloader.pollTimer->interval(), 50);
        QCOMPARE(downloader.msSinceAnswer(), qint64(-1)); // nothing has been answered
    }

    // Runs before every test and every data row. Removing and remaking the folder lets tests
    // compare its whole tree with what one archive should have left there.
    void init()
    {
        m_calls.clear();
        QDir(destination()).removeRecursively();
        QDir().mkpath(destination());
    }

    void cleanupTestCase() { ProcessRunner::setObserver({}); }

    void progressText_data()
    {
        QTest::addColumn<qlonglong>("received");
        QTest::addColumn<qlonglong>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 1000LL << 1000LL << "100";
        QTest::newRow("fraction") << 375LL << 1000LL << "37.5";
        // 33.3333 has six significant digits, not six decimals, and trailing zeros are dropped: a
        // whole answer reads 100 and 375 of 1000 reads 37.5.
        QTest::newRow("six digits") << 1LL << 3LL << "33.3333";
        QTest::newRow("nothing yet") << 0LL << 1000LL << "0";
        // Both counts are beyond the range of a 32-bit int, which ends at 2147483647, so the
        // calculation has to stay in a wider type.
        QTest::newRow("beyond 2 GiB") << 3000000000LL << 6000000000LL << "50";
        // Qt reports a total of -1 when the server names no length. That case and the empty body
        // below must both give 0, without a negative percentage or a division by zero.
        QTest::newRow("size unknown") << 4096LL << -1LL << "0";
        QTest::newRow("empty body") << 0LL << 0LL << "0";
    }

    void progressText()
    {
        QFETCH(qlonglong, received);
        QFETCH(qlonglong, total);
        QFETCH(QString, text);
        QCOMPARE(downloadProgressText(received, total), text);
    }

    void speedText_data()
    {
        QTest::addColumn<qlonglong>("received");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("idle") << 0LL << qint64(1000) << "0.0 bytes/sec";
        QTest::newRow("below 1024") << 1023LL << qint64(1000) << "1023.0 bytes/sec";
        QTest::newRow("1024 is kB") << 1024LL << qint64(1000) << "1.0 kB/s";
        // 12595 / 1024 is 12.2998, which one decimal shows as 12.3.
        QTest::newRow("kB rounded") << 12595LL << qint64(1000) << "12.3 kB/s";
        QTest::newRow("half rate") << 3072LL << qint64(2000) << "1.5 kB/s";
        // The unit is chosen from the rate before rounding: 1048575 is one byte short of 1 MiB, so
        // it stays in kB/s although 1023.999 is printed as 1024.0.
        QTest::newRow("below 1 MiB") << 1048575LL << qint64(1000) << "1024.0 kB/s";
        QTest::newRow("1 MiB is MB") << 1048576LL << qint64(1000) << "1.0 MB/s";
        // 5767168 bytes in 2 s are 2883584 bytes/sec, and divided by 1048576 that is 2.75, shown
        // as 2.8.
        QTest::newRow("MB") << 5767168LL << qint64(2000) << "2.8 MB/s";
        // Counting 0 ms as 1 ms avoids a division by zero: 512 bytes in 1 ms are 512000 bytes/sec,
        // or 500.0 kB/s.
        QTest::newRow("0 ms counts as 1 ms") << 512LL << qint64(0) << "500.0 kB/s";
    }

    void speedText()
    {
        QFETCH(qlonglong, received);
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, text);
        QCOMPARE(downloadSpeedText(received, elapsedMs), text);
    }

    void reportsProgressOnBothSignalsInOrder()
    {
        TestHttpServer http;
        serve(http, "/big", QByteArray(300 * 1024, 'q'));
        QVERIFY(http.start());
        auto d = makeDownloader(QStringLiteral("big.txt"), http.url(QStringLiteral("/big")));

        // Both signals write to one list, with "1 " or "2 " in front to tell which one it was, so
        // the list keeps the order between them as well as their texts.
        QStringList events;
        connect(d.get(), &MyDownloader::updateProgress, this,
            [&](const QString& p, const QString& s) { events << QStringLiteral("1 %1 | %2").arg(p, s); });
        connect(d.get(), &MyDownloader::updateProgress2, this,
            [&](const QString& p, const QString& s) { events << QStringLiteral("2 %1 | %2").arg(p, s); });
        QSignalSpy done(d.get(), &MyDownloader::downloadfinished);
        // Stopping the timer inside the signal keeps a further tick from sending a second request,
        // so the count stays at 1 and the list holds the progress of a single answer.
        connect(d.get(), &MyDownloader::downloadfinished, d->pollTimer, &QTimer::stop);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 5000);

        QVERIFY(!events.isEmpty());
        QCOMPARE(events.size() % 2, 0);
        static const QRegularExpression speed(QStringLiteral("^\\d+\\.\\d (bytes/sec|kB/s|MB/s)$"));
        // The events must come in pairs: updateProgress first, then updateProgress2 with the same
        // text. mid(2) cuts off the number and the blank, so the rest of both can be compared.
        for (int i = 0; i < events.size(); i += 2) {
            QVERIFY2(events.at(i).startsWith(QLatin1String("1 ")), qPrintable(events.at(i)));
            QCOMPARE(events.at(i + 1).mid(2), events.at(i).mid(2));
            QVERIFY2(speed.match(events.at(i).section(QStringLiteral(" | "), 1)).hasMatch(), qPrintable(events.at(i)));
        }
        // The second word of the last event is its percentage, as in "2 100 | 12.3 kB/s". The last
        // report has to be the finished one.
        QCOMPARE(events.last().section(QLatin1Char(' '), 1, 1), QStringLiteral("100"));
    }

    // Nothing leaves before the thread arms polling; afterwards, ticks during a slow answer send nothing, and
    // the first tick after completion sends the next request. All of it happens on this thread.
    void oneRequestInFlight()
    {
        // Declared before the server because the handler holds a reference to it: locals are
        // destroyed in reverse order, so the counter outlives the server and its threads. It is
        // atomic because the handler and the test run on different threads.
        std::atomic<int> arrivals { 0 };
        TestHttpServer http;
        http.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
            ++arrivals;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            res.set_content("slow answer", "text/plain");
        });
        QVERIFY(http.start());
        auto d = makeDownloader(QStringLiteral("rt.txt"), http.url(QStringLiteral("/slow")), 0, 10, 5000, false);

        QList<int> arrivalsAtFinish;
        QList<QThread*> finishedOn;
        QByteArrayList fileAtFinish;
        connect(d.get(), &MyDownloader::downloadfinished, this, [&] {
            // The number of requests at the moment an answer completes. A request sent by a tick
            // during the 300 ms wait would already be counted, and the first entry would be more
            // than 1.
            arrivalsAtFinish << arrivals.load();
            finishedOn << QThread::currentThread();
            fileAtFinish << readFile(Paths::inRoot(QStringLiteral("rt.txt")));
        });

        // About 15 ticks of 10 ms go by unarmed. If any of them sent something, the counter would
        // no longer be 0.
        QTest::qWait(150);
        QCOMPARE(arrivals.load(), 0);

        d->start();
        QTRY_VERIFY_WITH_TIMEOUT(arrivalsAtFinish.size() >= 2, 5000);
        QVERIFY(d->pollTimer->isActive());
        d->pollTimer->stop();
        // Some 30 ticks pass during each answer; only the first one after it sends again.
        QCOMPARE(arrivalsAtFinish.mid(0, 2), QList<int>({ 1, 2 }));
        // MyDownloader can be started like a thread, yet its signals must arrive on the thread
        // that created it, where the slots touch the test's own lists without a lock.
        QCOMPARE(finishedOn.first(), QThread::currentThread());
        QCOMPARE(fileAtFinish.first(), QByteArray("slow answer"));
        QCOMPARE(d->replyBuffer, QByteArray("slow answer"));
    }

    void timeoutAbortsAndNextTickRetries()
    {
        std::atomic<int> arrivals { 0 };
        std::atomic<bool> release { false };
        TestHttpServer http;
        http.server().Get("/quotes", [&](const httplib::Request&, httplib::Response& res) {
            if (++arrivals == 1) {
                // Holds the first request for up to 300 x 10 ms, 3 s in all, far beyond the 200 ms
                // timeout. The loop is bounded, so the handler ends by itself even if the test
                // stops early and release is never set.
                for (int i = 0; i < 300 && !release; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                res.set_content("too late", "text/plain");
                return;
            }
            res.set_content("fresh", "text/plain");
        });
        QVERIFY(http.start());
        auto d = makeDownloader(QStringLiteral("rt.txt"), http.url(QStringLiteral("/quotes")), 0, 20, 200);

        QStringList order;
        connect(d.get(), &MyDownloader::responseError, this, [&] { order << QStringLiteral("error"); });
        connect(d.get(), &MyDownloader::downloadfinished, this, [&] {
            order << QStringLiteral("finished");
            d->pollTimer->stop();
        });
        QTRY_VERIFY_WITH_TIMEOUT(order.contains(QStringLiteral("finished")), 5000);
        // Lets the first handler leave its loop, so that closing the server does not have to wait
        // out the rest of the 3 s.
        release = true;

        // Exactly one error and then one success: the abort is reported once, and the late first
        // answer neither completes nor overwrites the fresh one.
        QCOMPARE(order, QStringList({ QStringLiteral("error"), QStringLiteral("finished") }));
        QCOMPARE(arrivals.load(), 2);
        QCOMPARE(readFile(Paths::inRoot(QStringLiteral("rt.txt"))), QByteArray("fresh"));
    }

    // Each answer leaves the file and the buffer holding exactly its own bytes, whether it is longer, shorter or
    // empty, with its line ends as they came. The numbered answer arrives in many reads, past the reply's read
    // buffer and past the room kept for an answer of the last one's size.
    void eachAnswerLeavesItsOwnBytes()
    {
        QByteArray numbered;
        numbered.reserve(2 * 1024 * 1024); // appended to in place: each += reserves only what it adds
        // A line has at most 7 + 5 + 29 + 5 + 1 = 47 bytes, so 40000 lines need no more than
        // 1880000 bytes and fit the 2097152 reserved above.
        for (int i = 0; i < 40000; ++i)
            numbered
                += "NSE,SYM" + QByteArray::number(i) + "-I,20240102,09:15:00,21700.5," + QByteArray::number(i) + "\n";
        // The order matters, since each answer meets what the last one left. An empty answer
        // follows a short one, the numbered one is much longer than the 200002 bytes before it and
        // then comes again at its own size, and 5 bytes at the end must leave nothing of it
        // behind.
        const QByteArrayList answers { QByteArray("NSE,NIFTY,20240102,09:15:00,21700.5,10\r\nMCX,GOLD,1\r\n"),
            QByteArray("NSE,NIFTY\n"), QByteArray(), QByteArray(200000, 'x') + "\r\n", numbered, numbered,
            QByteArray("end\r\n") };
        std::atomic<int> arrivals { 0 };
        TestHttpServer http;
        http.server().Get("/quotes", [&](const httplib::Request&, httplib::Response& res) {
            const int i = arrivals++;
            // The index stops at the last answer, so a request beyond the list would get that one
            // again instead of an empty body.
            res.set_content(answers.value(qMin(i, answers.size() - 1)).toStdString(), "application/octet-stream");
        });
        QVERIFY(http.start());
        auto d = makeDownloader(QStringLiteral("rt.txt"), http.url(QStringLiteral("/quotes")), 0, 10);

        QByteArrayList files;
        QByteArrayList buffers;
        // File and buffer are read inside the signal, before another tick can start the request
        // that replaces them. Stopping the timer at the last answer keeps both lists as long as
        // the list of answers.
        connect(d.get(), &MyDownloader::downloadfinished, this, [&] {
            files << readFile(Paths::inRoot(QStringLiteral("rt.txt")));
            buffers << d->replyBuffer;
            if (files.size() == answers.size())
                d->pollTimer->stop();
        });
        QTRY_COMPARE_WITH_TIMEOUT(files.size(), answers.size(), 10000);
        QCOMPARE(files, answers);
        QCOMPARE(buffers, answers);
    }

    void errorKeepsLastAnswer_data()
    {
        QTest::addColumn<int>("status"); // 0: nothing listens on the port
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
        QTest::newRow("503") << 503;
        QTest::newRow("refused") << 0;
    }

    void errorKeepsLastAnswer()
    {
        QFETCH(int, status);
        TestHttpServer http;
        serve(http, "/ok", "last good answer");
        http.server().Get("/bad", [status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content("error page", "text/plain");
        });
        QVERIFY(http.start());

        QString badUrl = http.url(QStringLiteral("/bad"));
        if (status == 0) {
            // Listening without naming a port lets the system pick a free one. The probe closes at
            // the end of this block, so nothing should be listening there when the downloader
            // connects and the connection is refused.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            badUrl = QStringLiteral("http://127.0.0.1:%1/bad").arg(probe.serverPort());
        }

        auto d = makeDownloader(QStringLiteral("rt.txt"), http.url(QStringLiteral("/ok")));
        QSignalSpy done(d.get(), &MyDownloader::downloadfinished);
        QSignalSpy failed(d.get(), &MyDownloader::responseError);
        // After the good answer the downloader is pointed at the failing address. initialize()
        // must leave the timer running, unlike take(), since the failures awaited below come from
        // the ticks that follow.
        connect(d.get(), &MyDownloader::downloadfinished, this,
            [&] { d->initialize(QStringLiteral("rt.txt"), badUrl, destination(), 0); });
        QTRY_VERIFY_WITH_TIMEOUT(done.count() >= 1, 5000);

        // The next tick tries again after a failure.
        QTRY_VERIFY_WITH_TIMEOUT(failed.count() >= 2, 5000);
        // An error page or a refused connection must not count as a completed download, and the
        // checks below make sure that its text reaches neither the file nor the buffer.
        QCOMPARE(done.count(), 1);
        QCOMPARE(readFile(Paths::inRoot(QStringLiteral("rt.txt"))), QByteArray("last good answer"));
        QCOMPARE(d->replyBuffer, QByteArray("last good answer"));
        QVERIFY(d->pollTimer->isActive());
    }

    void postSplitsAtLastQuestionMark_data()
    {
        QTest::addColumn<QString>("tail"); // after http://127.0.0.1:<port>
        QTest::addColumn<QByteArray>("body"); // "{url}" stands for the whole URL
        QTest::newRow("query") << "/quotes?uid=AB12&sym=RELIANCE,INFY" << QByteArray("uid=AB12&sym=RELIANCE,INFY");
        // The body starts after the last question mark, so x=1 and y=2 do not become part of it.
        QTest::newRow("several ?") << "/quotes?x=1?y=2?uid=AB12&sym=TCS" << QByteArray("uid=AB12&sym=TCS");
        // Without a question mark the whole URL is the body. The port is not known until the
        // server runs, so the test puts the real URL in place of "{url}".
        QTest::newRow("no ?") << "/quotes" << QByteArray("{url}");
        // The letter must arrive in the body as its two UTF-8 bytes, C3 9C, and not
        // percent-encoded.
        QTest::newRow("UTF-8") << QString::fromUtf8("/quotes?sym=M\u00dcNCHEN") << QByteArray("sym=M\xc3\x9cNCHEN");
    }

    void postSplitsAtLastQuestionMark()
    {
        QFETCH(QString, tail);
        QFETCH(QByteArray, body);
        // Guards the three strings below: the handler writes them on a server thread and the test
        // reads them on its own.
        std::mutex lock;
        std::string path, received, contentType;
        TestHttpServer http;
        http.server().Post("/quotes", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> guard(lock);
            path = req.path;
            received = req.body;
            contentType = req.get_header_value("Content-Type");
            res.set_content("posted", "text/plain");
        });
        QVERIFY(http.start());
        const QString url = http.url(tail);
        body.replace("{url}", url.toUtf8());

        auto d = makeDownloader(QStringLiteral("rt.txt"), url, 1);
        QSignalSpy done(d.get(), &MyDownloader::downloadfinished);
        connect(d.get(), &MyDownloader::downloadfinished, d->pollTimer, &QTimer::stop);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 5000);

        std::lock_guard<std::mutex> guard(lock);
        // httplib keeps the query out of req.path, so for the row with several question marks this
        // checks that the path is still /quotes, not what became of x=1?y=2.
        QCOMPARE(QByteArray::fromStdString(path), QByteArray("/quotes"));
        QCOMPARE(QByteArray::fromStdString(received), body);
        QCOMPARE(QByteArray::fromStdString(contentType), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(readFile(Paths::inRoot(QStringLiteral("rt.txt"))), QByteArray("posted"));
    }

    // The POST's address and body are made once for a URL: the same URL sends the same again, and a URL set anew,
    // directly (as the main window re-targets the live feed) or by initialize(), sends its own.
    void postFollowsTheUrl()
    {
        std::mutex lock;
        QByteArrayList received;
        TestHttpServer http;
        for (const char* path : { "/a", "/b" })
            http.server().Post(path, [&](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard<std::mutex> guard(lock);
                received << QByteArray::fromStdString(req.path + " " + req.body);
                res.set_content("posted", "text/plain");
            });
        QVERIFY(http.start());

        auto d = makeDownloader(QStringLiteral("rt.txt"), http.url(QStringLiteral("/a?uid=1&send=X")), 1);
        int answers = 0;
        connect(d.get(), &MyDownloader::downloadfinished, this, [&] {
            // Nothing changes after the first answer, so the second request repeats the first. The
            // second answer sets the URL directly, the third uses initialize() and the fourth
            // stops the timer, which makes exactly four requests. Each change happens between two
            // requests, so the next tick is the first to use it.
            if (++answers == 2)
                d->url = QUrl(http.url(QStringLiteral("/b?uid=1&send=Y")), QUrl::TolerantMode);
            else if (answers == 3)
                d->initialize(QStringLiteral("rt.txt"), http.url(QStringLiteral("/a?uid=2&send=Z")), destination(), 1);
            else if (answers == 4)
                d->pollTimer->stop();
        });
        QTRY_COMPARE_WITH_TIMEOUT(answers, 4, 10000);

        std::lock_guard<std::mutex> guard(lock);
        QCOMPARE(
            received, QByteArrayList({ "/a uid=1&send=X", "/a uid=1&send=X", "/b uid=1&send=Y", "/a uid=2&send=Z" }));
    }

    void zipSuffixDecidesUnpacking_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("unpacked");
        // The suffix is compared without regard to case, and it must be at the end:
        // "quotes.zip.txt" holds the same archive in its last row but is stored like any text.
        QTest::newRow("upper case") << "DATA.ZIP" << true;
        QTest::newRow("archive") << "backfilldata.zip" << true;
        QTest::newRow("zip inside the name") << "quotes.zip.txt" << false;
    }

    void zipSuffixDecidesUnpacking()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, unpacked);
        const QByteArray zip = ZipFixture()
                                   .add(QStringLiteral("NSE_EOD.txt"), "RELIANCE,20240102,2600\n")
                                   .add(QStringLiteral("sub/MCX_EOD.txt"), "GOLD,20240102,63000\n")
                                   .bytes();
        TestHttpServer http;
        serve(http, "/archive", zip);
        QVERIFY(http.start());
        auto d = makeDownloader(fileName, http.url(QStringLiteral("/archive")));
        QSignalSpy done(d.get(), &MyDownloader::downloadfinished);
        connect(d.get(), &MyDownloader::downloadfinished, d->pollTimer, &QTimer::stop);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);

        const QString output = Paths::inRoot(fileName);
        if (unpacked) {
            const QList<Call> calls = unpackCalls();
            QCOMPARE(calls.size(), 1);
            QCOMPARE(calls.first().program, Platform::sevenZipProgram());
            // The exact command: x keeps the folders of the archive, -o names the target without a
            // blank in between, -y answers every question with yes so that 7-Zip never waits for
            // input, and -bsp1 sends its progress to standard output.
            QCOMPARE(calls.first().arguments,
                QStringList({ QStringLiteral("x"), Paths::native(output), QStringLiteral("-o") + destination(),
                    QStringLiteral("-y"), QStringLiteral("-bsp1") }));
            QCOMPARE(treeOf(destination()),
                QStringList(
                    { QStringLiteral("NSE_EOD.txt"), QStringLiteral("sub"), QStringLiteral("sub/MCX_EOD.txt") }));
            QCOMPARE(readFile(destination() + QStringLiteral("sub/MCX_EOD.txt")), QByteArray("GOLD,20240102,63000\n"));
            QVERIFY(!QFile::exists(output));
            // An archive goes to disk, not into the buffer that holds the last text answer.
            QVERIFY(d->replyBuffer.isEmpty());
        } else {
            // Checks all process starts, not just the unpacking ones: for a name without the
            // suffix 7-Zip must not even be asked for a listing.
            QVERIFY(m_calls.isEmpty());
            QVERIFY(treeOf(destination()).isEmpty());
            QCOMPARE(readFile(output), zip);
            QCOMPARE(d->replyBuffer, zip);
        }
    }

    void hostileArchiveUnpacksNothing_data()
    {
        // Paths relative to the data root; the destination is <root>/Backfill/.
        QTest::addColumn<QByteArray>("zip");
        QTest::addColumn<QString>("escapee"); // where an escaped file would land, relative to the data root
        const QString root = m_env->root();
        QTest::newRow("dot-dot") << ZipFixture().add(QStringLiteral("../evil.txt"), "x").bytes() << "evil.txt";
        // Goes into a, back to Backfill and from there up to the data root. Dropping a leading
        // "../" would not catch it.
        QTest::newRow("nested dot-dot") << ZipFixture().add(QStringLiteral("a/../../evil.txt"), "x").bytes()
                                        << "evil.txt";
        // On Windows a backslash separates folders, so this name climbs out just like the first
        // row. It is refused on every platform.
        QTest::newRow("backslash dot-dot")
            << ZipFixture().add(QStringLiteral("..\\evil.txt"), "x").bytes() << "evil.txt";
        QTest::newRow("absolute") << ZipFixture().add(root + QStringLiteral("/evil.txt"), "x").bytes() << "evil.txt";
        QTest::newRow("drive letter") << ZipFixture().add(QStringLiteral("C:\\evil.txt"), "x").bytes() << "evil.txt";
        // The link by itself puts no file outside the destination, but anything written through it
        // later would land in the data root, so it is refused as well. The next row adds such a
        // file.
        QTest::newRow("symlink") << ZipFixture().add(QStringLiteral("lnk"), root.toUtf8(), ZipFixture::symlink).bytes()
                                 << "evil.txt";
        QTest::newRow("file through a symlink") << ZipFixture()
                                                       .add(QStringLiteral("lnk"), root.toUtf8(), ZipFixture::symlink)
                                                       .add(QStringLiteral("lnk/evil.txt"), "x")
                                                       .bytes()
                                                << "evil.txt";
        // One bad entry refuses the whole archive: good.txt must not appear either.
        QTest::newRow("good file beside a bad one")
            << ZipFixture().add(QStringLiteral("good.txt"), "fine").add(QStringLiteral("../evil.txt"), "x").bytes()
            << "evil.txt";
    }

    void hostileArchiveUnpacksNothing()
    {
        QFETCH(QByteArray, zip);
        QFETCH(QString, escapee);
        TestHttpServer http;
        serve(http, "/archive", zip);
        QVERIFY(http.start());
        // Taken before the download, so that the comparison at the end shows any trace left
        // anywhere under the root, including the archive itself and temporary files.
        const QStringList rootBefore = treeOf(m_env->root());

        // The warning has to be announced before it is logged. Qt Test also fails the test if it
        // never comes, so this line checks that the refusal is logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Refused to unpack backfilldata\\.zip")));
        auto d = makeDownloader(QStringLiteral("backfilldata.zip"), http.url(QStringLiteral("/archive")));
        QSignalSpy done(d.get(), &MyDownloader::downloadfinished);
        QSignalSpy failed(d.get(), &MyDownloader::unpackFailed);
        connect(d.get(), &MyDownloader::unpackFailed, d->pollTimer, &QTimer::stop);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
        QVERIFY2(failed.first().first().toString().startsWith(QStringLiteral("The archive was refused")),
            qPrintable(failed.first().first().toString()));
        QCOMPARE(done.count(), 0); // nothing to import

        // The archive may have been listed to judge it, so other starts are allowed here, but no
        // run that extracts.
        QVERIFY(unpackCalls().isEmpty());
        QCOMPARE(treeOf(destination()), QStringList());
        QVERIFY(!QFile::exists(m_env->root() + QLatin1Char('/') + escapee));
        QVERIFY(!QFile::exists(Paths::eodArchiveFile()));
        QCOMPARE(treeOf(m_env->root()), rootBefore);
    }

    void missingSevenZip()
    {
        const QByteArray zip = ZipFixture().add(QStringLiteral("a.txt"), "a").bytes();
        TestHttpServer http;
        serve(http, "/archive", zip);
        QVERIFY(http.start());
        QTemporaryDir emptyPath;
        const QByteArray oldPath = qgetenv("PATH");
        // With an empty folder as the only search path, 7-Zip cannot be found by its name. The old
        // value is put back below, since the variable belongs to the whole process and other tests
        // need 7-Zip.
        qputenv("PATH", QFile::encodeName(emptyPath.path()));

        // Reported once, for the user, through its own signal: no completion, no failed request, no log line.
        static QStringList logged;
        logged.clear();
        // A message handler is a plain function pointer, so the lambda cannot capture anything and
        // writes to a static list. That list would keep its lines between runs, hence the clear()
        // before.
        const QtMessageHandler previous
            = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; });
        auto d = makeDownloader(QStringLiteral("DATA.ZIP"), http.url(QStringLiteral("/archive")));
        QSignalSpy done(d.get(), &MyDownloader::downloadfinished);
        QSignalSpy failed(d.get(), &MyDownloader::responseError);
        QSignalSpy unpackFailed(d.get(), &MyDownloader::unpackFailed);
        connect(d.get(), &MyDownloader::unpackFailed, d->pollTimer, &QTimer::stop);
        // The result is kept and checked further down, because QTRY_ and QVERIFY macros return
        // from the test when they fail and would leave the message handler and PATH changed for
        // the tests after it.
        const bool finished = QTest::qWaitFor([&] { return unpackFailed.count() == 1; }, 10000);
        // If the wait ran out, the signal has not stopped the timer, so it is stopped here before
        // PATH is restored.
        d->pollTimer->stop();
        qInstallMessageHandler(previous);
        qputenv("PATH", oldPath);

        QVERIFY(finished);
        QVERIFY2(unpackFailed.first().first().toString().contains(QStringLiteral("could not be started")),
            qPrintable(unpackFailed.first().first().toString()));
        QCOMPARE(done.count(), 0);
        QCOMPARE(failed.count(), 0);
        QVERIFY2(logged.isEmpty(), qPrintable(logged.join(QLatin1Char('\n'))));
        QVERIFY(treeOf(destination()).isEmpty());
        QVERIFY(!QFile::exists(Paths::inRoot(QStringLiteral("DATA.ZIP"))));
    }

    void endlessAnswerIsCutAtItsLimit_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("announced"); // the server names a length beyond the limit up front
        QTest::newRow("text, streamed") << "rt.txt" << false;
        QTest::newRow("archive, streamed") << "backfilldata.zip" << false;
        QTest::newRow("text, announced") << "rt.txt" << true;
    }

    void endlessAnswerIsCutAtItsLimit()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, announced);
        constexpr qint64 limit = 1 << 20;
        const QByteArray previous("previous answer\n");
        // Gives the test something to lose: an answer that is cut off must leave the file as it
        // was before the request.
        QVERIFY(writeFile(Paths::inRoot(fileName), previous));
        // The server writes until the client closes the connection, or gives up at 1 GiB. How much of it got
        // through before the cut depends on how busy the machine was (the HTTP thread reads on while the main
        // thread is held up), not on the downloader, so what is checked is who ended the answer.
        constexpr qint64 serverLimit = qint64(1) << 30;
        std::atomic<qint64> sent { 0 };
        std::atomic<bool> cut { false };
        TestHttpServer http;
        http.server().Get("/endless", [&sent, &cut, announced](const httplib::Request&, httplib::Response& res) {
            const std::string chunk(64 * 1024, 'x');
            // httplib calls the provider after the handler has returned, so the chunk is captured
            // by value. The two counters belong to the test function and are captured by
            // reference.
            auto provider = [&sent, &cut, chunk](size_t, httplib::DataSink& sink) {
                // A failed write means that the connection is gone. This is the sign that the
                // client ended the answer, as opposed to the server reaching its own limit after
                // 16384 chunks of 64 KiB.
                if (!sink.write(chunk.data(), chunk.size())) {
                    cut = true;
                    return false;
                }
                sent += qint64(chunk.size());
                return sent < serverLimit;
            };
            // With a content provider the length goes out in the header before any data; the
            // chunked form names none. The inner lambda only drops the length argument that the
            // first form passes in addition.
            if (announced)
                res.set_content_provider(size_t(serverLimit), "text/plain",
                    [provider](size_t offset, size_t, httplib::DataSink& sink) { return provider(offset, sink); });
            else
                res.set_chunked_content_provider("text/plain", provider);
        });
        QVERIFY(http.start());

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("grew past 1048576 bytes")));
        // The 60 s timeout keeps the timeout timer out of the way, so that the byte limit is what
        // ends the answer.
        auto d = makeDownloader(fileName, http.url(QStringLiteral("/endless")), 0, 10, 60000);
        // 1 << 20 is the 1048576 named in the expected warning. Setting it now is early enough,
        // since no tick has been handled yet.
        d->byteLimit = limit;
        QSignalSpy failed(d.get(), &MyDownloader::responseError);
        QSignalSpy done(d.get(), &MyDownloader::downloadfinished);
        connect(d.get(), &MyDownloader::responseError, d->pollTimer, &QTimer::stop);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 60000);
        QCOMPARE(done.count(), 0);
        // The downloader closed the connection: the server's next write failed, before its own end.
        QTRY_VERIFY_WITH_TIMEOUT(cut || sent >= serverLimit, 60000);
        QVERIFY2(cut && sent < serverLimit, qPrintable(QString::number(sent)));
        QVERIFY(d->replyBuffer.isEmpty());
        QCOMPARE(readFile(Paths::inRoot(fileName)), previous);
        // Looks in the root for names made of the file name, a dot and something more. Hidden
        // files are included, so a temporary file cannot escape the check by its attributes.
        const QStringList left = QDir(m_env->root()).entryList(QDir::Files | QDir::Hidden);
        for (const QString& name : left)
            QVERIFY2(!name.startsWith(fileName + QLatin1Char('.')), qPrintable(name)); // no temporary file left
    }

    void httpsWithTheServersCaOnly()
    {
        // A CA and a server certificate for 127.0.0.1, made for this test.
        QTemporaryDir dir;
        // True only if openssl ended by itself within 30 s with exit code 0. If it cannot be
        // started, waitForFinished() returns false and the test fails at that step.
        const auto openssl = [&dir](const QStringList& arguments) {
            QProcess p;
            p.setWorkingDirectory(dir.path());
            p.start(QStringLiteral("openssl"), arguments);
            return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        };
        // Names the server by its IP address, which is how the URL below gives the host. The entry
        // goes in when the certificate is signed, because openssl x509 does not copy extensions
        // from the request unless told to.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("san.cnf")), "subjectAltName=IP:127.0.0.1\n"));
        // The CA comes first, then the server's key and request, then the signature, which needs
        // the files of both steps. -nodes leaves the keys without a passphrase, so the server can
        // load its key unattended.
        QVERIFY(openssl({ "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Test CA",
            "-keyout", "ca.key", "-out", "ca.pem" }));
        QVERIFY(openssl({ "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "server.key",
            "-out", "server.csr" }));
        QVERIFY(openssl({ "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-days", "2", "-extfile", "san.cnf", "-out", "server.pem" }));

        httplib::SSLServer server(dir.filePath(QStringLiteral("server.pem")).toUtf8().constData(),
            dir.filePath(QStringLiteral("server.key")).toUtf8().constData());
        QVERIFY(server.is_valid());
        server.Get("/rt",
            [](const httplib::Request&, httplib::Response& res) { res.set_content("over TLS\n", "text/plain"); });
        // Binding before the thread starts makes the port known here, where the URL needs it.
        const int port = server.bind_to_any_port("127.0.0.1");
        QVERIFY(port > 0);
        std::thread thread([&server] { server.listen_after_bind(); });
        const QString url = QStringLiteral("https://127.0.0.1:%1/rt").arg(port);

        // Not signed by a CA the system trusts: refused.
        {
            auto d = makeDownloader(QStringLiteral("rt.txt"), url);
            QSignalSpy done(d.get(), &MyDownloader::downloadfinished);
            QSignalSpy failed(d.get(), &MyDownloader::responseError);
            connect(d.get(), &MyDownloader::responseError, d->pollTimer, &QTimer::stop);
            QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
            QCOMPARE(done.count(), 0);
        }
        // With the server's CA among the trusted ones: the answer arrives.
        const QSslConfiguration previous = QSslConfiguration::defaultConfiguration();
        // A copy of the default with one more CA, so the system's own ones stay trusted. The
        // default applies to the whole process, so the earlier one is put back after the block.
        QSslConfiguration trusting = previous;
        trusting.addCaCertificates(dir.filePath(QStringLiteral("ca.pem")));
        QSslConfiguration::setDefaultConfiguration(trusting);
        {
            auto d = makeDownloader(QStringLiteral("rt.txt"), url);
            QSignalSpy done(d.get(), &MyDownloader::downloadfinished);
            connect(d.get(), &MyDownloader::downloadfinished, d->pollTimer, &QTimer::stop);
            QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
            QCOMPARE(d->replyBuffer, QByteArray("over TLS\n"));
        }
        QSslConfiguration::setDefaultConfiguration(previous);
        // listen_after_bind() returns once the server is stopped, so stop() has to come before
        // join(), which would otherwise wait forever.
        server.stop();
        thread.join();
    }

    void listingVerdict_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<bool>("safe");
        // What 7-Zip prints before the entries. The Path in this part is the archive's own, an
        // absolute one, and must not be judged as an entry; entries begin after the line of ten
        // dashes.
        const QByteArray head
            = "Listing archive: /data/DATA.ZIP\n\n--\nPath = /data/DATA.ZIP\nType = zip\n\n----------\n";
        QTest::newRow("plain entries") << head
                + "Path = a.txt\nAttributes = A\n\nPath = sub/b.txt\nAttributes = A_ -rw-r--r--\n"
                                       << true;
        QTest::newRow("windows line ends") << head + "Path = a.txt\r\nAttributes = A\r\n" << true;
        // Two dots are a way out only as a whole part of a path, not inside a name such as
        // v1..2.txt.
        QTest::newRow("dots inside names") << head + "Path = v1..2.txt\n\nPath = ./a.txt\n\nPath = .hidden\n" << true;
        QTest::newRow("empty archive") << head << true;
        // Without the line of dashes nothing shows where entries would begin, so the listing is
        // refused rather than taken for an empty archive, which does have that line.
        QTest::newRow("no entry separator") << QByteArray("Errors: 1\n") << false;
        QTest::newRow("three dots") << head + "Path = .../x.txt\n" << false;
        // Windows drops dots and blanks at the end of a name, so ".. " can turn into "..". The row
        // before covers parts made of more dots in the same way.
        QTest::newRow("dots and space") << head + "Path = .. \\x.txt\n" << false;
        QTest::newRow("dot-dot on windows lines") << head + "Path = ..\\x.txt\r\n" << false;
        QTest::newRow("reparse point") << head + "Path = lnk\nAttributes = AL\n" << false;
        QTest::newRow("tar symlink") << head + "Path = lnk\nMode = lrwxrwxrwx\nSymbolic Link = /etc\n" << false;
        // A hard link is judged by its target: f lies inside the destination and passes, while the
        // target in the next row climbs out of it.
        QTest::newRow("tar hard link inside") << head + "Path = f\n\nPath = h\nHard Link = f\n" << true;
        QTest::newRow("tar hard link outside") << head + "Path = h\nHard Link = ../../etc/passwd\n" << false;
        // The length is given because the text contains a NUL, at which a plain literal would end:
        // 13 bytes for the first line, 2 for the NUL and the line break, 22 for the last line, 37
        // in all.
        QTest::newRow("NUL before a bad entry")
            << head + QByteArray("Path = a.txt\n\0\nPath = ../../evil.txt\n", 37) << false;
        QTest::newRow("NUL inside a name") << head + QByteArray("Path = a\0.txt\n", 14) << false;
        QTest::newRow("NUL in the head") << QByteArray("Listing\0\n", 9) + head.mid(7) + "Path = a.txt\n" << false;
        // A line break inside a name leaves a second line that has no key, so the block cannot be
        // read reliably and is refused.
        QTest::newRow("name with a line break") << head + "Path = a\n../../evil.txt\n" << false;
        QTest::newRow("text after the entries") << head + "Path = a.txt\n\nWarnings: 1\n" << false;
        // Each block has to start with its Path. Otherwise the attributes of a link could be read
        // as belonging to no entry and go unnoticed.
        QTest::newRow("block without its path") << head + "Path = a.txt\n\nAttributes = AL\n" << false;
        // A value must be set off by a blank after the equals sign. An empty one may lack it, as
        // "Comment =" does in the next row.
        QTest::newRow("key without blank") << head + "Path =../x\n" << false;
        QTest::newRow("empty values") << head + "Path = a.txt\nCreated = \nComment =\n" << true;
    }

    void listingVerdict()
    {
        QFETCH(QByteArray, listing);
        QFETCH(bool, safe);
        const ArchiveListing::Verdict verdict = ArchiveListing::check(listing);
        QVERIFY2(verdict.safe == safe, qPrintable(verdict.entry + QLatin1Char(' ') + verdict.reason));
    }

    void listingWithinBounds_data()
    {
        QTest::addColumn<QByteArray>("entries");
        QTest::addColumn<qint64>("freeBytes");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        const qint64 plenty = qint64(1) << 40;
        // 400 + 300 + 300 is exactly the limit of 1000 set in the test below, so this passes; one
        // more byte in the next row does not.
        const QByteArray three = "Path = a\nSize = 400\n\nPath = b\nSize = 300\n\nPath = c\nSize = 300\n";
        QTest::newRow("sizes up to the limit") << three << plenty << "";
        QTest::newRow("sizes past the limit") << three + "\nPath = d\nSize = 1\n"
                                              << plenty << "it would unpack more than 1000 bytes";
        // The first size is the largest a qint64 can hold. Adding 9 to it without a check would
        // overflow, and a sum that wrapped to a negative number would look small.
        QTest::newRow("sizes that overflow")
            << QByteArray("Path = a\nSize = 9223372036854775807\n\nPath = b\nSize = 9\n") << plenty
            << "it would unpack more than";
        QTest::newRow("folder without a size") << QByteArray("Path = sub\nSize = \nFolder = +\n") << plenty << "";
        // A size that is not a plain number is refused; reading it as 0 or 1 would let the entry
        // slip under the limit.
        QTest::newRow("size not a number") << QByteArray("Path = a\nSize = 1e9\n") << plenty << "not understood";
        QTest::newRow("entries up to the limit")
            << QByteArray("Path = a\n\nPath = b\n\nPath = c\n\nPath = d\n") << plenty << "";
        QTest::newRow("one entry too many") << QByteArray("Path = a\n\nPath = b\n\nPath = c\n\nPath = d\n\nPath = e\n")
                                            << plenty << "it holds more than 4 entries";
        // The three sizes add up to 1000, so the room needed for 1000 bytes is just enough, and
        // one byte less is refused.
        QTest::newRow("fits the disk with room") << three << ArchiveListing::neededRoom(1000) << "";
        QTest::newRow("fills the disk") << three << ArchiveListing::neededRoom(1000) - 1 << "do not fit";
        QTest::newRow("deflate") << QByteArray("Path = a\nMethod = Deflate\n") << plenty << "";
        QTest::newRow("zip's lzma") << QByteArray("Path = a\nMethod = LZMA:eos\n") << plenty << "";
        // A bare number is a power of two: 26 stands for 2^26 bytes, or 64 MiB. With a letter the
        // number is a count of that unit, as in the next row, whose 256m is exactly the most that
        // is allowed.
        QTest::newRow("lzma2, 64 MiB") << QByteArray("Path = a\nMethod = BCJ LZMA2:26\n") << plenty << "";
        QTest::newRow("lzma, 256 MiB") << QByteArray("Path = a\nMethod = LZMA:256m\n") << plenty << "";
        QTest::newRow("lzma, patched to 3840 MiB")
            << QByteArray("Path = a\nMethod = LZMA:3840m\n") << plenty << "more than 256.00 MiB of memory";
        QTest::newRow("lzma2 as a power") << QByteArray("Path = a\nMethod = LZMA2:30\n") << plenty << "of memory";
        // 1572864 KiB are 1536 MiB, well over the 256 MiB allowed.
        QTest::newRow("lzma2 in kB") << QByteArray("Path = a\nMethod = LZMA2:1572864k\n") << plenty << "of memory";
        // Each coder in the list counts. LZMA2:24 needs 16 MiB and would pass, but the LZMA:1g
        // behind it does not.
        QTest::newRow("second coder") << QByteArray("Path = a\nMethod = BCJ2 LZMA2:24 LZMA:1g\n") << plenty
                                      << "of memory";
        // For PPMD the number behind mem is what counts: 30 stands for 2^30 bytes, or 1 GiB, while
        // the 24 in the next row stands for 16 MiB.
        QTest::newRow("ppmd model") << QByteArray("Path = a\nMethod = PPMD:o6:mem30\n") << plenty << "of memory";
        QTest::newRow("ppmd, small model") << QByteArray("Path = a\nMethod = PPMD:o6:mem24\n") << plenty << "";
        QTest::newRow("absurd power") << QByteArray("Path = a\nMethod = LZMA:4000000000\n") << plenty << "of memory";
        // Shifted by 30 these would pass the type's end (2^63, and past it), not the limit.
        QTest::newRow("lzma, 2^33 GiB") << QByteArray("Path = a\nMethod = LZMA:8589934592g\n") << plenty << "of memory";
        QTest::newRow("lzma, ten nines GiB")
            << QByteArray("Path = a\nMethod = LZMA:9999999999g\n") << plenty << "of memory";
        QTest::newRow("ppmd, ten nines MiB")
            << QByteArray("Path = a\nMethod = PPMD:o6:mem9999999999m\n") << plenty << "of memory";
    }

    void listingWithinBounds()
    {
        QFETCH(QByteArray, entries);
        QFETCH(qint64, freeBytes);
        QFETCH(QString, refusal);
        // The head carries a Physical Size far above the limit of 1000. It describes the archive
        // file, so it must not be added to the sizes of the entries.
        const QByteArray listing
            = "Listing archive: a.zip\n\n--\nPath = a.zip\nType = zip\nPhysical Size = 99999999999\n\n"
              "----------\n"
            + entries;
        // The bounds are, in order, 1000 unpacked bytes, 4 entries and the free bytes of the row.
        const ArchiveListing::Verdict verdict = ArchiveListing::check(listing, { 1000, 4, freeBytes });
        QVERIFY2(verdict.safe == refusal.isEmpty(), qPrintable(verdict.reason));
        // Every text contains the empty string, so for accepted rows this check passes whatever
        // the reason holds.
        QVERIFY2(verdict.reason.contains(refusal), qPrintable(verdict.reason));
    }
};

// Runs the tests under a QCoreApplication: the timers and the network need its event loop, but no
// display is required.
QTEST_GUILESS_MAIN(tst_Downloader)
#include "tst_downloader.moc"
