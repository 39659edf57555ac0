// Gap fills of many watched symbols against vendor-sim, while the live feed polls, the stand-in broker importing
// for real: the fill after the whole link was away (10,000 symbols: vendor-sim's live service drops for 30 s and
// recovers), and the fill of half of them whose quotes alone stopped for 30 s while the link held (5,000 symbols'
// own holes: vendor-sim leaves them out of its live answers). For each it prints the requests sent, the time from
// the answer that ended the holes to "Gap filled" beside the fill's floor of one request per 50 ms tick, the
// answers' and imports' own times, the live answers' intervals during the fill, and how late a 50 ms timer of the
// main thread fired meanwhile (the main thread's stalls). Figures only; nothing here is asserted about time. What
// is asserted is that every symbol with a hole was asked once, no other symbol was asked, and every hole was
// settled.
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
#include <QSet>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// FEROLUX_BENCH_SYMBOLS (the watched symbols, half of them with holes of their own in the second row) and
// FEROLUX_BENCH_OUTAGE_SECONDS override the figures, for a quicker look.
int setting(const char* name, int fallback)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(name, &ok);
    return ok && n > 0 ? n : fallback;
}

constexpr double tickMs = 50; // the backfill run's tick

double longest(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// A timer of the main thread at the backfill run's tick: how late each of its timeouts came, that is how long
// the event loop was kept from it.
class StallProbe {
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(int(tickMs));
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = m_clock.nsecsElapsed() / 1e6;
            if (m_measuring)
                m_lateness.push_back(std::max(0.0, now - m_last - tickMs));
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    // The interval that is running counts: a stall that began with the event that started the measuring is in it.
    void measure(bool on) { m_measuring = on; }
    const std::vector<double>& lateness() const { return m_lateness; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    bool m_measuring = false;
    std::vector<double> m_lateness;
};

} // namespace

class bench_gapfill : public QObject {
    Q_OBJECT
private slots:
    void fill_data();
    void fill();
};

void bench_gapfill::fill_data()
{
    const int watched = setting("FEROLUX_BENCH_SYMBOLS", 10000);
    QTest::addColumn<int>("watched");
    QTest::addColumn<int>("silent"); // the symbols left out of the live answers; 0: the whole link is away

    QTest::newRow("the link away") << watched << 0;
    QTest::newRow("half the symbols' own holes") << watched << watched / 2;
}

void bench_gapfill::fill()
{
    QFETCH(int, watched);
    QFETCH(int, silent);

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<TestDatabase> db;
    const QString problem = setUpBench(env, db); // gapSeconds 15, as shipped
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    const int outageSeconds = setting("FEROLUX_BENCH_OUTAGE_SECONDS", 30);
    const NumberedWatchList list(watched, QStringLiteral("CASH"), 4);
    const QString catalogueFile = env->root() + QStringLiteral("/catalogue.csv");
    QVERIFY(list.writeCatalogue(catalogueFile));
    // Every symbol trades in every second: a symbol without a trade in the minute before its hole ended has no
    // bar there, and the fill would ask it again (one request more) after its wait.
    VendorSim sim({ "--port", "0", "--verbose", "--symbols", catalogueFile, "--around-the-clock", "--liquid" });
    QVERIFY(sim.isReady());
    WindowTests::storeWatchList(list.symbols, list.exchanges);
    // The symbols with holes: every one for the link's gap, else the second half of the list.
    const QStringList holed = silent > 0 ? QStringList(list.symbols.mid(watched - silent)) : list.symbols;

    Cycle cycle;
    ModalCloser closer;
    amibrokerlivedata2* window = openBenchWindow(sim, { QStringLiteral("1") });
    QCOMPARE(window->ui->displayTableWidget->rowCount(), watched);
    RunFigures figures;
    QVERIFY(figures.watch(this, window));
    StallProbe probe;
    probe.start();

    QElapsedTimer fill;
    // The answer that ends the holes is the first of the fill's; the outage before it is no interval of the fill.
    auto fillBegins = [&] {
        fill.start();
        figures.measuring = true;
        figures.liveClock.invalidate();
        probe.measure(true);
    };
    if (silent == 0) {
        connect(window->linkWatch, &LinkWatch::gapEnded, this, fillBegins);
        QVERIFY(sim.startOutage(outageSeconds));
    } else {
        // After the window's own handling of the answer, which opens and ends the symbols' holes.
        bool sawSilence = false;
        connect(window->liveDownloader, &MyDownloader::downloadfinished, this, [&] {
            const int now = window->linkWatch->silence().silentCount();
            if (now == silent)
                sawSilence = true;
            if (sawSilence && now == 0 && !fill.isValid())
                fillBegins();
        });
        QVERIFY(sim.startFault(QStringLiteral("live"), QStringLiteral("omit"), outageSeconds, holed));
        QTRY_VERIFY_WITH_TIMEOUT(sawSilence, (outageSeconds + 30) * 1000);
        QCOMPARE(window->historyHoles.openCount(), silent);
        QVERIFY(!window->linkWatch->inGap());
    }
    QTRY_VERIFY_WITH_TIMEOUT(fill.isValid(), (outageSeconds + 30) * 1000);
    QTRY_COMPARE_WITH_TIMEOUT(window->ui->progressBarRT->format(), QStringLiteral("Gap filled"), 3600000);
    const double fillMs = fill.nsecsElapsed() / 1e6;
    figures.measuring = false;
    probe.measure(false);

    // Each symbol with a hole asked once, no other, and nothing owed any more.
    QHash<QString, int> asked;
    int requests = 0;
    for (const QString& line : sim.requestLog()) {
        if (!line.startsWith(QLatin1String("GET /backfill ")))
            continue;
        ++requests;
        ++asked[line.section(QLatin1String(" send="), 1).section(QLatin1Char(' '), 0, 0)];
    }
    const std::vector<double>& answerMs = figures.answerMs;
    const std::vector<double>& importMs = figures.importMs;
    const std::vector<double>& liveGaps = figures.liveGaps;
    const std::vector<double>& lateness = probe.lateness();
    const double floorMs = double(requests) * tickMs;
    const double budgetMs = double(answerMs.size()) * tickMs + figures.answersSummed();
    if (silent == 0)
        std::printf("gap fill of %d watched symbols after a %d s outage of the live service (vendor-sim, stand-in "
                    "broker)\n",
            watched, outageSeconds);
    else
        std::printf("gap fill of %d of %d watched symbols after %d s without their quotes while the link held "
                    "(vendor-sim, stand-in broker)\n",
            silent, watched, outageSeconds);
    std::printf("  requests sent             %9d (one per symbol with a hole: %d)\n", requests, int(holed.size()));
    std::printf(
        "  holes' end to \"Gap filled\" %8.0f ms; %.1f ms a request\n", fillMs, requests > 0 ? fillMs / requests : 0.0);
    std::printf("  requests x 50 ms tick     %9.0f ms; the fill takes %.1f%% of it\n", floorMs,
        floorMs > 0 ? 100.0 * fillMs / floorMs : 0.0);
    std::printf("  answers x (tick + answer) %9.0f ms (median answer %.1f ms); the fill takes %.1f%% of it\n", budgetMs,
        percentile(answerMs, 0.5), budgetMs > 0 ? 100.0 * fillMs / budgetMs : 0.0);
    std::printf("  the import                %9.1f ms median; 99th %.1f ms, longest %.1f ms\n",
        percentile(importMs, 0.5), percentile(importMs, 0.99), longest(importMs));
    std::printf("  live answers during fill  %9zu; intervals median %.0f ms, 99th %.0f ms, longest %.0f ms (polled "
                "every 700 ms)\n",
        liveGaps.size(), percentile(liveGaps, 0.5), percentile(liveGaps, 0.99), longest(liveGaps));
    std::printf("  main thread late for a 50 ms timer: median %.1f ms, 99th %.1f ms, longest %.1f ms (%zu "
                "timeouts)\n",
        percentile(lateness, 0.5), percentile(lateness, 0.99), longest(lateness), lateness.size());
    std::fflush(stdout);

    QCOMPARE(requests, int(holed.size()));
    for (const QString& symbol : holed)
        QVERIFY2(asked.value(symbol) == 1,
            qPrintable(QStringLiteral("%1 asked %2 times").arg(symbol).arg(asked.value(symbol))));
    QCOMPARE(window->historyHoles.size(), 0);
}

QTEST_MAIN(bench_gapfill)
#include "bench_gapfill.moc"
