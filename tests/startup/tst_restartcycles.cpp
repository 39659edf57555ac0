// Start-up cycles one after another in one process.
#include "app/config.h"
#include "app/identity.h"
#include "app/settingsstore.h"
#include "entry/restartloop.h"
#include "startup/authdialog.h"

#include "support/modalcloser.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"
#include "support/testhttpserver.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace Key = SettingsStore::Key;

namespace {

const QString userId = QStringLiteral("5A5A5A5A0000111122223333444455AB");

constexpr int cycleCount = 3;
// Own requests a cycle waits for before it ends. The last cycle watches longer: its request count is held
// against what a single poller can send in that time.
constexpr int ownRequestsToSee[cycleCount] = { 3, 3, 8 };
// Shorter than the live poll interval (700 ms) less the coarse timers' early firing, so that one poller
// never exceeds the bound, while a second poller doubles the count.
constexpr qint64 minPollGapMs = 600;
constexpr qint64 cycleTimeLimitMs = 30000;

QString cycleKey(int cycle) { return QStringLiteral("KEY%1").arg(cycle); }

qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Runs one statement on a connection of its own. A connection does not outlive the application object it was
// opened under, so each cycle opens its own.
QString execFresh(const FeroluxConfig& config, const QString& statement, const QVariantList& values = {})
{
    const QString name = QStringLiteral("restartcycles-seed");
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        db.setHostName(config.databaseHost);
        db.setPort(config.databasePort);
        db.setUserName(config.databaseUser);
        db.setPassword(config.databasePassword);
        db.setDatabaseName(config.databaseName);
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(statement);
            for (const QVariant& value : values)
                query.addBindValue(value);
            if (!query.exec())
                error = query.lastError().text();
            db.close();
        } else {
            error = db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

struct LiveRequest {
    qint64 atMs;
    QString key; // the request's hash parameter
    QString path;
};

// The live requests the quote server has answered, written from the server's threads.
class RequestLog {
public:
    void add(const QString& key, const QString& path)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back({ nowMs(), key, path });
    }
    std::vector<LiveRequest> all() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    int countWithKey(const QString& key) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        int count = 0;
        for (const LiveRequest& r : m_requests)
            count += r.key == key ? 1 : 0;
        return count;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<LiveRequest> m_requests;
};

struct CycleRecord {
    qint64 startMs = 0; // before its key was stored and its controller built
    qint64 endMs = 0; // after its teardown and the end of its application object
    int result = -1;
    bool timedOut = false;
    QStringList boxTitles; // titled boxes only; the banner's own dialog has no title
};

} // namespace

// Restarts in one process: the real start-up controller in the real restart loop, against the test
// database and a local quote server.
class tst_restartcycles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void eachRestartLeavesOnePoller();

private:
    std::unique_ptr<QObject> startCycle(int cycle);
    QString seedAccount(); // empty, or what went wrong

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestHttpServer> m_http;
    std::unique_ptr<TestDatabase> m_db;
    RequestLog m_log;
    CycleRecord m_cycles[cycleCount];
    QString m_setupError;
    // QApplication keeps a reference to the argument count and uses the vector in every cycle.
    int m_argc = 1;
    char m_name[18] = "tst_restartcycles";
    char* m_argv[2] = { m_name, nullptr };
};

void tst_restartcycles::initTestCase()
{
    QVERIFY(!QCoreApplication::instance());
    m_env = std::make_unique<TestEnvironment>();
    m_env->installDataFiles();

    m_http = std::make_unique<TestHttpServer>();
    const auto answer = [this](const httplib::Request& request, httplib::Response& response) {
        m_log.add(QString::fromStdString(request.get_param_value("hash")), QString::fromStdString(request.path));
        response.set_content("NFO,NIFTY-I,20261218,11:45:03,24510.25,75,24510.00,24510.50\n"
                             "NSE,SBIN,20261218,11:45:03,812.40,10\n",
            "text/plain");
    };
    m_http->server().Get("/rt/get", answer);
    m_http->server().Post("/rt/post", answer);
    QVERIFY(m_http->start());
}

void tst_restartcycles::cleanupTestCase()
{
    if (m_db && m_db->isReady()) {
        const QCoreApplication app(m_argc, m_argv); // for the database driver
        QCOMPARE(execFresh(m_db->config(), QStringLiteral("DROP DATABASE `%1`").arg(m_db->name())), QString());
    }
    m_db.reset();
    m_http.reset();
}

QString tst_restartcycles::seedAccount()
{
    // Database drivers are loaded through the application object, so the database is made in the first cycle.
    m_db = std::make_unique<TestDatabase>();
    if (!m_db->isReady())
        return m_db->error();
    if (!m_db->addAccount(userId, cycleKey(1), m_http->hostPort() + QStringLiteral("/rt/get"),
            m_http->hostPort() + QStringLiteral("/rt/post"))
        || !m_db->setUpdate(QStringLiteral("4.02"), QStringLiteral("http://127.0.0.1:9/update.zip"))
        || !m_db->addBroadcast(QStringLiteral("Restart test"))
        || !m_db->addContracts(QStringLiteral("FUTURE"), { QStringLiteral("NIFTY-I") })
        || !m_db->addContracts(QStringLiteral("CASH"), { QStringLiteral("SBIN") }))
        return m_db->error();

    const auto store = SettingsStore::open();
    store->setValue(Key::userIdentifier, userId);
    store->setValue(Key::selectedSymbolsList, QStringList { QStringLiteral("NIFTY-I"), QStringLiteral("SBIN") });
    store->setValue(Key::corrExchList, QStringList { QStringLiteral("FUTURE"), QStringLiteral("CASH") });
    store->sync();
    return QString();
}

