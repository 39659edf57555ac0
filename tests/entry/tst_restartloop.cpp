// The restart loop's cycles and exit codes.
#include "app/cycle.h"
#include "app/identity.h"
#include "app/settingsstore.h"
#include "entry/restartloop.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// What one cycle saw of its world while its controller was being built.
struct CycleView {
    bool freshApplication = false;
    bool highDpi = false;
    QString organisation;
    QString application;
    QString displayName;
    QString version;
    QString storedValue; // the settings key "value" as this cycle found it
};

// A thread that runs its own event loop until it is told to quit, the way a worker thread with queued work does.
class LoopingThread : public QThread {
public:
    explicit LoopingThread(std::atomic<bool>* ended)
        : m_ended(ended)
    { }

protected:
    void run() override
    {
        exec();
        m_ended->store(true);
    }

private:
    std::atomic<bool>* m_ended;
};

// Ends the running event loop with `result` once the loop has run for `afterMs`.
std::unique_ptr<QObject> controllerEndingWith(int result, int afterMs = 0)
{
    auto controller = std::make_unique<QWidget>();
    controller->show();
    QTimer::singleShot(afterMs, controller.get(), [result] { QCoreApplication::exit(result); });
    return controller;
}

} // namespace

class tst_restartloop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void restartRunsAFreshCycle();
    void otherResultEndsTheLoop_data();
    void otherResultEndsTheLoop();
    void teardownStopsTheEarlierCycle();

private:
    std::unique_ptr<TestEnvironment> m_env;
    // QApplication keeps a reference to the argument count and uses the vector for its whole life, in every cycle.
    int m_argc = 1;
    char m_name[16] = "tst_restartloop";
    char* m_argv[2] = { m_name, nullptr };
};

void tst_restartloop::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(!QCoreApplication::instance());
}

void tst_restartloop::restartRunsAFreshCycle()
{
    const QList<int> script { Identity::restartCode, Identity::restartCode, 0 };
    QList<CycleView> views;
    QList<int> results;
    QList<bool> betweenCycles; // no cycle is current while the loop goes from one to the next

    const int status = runRestartLoop(
        m_argc, m_argv,
        [&] {
            CycleView view;
            QCoreApplication* app = QCoreApplication::instance();
            view.freshApplication = qobject_cast<QApplication*>(app) && !app->property("seenByTest").isValid();
            app->setProperty("seenByTest", true);
            view.highDpi = QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling);
            view.organisation = QCoreApplication::organizationName();
            view.application = QCoreApplication::applicationName();
            view.displayName = QGuiApplication::applicationDisplayName();
            view.version = QCoreApplication::applicationVersion();
            {
                auto settings = SettingsStore::open();
                view.storedValue = settings->value(SettingsStore::Key::userIdentifier).toString();
                settings->setValue(
                    SettingsStore::Key::userIdentifier, QStringLiteral("written in cycle %1").arg(views.size()));
            }
            const int result = script.value(views.size(), 0);
            views << view;
            return controllerEndingWith(result);
        },
        [&](int result) {
            results << result;
            betweenCycles << (Cycle::current() == nullptr && QCoreApplication::instance() == nullptr);
            // Spoil what the next cycle must set for itself.
            QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, false);
            QCoreApplication::setOrganizationName(QStringLiteral("stale organisation"));
            QCoreApplication::setApplicationName(QStringLiteral("stale application"));
            QGuiApplication::setApplicationDisplayName(QStringLiteral("stale display name"));
            QCoreApplication::setApplicationVersion(QStringLiteral("0.0"));
        });

    QCOMPARE(status, 0);
    QCOMPARE(results, script);
    QCOMPARE(betweenCycles, QList<bool>({ true, true, true }));
    QCOMPARE(views.size(), 3);
    const QStringList expectedStored { QString(), "written in cycle 0", "written in cycle 1" };
    for (int i = 0; i < views.size(); ++i) {
        const CycleView& v = views.at(i);
        QVERIFY2(v.freshApplication, qPrintable(QStringLiteral("cycle %1").arg(i)));
        QVERIFY(v.highDpi);
        QCOMPARE(v.organisation, QStringLiteral("Ferolux Company"));
        QCOMPARE(v.application, QStringLiteral("Ferolux"));
        QCOMPARE(v.displayName, QString());
        QCOMPARE(v.version, QStringLiteral("4.02"));
        QCOMPARE(v.storedValue, expectedStored.at(i));
    }
}

