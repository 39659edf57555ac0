// A trading day in fast motion: 30,000 live cycles of 120 watched symbols at a short polling interval against
// vendor-sim, whose clock moves 720 ms an answer (six hours in all), through the real window, the import worker and
// the stand-in broker. Prints this process's CPU per answer over the first and the last thousand cycles and the
// size of the quote store at the end beside their targets; nothing here is asserted about them.
#include "app/cycle.h"
#include "app/paths.h"
#include "mainwindow/amibrokerlivedata2.h"
#include "net/mydownloader.h"

#include "support/benchwindow.h"
#include "support/lists.h"
#include "support/modalcloser.h"
#include "support/testfiles.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cstdio>
#include <ctime>
#include <memory>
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

} // namespace

class bench_tradingday : public QObject {
    Q_OBJECT
private slots:
    void thirtyThousandCycles();
};

void bench_tradingday::thirtyThousandCycles()
{
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<TestDatabase> db;
    const QString problem = setUpBench(env, db);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    const NumberedWatchList watched(watchedCount, QStringLiteral("FUTURE"), 0, QStringLiteral("-I"));
    const QString catalogueFile = env->root() + QStringLiteral("/catalogue.csv");
    QVERIFY(watched.writeCatalogue(catalogueFile));
    VendorSim sim({ "--port", "0", "--symbols", catalogueFile, "--live-step-ms", QString::number(stepMs) });
    QVERIFY(sim.isReady());
    WindowTests::storeWatchList(watched.symbols, watched.exchanges, WindowTests::StartupBackfill::off);

    Cycle cycle;
    ModalCloser closer;
    amibrokerlivedata2* window = openBenchWindow(sim, { QStringLiteral("5") });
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
    std::printf("  quote store at the end: %.1f MB with its log\n", quoteStoreBytes(Paths::databaseFolder()) / 1e6);
    std::fflush(stdout);
    QVERIFY2(ended, "the day did not end within the time allowed");
}

QTEST_MAIN(bench_tradingday)
#include "bench_tradingday.moc"
