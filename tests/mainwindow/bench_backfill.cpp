// A five-day backfill of 1,000 watched symbols against vendor-sim while the live feed polls, with the stand-in
// broker importing for real. Prints the whole run's time, each step's time beyond the server's own answer time
// (the import, the re-targeting and the 50 ms tick), and the live answers' intervals during the run. Figures
// only; nothing here is asserted about time.
#include "amibroker/livedataupdator.h"
#include "app/cycle.h"
#include "mainwindow/amibrokerlivedata2.h"
#include "net/mydownloader.h"

#include "support/benchwindow.h"
#include "support/lists.h"
#include "support/modalcloser.h"
#include "support/runfigures.h"

#include "ui_amibrokerlivedata2.h"

#include <QElapsedTimer>
#include <QProgressBar>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// FEROLUX_BENCH_SYMBOLS overrides the count, for a quicker look.
int symbolCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("FEROLUX_BENCH_SYMBOLS", &ok);
    return ok && n > 0 ? n : 1000;
}

} // namespace

class bench_backfill : public QObject {
    Q_OBJECT
private slots:
    void fiveDayBackfillBesideTheLiveFeed();
};

void bench_backfill::fiveDayBackfillBesideTheLiveFeed()
{
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<TestDatabase> db;
    const QString problem = setUpBench(env, db);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    const int count = symbolCount();
    const NumberedWatchList watched(count, QStringLiteral("CASH"), 4);
    const QString catalogueFile = env->root() + QStringLiteral("/catalogue.csv");
    QVERIFY(watched.writeCatalogue(catalogueFile));
    VendorSim sim({ "--port", "0", "--verbose", "--symbols", catalogueFile });
    QVERIFY(sim.isReady());
    WindowTests::storeWatchList(watched.symbols, watched.exchanges);

    Cycle cycle;
    ModalCloser closer;
    amibrokerlivedata2* window = openBenchWindow(sim, { QStringLiteral("5") });
    QCOMPARE(window->ui->displayTableWidget->rowCount(), count);
    RunFigures figures;
    QVERIFY2(figures.watch(this, window), qPrintable(sim.requestLog().join(QLatin1Char('\n'))));

    QElapsedTimer run;
    run.start();
    figures.measuring = true;
    window->do5DayBackfill();
    QTRY_COMPARE_WITH_TIMEOUT(window->ui->progressBarRT->format(), QStringLiteral("Backfill Done"), 1800000);
    figures.measuring = false;
    const double totalMs = run.nsecsElapsed() / 1e6;
    const std::vector<double>& answerMs = figures.answerMs;
    const std::vector<double>& importMs = figures.importMs;
    const std::vector<double>& liveGaps = figures.liveGaps;
    QCOMPARE(int(answerMs.size()), count);
    const double answersMs = figures.answersSummed();
    const double perStep = (totalMs - answersMs) / count;
    std::printf("five-day backfill of %d symbols beside the live feed (vendor-sim, stand-in broker)\n", count);
    std::printf("  whole run                 %10.0f ms\n", totalMs);
    std::printf(
        "  server answers, summed    %10.0f ms (median %.1f ms per answer)\n", answersMs, percentile(answerMs, 0.5));
    std::printf(
        "  per step beyond answers   %10.1f ms (target: within 5 ms beyond the 50 ms tick, <= 55 ms)\n", perStep);
    std::printf("  of which the import       %10.1f ms (median; 99th %.1f ms)\n", percentile(importMs, 0.5),
        percentile(importMs, 0.99));
    std::printf("  live answers during run   %10zu; intervals median %.0f ms, 99th %.0f ms, longest %.0f ms "
                "(target: none above 800 ms)\n",
        liveGaps.size(), percentile(liveGaps, 0.5), percentile(liveGaps, 0.99),
        liveGaps.empty() ? 0.0 : *std::max_element(liveGaps.begin(), liveGaps.end()));
    std::fflush(stdout);
}

QTEST_MAIN(bench_backfill)
#include "bench_backfill.moc"
