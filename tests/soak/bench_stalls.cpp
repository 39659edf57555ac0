// How long the main thread is held: its longest stall while the connectivity probe runs against a host that
// drops packets, and how long a database that stops answering holds it before the time-outs of ferolux.ini
// (their defaults) end the wait, at the opening and in a catalogue query. A 10 ms heartbeat on the main thread
// measures the stalls. Figures only; nothing here is asserted about time.
#include "db/accountdatabase.h"
#include "startup/authdialog.h"
#include "support/blackhole.h"
#include "support/tcpproxy.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdio>

namespace {

// The longest gap between two beats of a 10 ms timer on the main thread.
class Heartbeat : public QObject {
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        m_clock.start();
        m_timer.start(10);
    }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

} // namespace

class bench_stalls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_db = std::make_unique<TestDatabase>();
        QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
    }

    void probeOfAHostDroppingPackets()
    {
        BlackholePort blackhole;
        QVERIFY(blackhole.port());
        FeroluxConfig config = m_db->config();
        config.probeHost = QStringLiteral("127.0.0.1");
        config.probePort = blackhole.port();
        FeroluxConfig::setCurrent(config);

        // The controller's probe as the account configuration starts it: every 5 s.
        authDialog controller;
        QTimer timer;
        controller.connectionCheckTimer = &timer;
        connect(&timer, &QTimer::timeout, &controller, &authDialog::checkConnection);
        timer.start(5000);
        Heartbeat heartbeat;
        QTest::qWait(16000); // three probes, each held for its whole 5 s limit
        timer.stop();
        std::printf("probe host dropping packets, 16 s with a probe every 5 s: longest main-thread stall %lld ms\n",
            heartbeat.longestMs());
        std::fflush(stdout);
    }

    void databaseThatStopsAnswering()
    {
        FeroluxConfig config = m_db->config();
        TcpProxy proxy(config.databaseHost, static_cast<quint16>(config.databasePort));
        QVERIFY(proxy.port());
        config.databasePort = proxy.port();
        const FeroluxConfig defaults;
        config.databaseConnectTimeout = defaults.databaseConnectTimeout;
        config.databaseReadTimeout = defaults.databaseReadTimeout;
        config.databaseWriteTimeout = defaults.databaseWriteTimeout;
        QVERIFY(m_db->addContracts(QStringLiteral("CASH"), { QStringLiteral("SBIN") }));

        QSqlDatabase db = AccountDatabase::configureConnection(config);
        QSqlQuery query(db);
        query.setForwardOnly(true);

        proxy.setMode(TcpProxy::Mode::Silent);
        QElapsedTimer clock;
        clock.start();
        const bool opened = db.open();
        const qint64 openMs = clock.elapsed();

        proxy.setMode(TcpProxy::Mode::Forward);
        db.close();
        QVERIFY2(db.open(), qPrintable(AccountDatabase::errorText(db)));
        proxy.setMode(TcpProxy::Mode::Silent);
        clock.restart();
        const bool read = AccountDatabase::readCatalogue(query, QStringLiteral("CASH")).ok;
        const qint64 queryMs = clock.elapsed();
        db.close();

        std::printf("database silent at the opening (connect time-out %d s): one attempt held the main thread "
                    "%lld ms, %s; the start makes three attempts\n",
            config.databaseConnectTimeout, openMs, opened ? "opened" : "then failed");
        std::printf("database silent during a catalogue query (read time-out %d s): held the main thread %lld ms, "
                    "%s\n",
            config.databaseReadTimeout, queryMs, read ? "answered" : "then failed");
        std::fflush(stdout);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDatabase> m_db;
};

QTEST_MAIN(bench_stalls)
#include "bench_stalls.moc"
