// The self-update download's pace: a minimum rate and an overall cap, on a clock the test moves.
#include "net/updatedownload.h"
#include "support/testhttpserver.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

namespace {

// An archive the server sends one chunk at a time, each when the test releases it, and a statement that never
// verifies: a download that arrives whole ends in failed() only after the statement was asked for.
struct HeldArchive {
    qint64 total = 0;
    qint64 firstChunkBytes = 0;
    qint64 chunkBytes = 0;
    QSemaphore released;
    std::atomic<bool> closing { false };
    std::atomic<bool> statementAsked { false };

    void serve(httplib::Server& server)
    {
        server.Get("/releases/update45.zip", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider(
                "application/zip", [this, sent = qint64(0)](size_t, httplib::DataSink& sink) mutable {
                    while (!released.tryAcquire(1, 100)) {
                        if (closing)
                            return false;
                    }
                    if (closing)
                        return false;
                    const qint64 bytes = qMin(sent == 0 ? firstChunkBytes : chunkBytes, total - sent);
                    const std::string chunk(static_cast<size_t>(bytes), 'z');
                    if (!sink.write(chunk.data(), chunk.size()))
                        return false;
                    sent += bytes;
                    if (sent >= total)
                        sink.done();
                    return true;
                });
        });
        server.Get("/releases/update45.zip.sig", [this](const httplib::Request&, httplib::Response& response) {
            statementAsked = true;
            response.set_content("not a statement", "text/plain");
        });
    }
};

} // namespace

class tst_updatedownload : public QObject {
    Q_OBJECT
private slots:
    void pace_data();
    void pace();
};

void tst_updatedownload::pace_data()
{
    QTest::addColumn<qint64>("limitBytes"); // the largest allowed archive, which is what the server sends
    QTest::addColumn<qint64>("firstChunkBytes"); // what comes at once when the download begins
    QTest::addColumn<qint64>("chunkBytes"); // and then each step
    QTest::addColumn<int>("stepSeconds"); // on the test's clock, between two chunks
    QTest::addColumn<int>("endedAt"); // the second the download is given up; -1: it arrives whole

    // 2 KiB/s of the largest allowed archive: 256 s, within the cap of 256 + 60 s.
    QTest::newRow("2 KiB/s of the largest archive")
        << qint64(512 << 10) << qint64(2 << 10) << qint64(2 << 10) << 1 << -1;
    // 16 KiB a minute keeps the minimum rate; only the cap (128 + 60 s for 256 KiB) ends it.
    QTest::newRow("16 KiB a minute, ended by the cap")
        << qint64(256 << 10) << qint64(16 << 10) << qint64(16 << 10) << 60 << 188;
    // 12 KiB in the first minute is a stall.
    QTest::newRow("a trickle") << qint64(1 << 20) << qint64(1 << 10) << qint64(1 << 10) << 5 << 60;
    QTest::newRow("just under 16 KiB a minute") << qint64(1 << 20) << qint64(15 << 10) << qint64(15 << 10) << 60 << 60;
    // Each minute counts its own bytes: half the archive at once carries no later minute, and the 12 KiB of the
    // second minute end it there, long before the cap (512 + 60 s).
    QTest::newRow("fast, then a trickle") << qint64(1 << 20) << qint64(512 << 10) << qint64(1 << 10) << 5 << 120;
}

void tst_updatedownload::pace()
{
    QFETCH(qint64, limitBytes);
    QFETCH(qint64, firstChunkBytes);
    QFETCH(qint64, chunkBytes);
    QFETCH(int, stepSeconds);
    QFETCH(int, endedAt);

    QTemporaryDir work;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    auto back = qScopeGuard([&before] { QDir::setCurrent(before); });

    HeldArchive archive;
    archive.total = limitBytes;
    archive.firstChunkBytes = firstChunkBytes;
    archive.chunkBytes = chunkBytes;
    TestHttpServer http;
    archive.serve(http.server());
    QVERIFY(http.start());
    auto closeServer = qScopeGuard([&] {
        archive.closing = true;
        http.stop();
    });

    // The stall timer runs on the wall clock: far out of the way here.
    auto download = std::make_unique<UpdateDownload>(
        UpdateDownload::Limits { limitBytes, 3600, 16 << 10, 60, QByteArray(32, '\x01') });
    qint64 nowMs = 0;
    download->setClock([&nowMs] { return nowMs; });
    QSignalSpy failed(download.get(), &UpdateDownload::failed);
    download->start(http.url(QStringLiteral("/releases/update45.zip")), QStringLiteral("4.10"));

    int second = 0;
    int endedSecond = -1;
    for (qint64 sent = 0; sent < limitBytes && endedSecond < 0;) {
        archive.released.release();
        sent = qMin(limitBytes, sent + (sent == 0 ? firstChunkBytes : chunkBytes));
        // Taken as it arrives (Qt reports progress only every so often).
        QVERIFY(QTest::qWaitFor([&] { return download->receivedBytes() == sent; }, 30000));
        for (int i = 0; i < stepSeconds && endedSecond < 0 && sent < limitBytes; ++i) {
            nowMs = qint64(++second) * 1000;
            download->checkPace();
            if (!failed.isEmpty())
                endedSecond = second;
        }
    }
    if (endedAt >= 0) {
        QCOMPARE(endedSecond, endedAt);
        QVERIFY(!archive.statementAsked);
        QVERIFY(!QFile::exists(work.filePath(QStringLiteral("FeroluxUpdate.zip"))));
    } else {
        QCOMPARE(endedSecond, -1);
        // Whole: the statement is asked for, and its failure is the only one.
        QVERIFY(failed.wait(30000) || !failed.isEmpty());
        QVERIFY(archive.statementAsked);
    }
    QCOMPARE(failed.count(), 1);
}

QTEST_GUILESS_MAIN(tst_updatedownload)
#include "tst_updatedownload.moc"
