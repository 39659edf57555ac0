// 50 restart cycles in one process: the real restart loop with the real start-up controller, against the test
// database and vendor-sim; each cycle runs until two live answers have been imported, then restarts. Resident
// memory and open descriptors at the end of the first cycle and at the end of the last. Figures only.
#include "amibroker/livedataupdator.h"
#include "app/config.h"
#include "app/identity.h"
#include "app/restartloop.h"
#include "app/settingsstore.h"
#include "mainwindow/amibrokerlivedata2.h"
#include "resources.h"
#include "startup/authdialog.h"
#include "support/modalcloser.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"
#include "support/vendorsim.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {
const QString userId = QStringLiteral("5A5A5A5A0000111122223333444455AC");
constexpr int cycles = 50;
constexpr int answersPerCycle = 2;
} // namespace

class bench_restartsoak : public QObject {
    Q_OBJECT
private slots:
    void fiftyRestarts()
    {
        QVERIFY(!QCoreApplication::instance());
        TestEnvironment env;
        env.installDataFiles();
        std::unique_ptr<VendorSim> sim;
        std::unique_ptr<TestDatabase> db;
        QString setupError;
        ProcessResources first, last;
        int cycle = 0;
        int ended = 0;
        QElapsedTimer clock;
        clock.start();

        const int status = runRestartLoop(
            m_argc, m_argv,
            [&]() -> std::unique_ptr<QObject> {
                ++cycle;
                if (cycle == 1) {
                    // Drivers and processes need the application object: made in the first cycle.
                    sim = std::make_unique<VendorSim>(QStringList { "--port", "0", "--probe-port", "0" });
                    db = std::make_unique<TestDatabase>();
                    if (!sim->isReady() || !db->isReady())
                        setupError = QStringLiteral("vendor-sim or the database did not start: ") + db->error();
                    else if (!db->addAccount(userId, QStringLiteral("KEY"), sim->hostPort() + QStringLiteral("/rt/get"),
                                 sim->hostPort() + QStringLiteral("/rt/post"))
                        || !db->setUpdate(QStringLiteral("4.02"), QString()) || !db->addBroadcast(QStringLiteral("soak")))
                        setupError = db->error();
                    const auto store = SettingsStore::open();
                    store->setValue(SettingsStore::Key::userIdentifier, userId);
                    store->setValue(SettingsStore::Key::selectedSymbolsList, QStringList { "NIFTY-I", "SBIN" });
                    store->setValue(SettingsStore::Key::corrExchList, QStringList { "FUTURE", "CASH" });
                    store->setValue(SettingsStore::Key::disableAutoBackfill5, true);
                }
                if (!setupError.isEmpty()) {
                    auto idle = std::make_unique<QObject>();
                    QTimer::singleShot(0, idle.get(), [] { QCoreApplication::exit(0); });
                    return idle;
                }
                FeroluxConfig config = db->config();
                config.probeHost = QStringLiteral("127.0.0.1");
                config.probePort = sim->probePort();
                FeroluxConfig::setCurrent(config);

                auto controller = std::make_unique<authDialog>(nullptr);
                new ModalCloser(controller.get());
                controller->startUp();
                const int endResult = cycle < cycles ? Identity::restartCode : 0;
                auto answers = std::make_shared<int>(0);
                connect(controller->mainWindow->importWorker, &liveDataUpdator::updateDisplayTable,
                    controller.get(), [&, answers, endResult] {
                        if (++*answers != answersPerCycle)
                            return;
                        if (cycle == 1)
                            first = ProcessResources::now();
                        if (cycle == cycles)
                            last = ProcessResources::now();
                        ++ended;
                        QCoreApplication::exit(endResult);
                    });
                return controller;
            },
            [&](int) {
                if (cycle == cycles) {
                    const QCoreApplication app(m_argc, m_argv); // the database is dropped through the driver
                    db.reset();
                    sim.reset();
                }
            });
        QVERIFY2(setupError.isEmpty(), qPrintable(setupError));
        QCOMPARE(status, 0);
        QCOMPARE(ended, cycles);
        std::printf("%d restart cycles in %lld ms\n", cycles, clock.elapsed());
        printResources("restart soak (end of cycle 1 to end of cycle 50)", first, last);
    }

private:
    int m_argc = 1;
    char m_name[18] = "bench_restartsoak";
    char* m_argv[2] = { m_name, nullptr };
};

QTEST_APPLESS_MAIN(bench_restartsoak)
#include "bench_restartsoak.moc"