std::unique_ptr<QObject> tst_restartcycles::startCycle(int cycle)
{
    CycleRecord& record = m_cycles[cycle - 1];
    const int endResult = cycle < cycleCount ? Identity::restartCode : 0;
    auto endAt = [endResult](QObject* owner, int afterMs) {
        QTimer::singleShot(afterMs, owner, [endResult] { QCoreApplication::exit(endResult); });
    };

    if (cycle == 1)
        m_setupError = seedAccount();
    else if (m_setupError.isEmpty())
        m_setupError
            = execFresh(m_db->config(), QStringLiteral("UPDATE admin_ab28 SET SecureKey = ?"), { cycleKey(cycle) });
    if (!m_setupError.isEmpty()) {
        auto idle = std::make_unique<QObject>();
        endAt(idle.get(), 0);
        return idle;
    }

    // The real entry point reads its configuration anew at every cycle.
    FeroluxConfig::setCurrent(m_db->config());
    record.startMs = nowMs();

    auto controller = std::make_unique<authDialog>(nullptr);
    auto* closer = new ModalCloser(controller.get());
    controller->startUp();

    auto* watch = new QTimer(controller.get());
    const QString key = cycleKey(cycle);
    const int wanted = ownRequestsToSee[cycle - 1];
    connect(watch, &QTimer::timeout, controller.get(), [this, &record, watch, closer, key, wanted, endResult] {
        const bool seen = m_log.countWithKey(key) >= wanted;
        record.timedOut = !seen && nowMs() - record.startMs > cycleTimeLimitMs;
        if (!seen && !record.timedOut)
            return;
        watch->stop();
        for (const ModalCloser::Box& box : closer->boxes())
            if (!box.title.isEmpty())
                record.boxTitles << box.title;
        QCoreApplication::exit(endResult);
    });
    watch->start(50);
    return controller;
}

void tst_restartcycles::eachRestartLeavesOnePoller()
{
    int cycle = 0;
    const int status = runRestartLoop(
        m_argc, m_argv, [&] { return startCycle(++cycle); },
        [&](int result) {
            if (cycle >= 1 && cycle <= cycleCount) {
                m_cycles[cycle - 1].result = result;
                m_cycles[cycle - 1].endMs = nowMs();
            }
        });
    QVERIFY2(m_setupError.isEmpty(), qPrintable(m_setupError));
    QCOMPARE(status, 0);
    QCOMPARE(cycle, cycleCount);

    const std::vector<LiveRequest> requests = m_log.all();
    auto describe = [&requests, this] {
        QStringList lines;
        for (int i = 0; i < cycleCount; ++i)
            lines << QStringLiteral("cycle %1: %2..%3").arg(i + 1).arg(m_cycles[i].startMs).arg(m_cycles[i].endMs);
        for (const LiveRequest& r : requests)
            lines << QStringLiteral("%1 %2 %3").arg(r.atMs).arg(r.key, r.path);
        return lines.join(QLatin1Char('\n'));
    };

    for (int i = 0; i < cycleCount; ++i) {
        const CycleRecord& record = m_cycles[i];
        const QString which = QStringLiteral("cycle %1").arg(i + 1);
        QVERIFY2(!record.timedOut, qPrintable(which + QStringLiteral(" saw too few requests\n") + describe()));
        QVERIFY2(record.boxTitles.isEmpty(), qPrintable(which + QStringLiteral(": ") + record.boxTitles.join(", ")));
        QCOMPARE(record.result, i + 1 < cycleCount ? Identity::restartCode : 0);
        QVERIFY(m_log.countWithKey(cycleKey(i + 1)) >= ownRequestsToSee[i]);
    }

    // Every request arrived while a cycle ran and carries that cycle's key: nothing polls between cycles, and
    // nothing of an ended cycle polls in a later one.
    for (const LiveRequest& r : requests) {
        int during = 0;
        for (int i = 0; i < cycleCount; ++i)
            if (r.atMs >= m_cycles[i].startMs && r.atMs <= m_cycles[i].endMs)
                during = i + 1;
        QVERIFY2(during > 0 && r.key == cycleKey(during),
            qPrintable(QStringLiteral("request with %1 at %2\n").arg(r.key).arg(r.atMs) + describe()));
    }

    // One poller in the last cycle: no more requests than one poll timer can ask for over their span.
    std::vector<qint64> lastCycle;
    for (const LiveRequest& r : requests)
        if (r.atMs >= m_cycles[cycleCount - 1].startMs)
            lastCycle.push_back(r.atMs);
    QVERIFY(lastCycle.size() >= 2);
    const qint64 span = lastCycle.back() - lastCycle.front();
    QVERIFY2(qint64(lastCycle.size()) <= span / minPollGapMs + 2,
        qPrintable(QStringLiteral("%1 requests in %2 ms\n").arg(lastCycle.size()).arg(span) + describe()));
}

QTEST_APPLESS_MAIN(tst_restartcycles)
#include "tst_restartcycles.moc"