void tst_restartloop::otherResultEndsTheLoop_data()
{
    QTest::addColumn<int>("result");
    QTest::newRow("0") << 0;
    QTest::newRow("1") << 1;
    QTest::newRow("-1") << -1;
    QTest::newRow("4443") << 4443;
    QTest::newRow("44440") << 44440;
}

void tst_restartloop::otherResultEndsTheLoop()
{
    QFETCH(int, result);
    int cycles = 0;
    QList<int> results;
    const int status = runRestartLoop(
        m_argc, m_argv,
        [&] {
            ++cycles;
            // A second cycle, were there one, would end at once instead of looping for ever.
            return controllerEndingWith(cycles == 1 ? result : 0);
        },
        [&](int r) { results << r; });
    QCOMPARE(status, 0);
    QCOMPARE(cycles, 1);
    QCOMPARE(results, QList<int> { result });
}

void tst_restartloop::teardownStopsTheEarlierCycle()
{
    int cycle = 0;
    int firstCycleTicks = 0; // ticks of the first cycle's timers
    int ticksWhenSecondBegan = -1;
    int secondCycleTicks = 0;
    std::atomic<bool> threadEnded { false };
    QPointer<QTimer> adoptedTimer;
    QPointer<QObject> timerOwner;
    QPointer<QThread> thread;
    QPointer<QWidget> window;
    QStringList destroyed;
    bool threadRanInFirstCycle = false;

    const int status = runRestartLoop(m_argc, m_argv, [&]() -> std::unique_ptr<QObject> {
        ++cycle;
        if (cycle == 1) {
            // The same kinds of object a real cycle leaves behind: a window, a bare ticking timer, an object
            // whose child timer ticks, a thread in its own event loop.
            window = new QWidget;
            Cycle::adopt(window);
            window->show();
            QObject::connect(window, &QObject::destroyed, [&] { destroyed << QStringLiteral("window"); });

            adoptedTimer = new QTimer;
            Cycle::adopt(adoptedTimer);
            QObject::connect(adoptedTimer, &QTimer::timeout, [&] { ++firstCycleTicks; });
            adoptedTimer->start(1);

            timerOwner = new QObject;
            Cycle::adopt(timerOwner);
            auto* childTimer = new QTimer(timerOwner);
            QObject::connect(childTimer, &QTimer::timeout, [&] { ++firstCycleTicks; });
            childTimer->start(1);

            thread = new LoopingThread(&threadEnded);
            Cycle::adopt(thread);
            QObject::connect(thread, &QObject::destroyed, [&] { destroyed << QStringLiteral("thread"); });
            thread->start();

            QTimer::singleShot(50, [&] { threadRanInFirstCycle = thread && thread->isRunning(); });
            return controllerEndingWith(Identity::restartCode, 100);
        }
        ticksWhenSecondBegan = firstCycleTicks;
        auto* ownTimer = new QTimer;
        Cycle::adopt(ownTimer);
        QObject::connect(ownTimer, &QTimer::timeout, [&] { ++secondCycleTicks; });
        ownTimer->start(1);
        return controllerEndingWith(0, 100);
    });

    QCOMPARE(status, 0);
    QCOMPARE(cycle, 2);
    QVERIFY(threadRanInFirstCycle);
    QVERIFY(firstCycleTicks > 0);
    // Nothing of the first cycle outlived it.
    QVERIFY(!window);
    QVERIFY(!adoptedTimer);
    QVERIFY(!timerOwner);
    QVERIFY(!thread);
    QVERIFY(threadEnded.load());
    // Newest first: the thread was adopted after the window.
    QCOMPARE(destroyed, QStringList({ "thread", "window" }));
    // The second cycle ran its loop while the first cycle's timers stayed silent.
    QVERIFY(secondCycleTicks > 0);
    QCOMPARE(firstCycleTicks, ticksWhenSecondBegan);
}

QTEST_APPLESS_MAIN(tst_restartloop)
#include "tst_restartloop.moc"
