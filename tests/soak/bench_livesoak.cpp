// 10,000 live cycles at a short polling interval against vendor-sim: the real window, the import worker and the
// stand-in broker, as one trading day's worth of answers in a minute or two. Prints resident memory and open
// descriptors after the first 100 cycles and at the end; nothing here is asserted about them.
#include "app/cycle.h"
#include "mainwindow/amibrokerlivedata2.h"
#include "net/mydownloader.h"
#include "processfigures.h"

#include "support/benchwindow.h"
#include "support/modalcloser.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {
constexpr int cycles = 10000;
// Must stay below cycles: the baseline is read at this answer, and the mean time per cycle divides
// by the answers after it.
constexpr int warmUp = 100;
constexpr int pollMs = 2;
} // namespace

class bench_livesoak : public QObject {
    Q_OBJECT
private slots:
    void tenThousandLiveCycles();
};

void bench_livesoak::tenThousandLiveCycles()
{
    // Locals are destroyed in reverse order, so the database goes before the environment, and both
    // outlive the simulator declared after them.
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<TestDatabase> db;
    const QString problem = setUpBench(env, db);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Port 0 asks for any free port; sim.port() gives the one in use for the report at the end.
    VendorSim sim({ "--port", "0", "--around-the-clock" });
    QVERIFY(sim.isReady());
    // The two lists pair up by position: the sixth and seventh symbols, NIFTY-I and BANKNIFTY-I,
    // take the two FUTURE entries.
    WindowTests::storeWatchList(
        QStringList({ "ACC", "M&M", "SBIN", "INFY", "ITC", "NIFTY-I", "BANKNIFTY-I", "TCS", "LT", "CIPLA" }),
        QStringList({ "CASH", "CASH", "CASH", "CASH", "CASH", "FUTURE", "FUTURE", "CASH", "CASH", "CASH" }),
        WindowTests::StartupBackfill::off);

    Cycle cycle;
    ModalCloser closer;
    amibrokerlivedata2* window = openBenchWindow(sim, { QStringLiteral("5") });
    QVERIFY(window->liveDownloader);
    // Set once the window has made its downloader; a QTimer that is already running restarts with
    // the new interval.
    window->liveDownloader->pollTimer->setInterval(pollMs);

    int answers = 0;
    int failures = 0;
    ProcessFigures atWarmUp;
    QElapsedTimer clock;
    QStringList descriptorCounts; // at every thousandth cycle, to show whether a change in them keeps growing
    // With this object as context, the lambda runs on the test's own thread while the wait below
    // spins the event loop, so the counters need no lock.
    connect(window->liveDownloader, &MyDownloader::downloadfinished, this, [&] {
        // Equality makes this happen once. The clock starts after the reading, which keeps the
        // cost of the reading out of the timing.
        if (++answers == warmUp) {
            atWarmUp = ProcessFigures::now();
            clock.start();
        }
        if (answers % 1000 == 0)
            descriptorCounts << QString::number(ProcessFigures::now().openDescriptors);
    });
    connect(window->liveDownloader, &MyDownloader::responseError, this, [&] { ++failures; });
    // On a time-out the macro returns from the function, so no figures are printed. The condition
    // is checked at intervals, so answers may already be past cycles; the report therefore prints
    // answers.
    QTRY_VERIFY_WITH_TIMEOUT(answers >= cycles, 600000);
    const ProcessFigures atEnd = ProcessFigures::now();
    const double seconds = clock.nsecsElapsed() / 1e9;

    std::printf("%d live cycles at a %d ms polling interval against vendor-sim (%d failed requests)\n", answers, pollMs,
        failures);
    std::printf("  after %5d cycles: resident %7.1f MB, heap in use %6.1f MB, %3d open descriptors\n", warmUp,
        atWarmUp.residentMb, atWarmUp.heapInUseMb, atWarmUp.openDescriptors);
    // The mean leaves out the warm-up: 19.8 s for 10,000 answers gives 19,800 / 9,900 = 2.00 ms.
    std::printf("  after %5d cycles: resident %7.1f MB, heap in use %6.1f MB, %3d open descriptors (%.1f s, %.2f ms "
                "per cycle)\n",
        answers, atEnd.residentMb, atEnd.heapInUseMb, atEnd.openDescriptors, seconds,
        seconds * 1000 / (answers - warmUp));
    std::printf("  growth: %+.1f MB (target: under 5 MB), heap in use %+.1f MB, %+d descriptors (target: none)\n",
        atEnd.residentMb - atWarmUp.residentMb, atEnd.heapInUseMb - atWarmUp.heapInUseMb,
        atEnd.openDescriptors - atWarmUp.openDescriptors);
    // The port is repeated in hexadecimal to match the socket addresses in the changes: 8080 would
    // appear there as 1F90.
    std::printf("  descriptors opened and closed between the two: %s (vendor-sim listens on 127.0.0.1:%d, %04X in "
                "the kernel's table)\n",
        qPrintable(ProcessFigures::changes(atWarmUp, atEnd).join(QLatin1Char(' '))), sim.port(), sim.port());
    std::printf("  open descriptors at every 1,000th cycle: %s\n", qPrintable(descriptorCounts.join(QLatin1Char(' '))));
    std::fflush(stdout);
}

QTEST_MAIN(bench_livesoak)
#include "bench_livesoak.moc"
