// A trading day in fast motion: 30,000 live cycles of 120 watched symbols at a short polling interval against
// vendor-sim, whose clock moves 720 ms an answer (six hours in all), through the real window, the import worker and
// the stand-in broker. Prints this process's CPU per answer over the first and the last thousand cycles and the
// size of the quote store at the end beside their targets; nothing here is asserted about them.
#include "app/cycle.h"
#include "app/paths.h"
#include "app/settingsstore.h"
#include "mainwindow/amibrokerlivedata2.h"
#include "net/mydownloader.h"
#include "processfigures.h"

#include "support/modalcloser.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"
#include "support/vendorsim.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <ctime>
#include <vector>

namespace {
constexpr int cycles = 30000;
constexpr int stretch = 1000; // cycles compared at the start and the end
constexpr int warmUp = 100; // the table built, the first bars opened
constexpr int watchedCount = 120; // few enough for the live request to go by GET
constexpr int pollMs = 2;
constexpr int stepMs = 720; // vendor-sim's clock per answer
constexpr int runLimitMs = 840000; // under the test's time-out, so that a day that does not end still prints

double processCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

qint64 storeBytes()
{
    qint64 bytes = 0;
    for (const char* suffix : { "", "-wal", "-shm" })
        bytes += QFileInfo(Paths::databaseFolder() + QStringLiteral("/quotes.db") + QLatin1String(suffix)).size();
    return bytes;
}
} // namespace

class bench_tradingday : public QObject {
    Q_OBJECT
private slots:
    void thirtyThousandCycles();
};

void bench_tradingday::thirtyThousandCycles()
{
    TestEnvironment env;
    env.installDataFiles();
    QDir().mkpath(Paths::databaseFolder());
    TestDatabase db;
    QVERIFY2(db.isReady(), qPrintable(db.error()));
    FeroluxConfig::setCurrent(db.config());

    QStringList symbols;
    QStringList exchanges;
    QByteArray catalogue("Symbol,Exch\n");
    for (int i = 0; i < watchedCount; ++i) {
        symbols << QStringLiteral("SYM%1-I").arg(i);
        exchanges << QStringLiteral("FUTURE");
        catalogue += symbols.last().toLatin1() + ",FUTURE\n";
    }
    QTemporaryDir dir;
    const QString catalogueFile = dir.filePath(QStringLiteral("catalogue.csv"));
    {
        QFile file(catalogueFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(catalogue);
    }
    VendorSim sim({ "--port", "0", "--symbols", catalogueFile, "--live-step-ms", QString::number(stepMs) });
    QVERIFY(sim.isReady());
    {
        const auto store = SettingsStore::open();
        SettingsStore::write(*store, SettingsStore::selectedSymbolsList, symbols);
        SettingsStore::write(*store, SettingsStore::corrExchList, exchanges);
        SettingsStore::write(*store, SettingsStore::disableAutoBackfill5, true);
    }

    Cycle cycle;
    ModalCloser closer;
    auto* window = new amibrokerlivedata2;
    Cycle::adopt(window);
    window->NetworkDataPathGet = sim.hostPort() + QStringLiteral("/rt/get");
    window->NetworkDataPathPost = sim.hostPort() + QStringLiteral("/rt/post");
    window->enableInterface(QStringLiteral("0123456789ABCDEF0123456789ABCDEF"), { "5" }, QString());
    QVERIFY(window->liveDownloader);
    window->liveDownloader->pollTimer->setInterval(pollMs);

    int answers = 0;
    int failures = 0;
    std::vector<double> cpuAt; // at every thousandth answer after the warm-up
    connect(window->liveDownloader, &MyDownloader::downloadfinished, this, [&] {
        ++answers;
        if (answers >= warmUp && (answers - warmUp) % stretch == 0)
            cpuAt.push_back(processCpuMs());
    });
    connect(window->liveDownloader, &MyDownloader::responseError, this, [&] { ++failures; });
    QElapsedTimer clock;
    clock.start();
    const bool ended = QTest::qWaitFor([&] { return answers >= cycles; }, runLimitMs);
    const double seconds = clock.elapsed() / 1000.0;

    std::printf("%d live cycles of %d watched symbols at a %d ms polling interval in %.0f s, vendor-sim's clock %d ms "
                "an answer (%.0f minutes of trading; %d failed requests)\n",
        answers, watchedCount, pollMs, seconds, stepMs, answers * stepMs / 60000.0, failures);
    if (cpuAt.size() >= 3) {
        const double first = (cpuAt[1] - cpuAt[0]) / stretch;
        const double last = (cpuAt.back() - cpuAt[cpuAt.size() - 2]) / stretch;
        std::printf("  CPU per answer: %.3f ms over cycles %d to %d, %.3f ms over cycles %d to %d; %.2f times "
                    "(target: at most 1.2)\n",
            first, warmUp, warmUp + stretch, last, warmUp + int(cpuAt.size() - 2) * stretch,
            warmUp + int(cpuAt.size() - 1) * stretch, last / first);
    }
    std::printf("  quote store at the end: %.1f MB with its log\n", storeBytes() / 1e6);
    std::fflush(stdout);
    QVERIFY2(ended, "the day did not end within the time allowed");
}

QTEST_MAIN(bench_tradingday)
#include "bench_tradingday.moc"
