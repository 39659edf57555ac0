// 50 restart cycles in one process, as 50 days of the daily restart: each cycle builds the real start-up (banner,
// main window, live feed) against the test database and a local quote server, waits for its first live request
// and restarts. Prints resident memory and open descriptors after the first cycle and after the last; nothing
// here is asserted about them.
#include "app/config.h"
#include "app/identity.h"
#include "app/settingsstore.h"
#include "entry/restartloop.h"
#include "processfigures.h"
#include "startup/authdialog.h"

#include "support/modalcloser.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"
#include "support/testhttpserver.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {
constexpr int cycles = 50;
// Applies to each cycle separately, so a run in which no request ever arrives still ends, after
// about 50 times 30 s.
constexpr qint64 cycleLimitMs = 30000;
const QString userId = QStringLiteral("5A5A5A5A0000111122223333444455AC");
} // namespace

class bench_restartsoak : public QObject {
    Q_OBJECT
private slots:
    void fiftyRestarts();

private:
    // A writable array, because argv takes char* and not a literal. QCoreApplication keeps
    // referring to argc and argv for as long as it lives, so they are members that outlast every
    // cycle.
    char m_name[20] = "bench_restartsoak";
    int m_argc = 1;
    char* m_argv[2] = { m_name, nullptr };
};

