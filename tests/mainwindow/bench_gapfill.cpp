// A gap fill of 1,000 watched symbols: vendor-sim's live service drops for 60 s and recovers, the window notices the
// gap and fills it while the live feed polls, the stand-in broker importing for real. Prints the time from the
// link's return to "Gap filled" beside 1,000 x (the tick + the server's own answer time), the requests sent, and the
// live answers' intervals during the fill. Figures only; nothing here is asserted about time.
#include "amibroker/livedataupdator.h"
#include "app/cycle.h"
#include "feed/linkwatch.h"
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

// FEROLUX_BENCH_SYMBOLS and FEROLUX_BENCH_OUTAGE_SECONDS override the figures, for a quicker look.
int setting(const char* name, int fallback)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(name, &ok);
    return ok && n > 0 ? n : fallback;
}

constexpr double tickMs = 50; // the backfill run's tick

} // namespace

class bench_gapfill : public QObject {
    Q_OBJECT
private slots:
    void fillAfterAnOutage();
};

void bench_gapfill::fillAfterAnOutage()
{
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<TestDatabase> db;
    const QString problem = setUpBench(env, db); // gapSeconds 15, as shipped
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    const int count = setting("FEROLUX_BENCH_SYMBOLS", 1000);
    const int outageSeconds = setting("FEROLUX_BENCH_OUTAGE_SECONDS", 60);
    const NumberedWatchList watched(count, QStringLiteral("CASH"), 4);
    const QString catalogueFile = env->root() + QStringLiteral("/catalogue.csv");
    QVERIFY(watched.writeCatalogue(catalogueFile));
    // Every symbol trades in every second: a symbol without a trade in the minute before the link came back has
    // no bar there, and the fill would ask it again (one request more) after its wait.
    VendorSim sim({ "--port", "0", "--verbose", "--symbols", catalogueFile, "--around-the-clock", "--liquid" });
    QVERIFY(sim.isReady());
    WindowTests::storeWatchList(watched.symbols, watched.exchanges);

    Cycle cycle;
    ModalCloser closer;
    amibrokerlivedata2* window = openBenchWindow(sim, { QStringLiteral("1") });
    QCOMPARE(window->ui->displayTableWidget->rowCount(), count);
    RunFigures figures;
    QVERIFY(figures.watch(this, window));

    QElapsedTimer fill;
    // The answer that ends the gap is the first of the fill's; the outage before it is no interval of the fill.
    connect(window->linkWatch, &LinkWatch::gapEnded, this, [&] {
        fill.start();
        figures.measuring = true;
        figures.liveClock.invalidate();
    });
    QVERIFY(sim.startOutage(outageSeconds));
    QTRY_VERIFY_WITH_TIMEOUT(fill.isValid(), (outageSeconds + 30) * 1000);
    QTRY_COMPARE_WITH_TIMEOUT(window->ui->progressBarRT->format(), QStringLiteral("Gap filled"), 1800000);
    figures.measuring = false;
    const std::vector<double>& answerMs = figures.answerMs;
    const std::vector<double>& importMs = figures.importMs;
    const std::vector<double>& liveGaps = figures.liveGaps;
    const double fillMs = fill.nsecsElapsed() / 1e6;

    int requests = 0;
    for (const QString& line : sim.requestLog())
        requests += line.startsWith(QLatin1String("GET /backfill ")) ? 1 : 0;
    const double answersMs = figures.answersSummed();
    const double budgetMs = double(answerMs.size()) * tickMs + answersMs;
    std::printf(
        "gap fill of %d watched symbols after a %d s outage of the live service (vendor-sim, stand-in broker)\n", count,
        outageSeconds);
    std::printf("  link back to \"Gap filled\" %9.0f ms\n", fillMs);
    std::printf("  answers x (tick + answer) %9.0f ms (median answer %.1f ms); fill takes %.1f%% of it (target: "
                "<= 110%%)\n",
        budgetMs, percentile(answerMs, 0.5), budgetMs > 0 ? 100.0 * fillMs / budgetMs : 0.0);
    std::printf("  per step beyond them      %9.1f ms; the import %.1f ms (median; 99th %.1f ms)\n",
        answerMs.empty() ? 0.0 : (fillMs - budgetMs) / double(answerMs.size()), percentile(importMs, 0.5),
        percentile(importMs, 0.99));
    std::printf("  requests sent             %9d (one per symbol, compared below)\n", requests);
    std::printf("  live answers during fill  %9zu; intervals median %.0f ms, 99th %.0f ms, longest %.0f ms "
                "(target: none above 800 ms)\n",
        liveGaps.size(), percentile(liveGaps, 0.5), percentile(liveGaps, 0.99),
        liveGaps.empty() ? 0.0 : *std::max_element(liveGaps.begin(), liveGaps.end()));
    std::fflush(stdout);
    QCOMPARE(requests, count);
}

QTEST_MAIN(bench_gapfill)
#include "bench_gapfill.moc"
