// 10,000 live cycles at a short polling interval against vendor-sim, with the real window, the stand-in
// broker and the live downloader: resident memory and open descriptors after a warm-up and at the end.
// Figures only; nothing here is asserted about them.
#include "amibroker/livedataupdator.h"
#include "app/cycle.h"
#include "app/paths.h"
#include "app/settingsstore.h"
#include "mainwindow/amibrokerlivedata2.h"
#include "net/mydownloader.h"
#include "resources.h"
#include "support/modalcloser.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"
#include "support/vendorsim.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {
constexpr int warmUpCycles = 200;
constexpr int cycles = 10000;
constexpr int pollMs = 5;
} // namespace

class bench_livesoak : public QObject {
    Q_OBJECT
private slots:
    void tenThousandLiveCycles()
    {
        TestEnvironment env;
        env.installDataFiles();
        TestDatabase db;
        QVERIFY2(db.isReady(), qPrintable(db.error()));
        FeroluxConfig::setCurrent(db.config());
        VendorSim sim({ "--port", "0" });
        QVERIFY(sim.isReady());
        QDir().mkpath(Paths::databaseFolder());
        {
            const auto store = SettingsStore::open();
            store->setValue(SettingsStore::Key::selectedSymbolsList,
                QStringList { "NIFTY-I", "BANKNIFTY-I", "RELIANCE", "M&M", "CRUDEOIL-I", "USDINR-I" });
            store->setValue(SettingsStore::Key::corrExchList,
                QStringList { "FUTURE", "FUTURE", "CASH", "CASH", "MCX", "CURRENCY" });
        }

        Cycle cycle;
        auto* window = new amibrokerlivedata2;
        Cycle::adopt(window);
        window->NetworkDataPathGet = sim.hostPort() + QStringLiteral("/rt/get");
        ModalCloser closer;
        window->enableInterface(QStringLiteral("FEDCBA9876543210FEDCBA9876543210"), { "1" }, QString());
        QVERIFY(window->liveDownloader);
        window->liveDownloader->pollTimer->setInterval(pollMs);

        int done = 0;
        ProcessResources start;
        QElapsedTimer clock;
        connect(window->importWorker, &liveDataUpdator::updateDisplayTable, this, [&] {
            if (++done == warmUpCycles) {
                start = ProcessResources::now();
                clock.start();
            }
        });
        QVERIFY(QTest::qWaitFor([&] { return done >= warmUpCycles + cycles; }, 1500 * 1000));
        const qint64 ms = clock.elapsed();
        const ProcessResources end = ProcessResources::now();
        std::printf("%d live cycles at a %d ms polling interval in %lld ms (%.2f ms per cycle)\n", cycles, pollMs, ms,
            double(ms) / cycles);
        printResources("live soak", start, end);
    }
};

QTEST_MAIN(bench_livesoak)
#include "bench_livesoak.moc"