// The first callback builds one cycle's objects and a timer that ends the cycle; the second takes
// the figures. State that must survive a restart lives in this function's locals, outside both
// callbacks.
void bench_restartsoak::fiftyRestarts()
{
    TestEnvironment env;
    env.installDataFiles();
    // Atomic because the server's handlers run on threads of their own while the main thread reads
    // the count.
    std::atomic<int> requests { 0 };
    TestHttpServer http;
    const auto answer = [&requests](const httplib::Request&, httplib::Response& response) {
        ++requests;
        response.set_content("NSE,SBIN,20261218,11:45:03,812.40,10\n", "text/plain");
    };
    http.server().Get("/rt/get", answer);
    http.server().Post("/rt/post", answer);
    QVERIFY(http.start());

    // Outside the loop, since the database made in the first cycle serves all the later ones.
    std::unique_ptr<TestDatabase> db;
    QString setupError;
    ProcessFigures afterFirst;
    ProcessFigures afterTenth;
    ProcessFigures afterLast;
    int cycle = 0;
    int timedOut = 0;
    QElapsedTimer clock;
    clock.start();

    const int status = runRestartLoop(
        m_argc, m_argv,
        [&]() -> std::unique_ptr<QObject> {
            ++cycle;
            // Cycles 1 to 49 exit with the restart code and the 50th with 0, which is the status
            // checked after the loop.
            const int endResult = cycle < cycles ? Identity::restartCode : 0;
            if (cycle == 1) {
                // Database drivers come with the application object, so the account is made in the first cycle.
                db = std::make_unique<TestDatabase>();
                // The chain stops at the first step that fails, and the error text is kept for the
                // check after the loop.
                if (!db->isReady()
                    || !db->addAccount(
                        userId, QStringLiteral("KEY"), http.hostPort() + "/rt/get", http.hostPort() + "/rt/post")
                    || !db->setUpdate(QStringLiteral("4.02"), QString()) || !db->addBroadcast(QStringLiteral("soak"))) {
                    setupError = db->error();
                }
                const auto store = SettingsStore::open();
                SettingsStore::write(*store, SettingsStore::userIdentifier, userId);
                SettingsStore::write(
                    *store, SettingsStore::selectedSymbolsList, QStringList { QStringLiteral("SBIN") });
                SettingsStore::write(*store, SettingsStore::corrExchList, QStringList { QStringLiteral("CASH") });
                SettingsStore::write(*store, SettingsStore::disableAutoBackfill5, true);
            }
            // QCoreApplication::exit() has no effect before the event loop runs, so a zero timer
            // calls it from inside the loop. The code 0 asks for no further restart.
            if (!setupError.isEmpty()) {
                auto idle = std::make_unique<QObject>();
                QTimer::singleShot(0, idle.get(), [] { QCoreApplication::exit(0); });
                return idle;
            }
            FeroluxConfig::setCurrent(db->config());
            auto controller = std::make_unique<authDialog>(nullptr);
            // Owned by the controller, so each cycle gets its own and loses it with the
            // controller. It is in place before startUp() can show a dialog.
            new ModalCloser(controller.get());
            controller->startUp();
            // Read after startUp(), so only a request that arrives later ends the cycle: with 7
            // counted here, the first tick that sees 8 does it.
            const int before = requests;
            const qint64 startMs = clock.elapsed();
            auto* watch = new QTimer(controller.get());
            // The values captured by copy are locals of the factory, which has returned by the
            // time the timer fires. The rest are locals of the test function and can be captured
            // by reference.
            QObject::connect(watch, &QTimer::timeout, controller.get(), [&, before, startMs, endResult, watch] {
                const bool late = clock.elapsed() - startMs > cycleLimitMs;
                if (requests <= before && !late)
                    return;
                // A late cycle is counted but exits with the same code as a good one, so the run
                // still goes through all its cycles.
                timedOut += late ? 1 : 0;
                // Stopped first, so that no further tick can count the same cycle twice while it
                // shuts down.
                watch->stop();
                QCoreApplication::exit(endResult);
            });
            watch->start(20);
            return controller;
        },
        [&](int) {
            if (cycle == 1)
                afterFirst = ProcessFigures::now();
            // The tenth cycle gives a second baseline, which separates costs paid once early on
            // from growth that goes on with every restart.
            if (cycle == 10)
                afterTenth = ProcessFigures::now();
            if (cycle == cycles)
                afterLast = ProcessFigures::now();
        });
    {
        // The block destroys the database before this application object, so the driver is still
        // usable while the database is dropped.
        const QCoreApplication app(m_argc, m_argv); // the database driver, to drop the test's database
        db.reset();
    }
    // Checked only now because a failed check returns from the function, which would skip the
    // clean-up above.
    QVERIFY2(setupError.isEmpty(), qPrintable(setupError));
    QCOMPARE(status, 0);
    QCOMPARE(cycle, cycles);

    std::printf("%d restart cycles in one process (%d without a live request within %lld s), %.1f s\n", cycle, timedOut,
        cycleLimitMs / 1000, clock.elapsed() / 1000.0);
    std::printf("  after cycle  1: resident %7.1f MB, heap in use %6.1f MB, %3d open descriptors\n",
        afterFirst.residentMb, afterFirst.heapInUseMb, afterFirst.openDescriptors);
    std::printf("  after cycle 10: resident %7.1f MB, heap in use %6.1f MB, %3d open descriptors\n",
        afterTenth.residentMb, afterTenth.heapInUseMb, afterTenth.openDescriptors);
    std::printf("  after cycle %2d: resident %7.1f MB, heap in use %6.1f MB, %3d open descriptors\n", cycles,
        afterLast.residentMb, afterLast.heapInUseMb, afterLast.openDescriptors);
    std::printf("  growth from cycle 1: %+.1f MB (target: under 5 MB), heap in use %+.1f MB, %+d descriptors (target: "
                "none); from cycle 10: %+.1f MB, heap in use %+.1f MB\n",
        afterLast.residentMb - afterFirst.residentMb, afterLast.heapInUseMb - afterFirst.heapInUseMb,
        afterLast.openDescriptors - afterFirst.openDescriptors, afterLast.residentMb - afterTenth.residentMb,
        afterLast.heapInUseMb - afterTenth.heapInUseMb);
    std::printf("  descriptors opened and closed from cycle 1: %s\n",
        qPrintable(ProcessFigures::changes(afterFirst, afterLast).join(QLatin1Char(' '))));
    std::fflush(stdout);
}

// Qt Test must not create an application object here: only one may exist at a time, and the
// restart cycles need to make their own.
QTEST_APPLESS_MAIN(bench_restartsoak)
#include "bench_restartsoak.moc"
