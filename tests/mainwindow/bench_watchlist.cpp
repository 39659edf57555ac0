// Benchmark: watch-list editing with thousands of symbols.
#include "support/windowfixture.h"

#include <QElapsedTimer>

#include <algorithm>

// Figures for the symbol list of a large segment: reading it from the catalogue, rebuilding it from memory on
// a segment switch, and "Add Symbol", with a watch list of a thousand symbols. The window is shown
// (offscreen), and the event-loop work that follows each step (layout and paint) is timed apart.
class bench_watchlist : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void loadFromDatabase();
    void rebuildFromMemory();
    void addSymbol();

private:
    static constexpr int segmentSize = 100000;
    static constexpr int watchSize = 1000;
    static constexpr int rounds = 5;

    // Runs a step, prints its time and the time of the events it queued, returns the step's time in ms.
    double timed(const char* label, const std::function<void()>& step);
    void report(const char* label, QList<double> times);

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDatabase> m_db;
    WindowFixture f;
    QStringList m_watched;
};

void bench_watchlist::initTestCase()
{
    const QString problem = WindowTests::setUp(m_env, m_db);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    QStringList symbols;
    symbols.reserve(segmentSize);
    for (int i = 0; i < segmentSize; ++i)
        symbols << QStringLiteral("SYM%1").arg(i, 6, 10, QLatin1Char('0'));
    QVERIFY(m_db->addContracts(QStringLiteral("CASH"), symbols));
    QVERIFY(m_db->addContracts(QStringLiteral("FUTURE"), { QStringLiteral("NIFTY-I") }));
    // Spread over the whole segment.
    for (int i = 0; i < watchSize; ++i)
        m_watched << symbols.at(i * (segmentSize / watchSize));

    f.open();
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window));
    f.symbols() = m_watched;
    f.exchanges() = QStringList(QVector<QString>(watchSize, QStringLiteral("CASH")).toList());
}

void bench_watchlist::cleanupTestCase() { f.close(); }

double bench_watchlist::timed(const char* label, const std::function<void()>& step)
{
    // Leftovers of the previous step (widgets given to deleteLater, pending layout) are not this step's cost.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    step();
    const double stepMs = clock.nsecsElapsed() / 1e6;
    clock.restart();
    QCoreApplication::processEvents();
    const double eventsMs = clock.nsecsElapsed() / 1e6;
    printf("  %-44s %9.1f ms   (then layout/paint %7.1f ms)\n", label, stepMs, eventsMs);
    return stepMs;
}

void bench_watchlist::report(const char* label, QList<double> times)
{
    std::sort(times.begin(), times.end());
    printf("%-46s min %7.1f ms, median %7.1f ms, max %7.1f ms (%d rounds)\n", label, times.first(),
        times.at(times.size() / 2), times.last(), int(times.size()));
    fflush(stdout);
}

void bench_watchlist::loadFromDatabase()
{
    printf("Segment of %d symbols, watch list of %d\n", segmentSize, watchSize);
    const double ms = timed("first read of the segment (query+list+tick)", [this] { f.choose(0); });
    QCOMPARE(f.list()->count(), segmentSize);
    QCOMPARE(f.ticked().size(), watchSize);
    printf("%-46s %7.1f ms\n", "load from the database", ms);
    fflush(stdout);
}

void bench_watchlist::rebuildFromMemory()
{
    QList<double> times;
    for (int i = 0; i < rounds; ++i) {
        f.choose(1); // away and back: the cash list is rebuilt twice per switch, once on the way out
        times << timed("loadSymbolList from memory", [this] { f.window->loadSymbolList(QStringLiteral("CASH")); });
        QCOMPARE(f.list()->count(), segmentSize);
    }
    QCOMPARE(f.ticked().size(), watchSize);
    report("rebuild from memory (list+tick)", times);

    QList<double> switches;
    for (int i = 0; i < rounds; ++i) {
        f.choose(1);
        switches << timed("switch back to the segment (two rebuilds)", [this] { f.choose(0); });
    }
    report("segment switch back to cash", switches);
}

void bench_watchlist::addSymbol()
{
    QList<double> unchanged;
    for (int i = 0; i < rounds; ++i)
        unchanged << timed("Add Symbol, ticks as the watch list", [this] { f.window->on_addSelected_clicked(); });
    QCOMPARE(f.symbols().size(), watchSize);
    report("Add Symbol, nothing to change", unchanged);

    QList<double> changed;
    for (int i = 0; i < rounds; ++i) {
        // Untick half the watched names (the previous round's additions) and tick as many new ones.
        for (int k = 0; k < watchSize / 2; ++k) {
            f.list()->item(k * (segmentSize / watchSize) + i)->setCheckState(Qt::Unchecked);
            f.list()->item(k * (segmentSize / watchSize) + i + 1)->setCheckState(Qt::Checked);
        }
        changed << timed("Add Symbol, 500 removed and 500 added", [this] { f.window->on_addSelected_clicked(); });
        QCOMPARE(f.symbols().size(), watchSize);
    }
    report("Add Symbol, 1000 changes", changed);

    QList<double> table;
    for (int i = 0; i < rounds; ++i)
        table << timed("of which: quote table of 1000 rows", [this] { f.window->addDisplayTable(); });
    report("quote table rebuild alone (addDisplayTable)", table);

    QList<double> selectAll;
    for (int i = 0; i < rounds; ++i)
        selectAll << timed("Select All", [this] { f.window->on_selectAll_clicked(); });
    report("Select All", selectAll);
}

QTEST_MAIN(bench_watchlist)
#include "bench_watchlist.moc"
