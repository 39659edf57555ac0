#include "db/accountdatabase.h"
#include "db/driverload.h"
#include "support/testdatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QtTest>

#include <memory>

namespace {

const QString userId = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
const QString otherIdA = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
const QString otherIdB = QStringLiteral("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB");

// Collects the warnings that Qt prints while it lives (the driver's and the connection registry's).
class WarningLog {
public:
    WarningLog() { s_previous = qInstallMessageHandler(&WarningLog::handle); }
    ~WarningLog() { qInstallMessageHandler(s_previous); }
    static QStringList messages;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type != QtDebugMsg)
            messages << text;
        if (s_previous)
            s_previous(type, context, text);
    }
    static QtMessageHandler s_previous;
};
QStringList WarningLog::messages;
QtMessageHandler WarningLog::s_previous = nullptr;

QStringList column(QSqlQuery& query, int position)
{
    QStringList values;
    while (query.next())
        values << query.value(position).toString();
    return values;
}

} // namespace

class tst_accountdatabase : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void accountQueryMatch_data();
    void accountQueryMatch();
    void accountQueryReadsBothTablesByName();
    void emptyUpdateTableHidesTheAccount();
    void broadcastQuery_data();
    void broadcastQuery();
    void backfillSettingsNewestRow();
    void catalogueQuery_data();
    void catalogueQuery();
    void sharedQueryRunsStatementsInTurn();
    void secondCycleReplacesTheConnection();
    void wrongPasswordFailsWithoutShowingIt();
    void driverLoadProblem_data();
    void driverLoadProblem();

private:
    bool openProgramConnection(const FeroluxConfig& config);
    void releaseProgramConnection();

    std::unique_ptr<TestDatabase> m_db;
    QSqlDatabase m_connection;
    std::unique_ptr<QSqlQuery> m_query;
};

bool tst_accountdatabase::openProgramConnection(const FeroluxConfig& config)
{
    releaseProgramConnection();
    m_connection = AccountDatabase::configureConnection(config);
    m_query = std::make_unique<QSqlQuery>(m_connection);
    m_query->setForwardOnly(true);
    return m_connection.open();
}

void tst_accountdatabase::releaseProgramConnection()
{
    // The program's worker gives up its handle and query object when its cycle ends; so do the tests.
    m_query.reset();
    m_connection = QSqlDatabase();
}

void tst_accountdatabase::initTestCase()
{
    QVERIFY2(!qEnvironmentVariable("FEROLUX_TEST_DB_PORT").isEmpty(),
        "FEROLUX_TEST_DB_PORT is not set: start the test database with tools/testdb.sh or run tools/run-tests.sh");
    m_db = std::make_unique<TestDatabase>();
    QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
    // The vendor's server may have no index that happens to return symbols sorted; without one, rows come
    // back in insertion order unless the statement asks for an order.
    QVERIFY2(m_db->exec(QStringLiteral("ALTER TABLE Contract DROP INDEX by_exchange")), qPrintable(m_db->error()));
    QVERIFY2(openProgramConnection(m_db->config()), qPrintable(m_connection.lastError().text()));
}

void tst_accountdatabase::init()
{
    QVERIFY2(m_db->clear(), qPrintable(m_db->error()));
    QVERIFY2(m_db->setUpdate(QStringLiteral("4.03"), QStringLiteral("http://files.example/update.zip")),
        qPrintable(m_db->error()));
}

void tst_accountdatabase::cleanupTestCase()
{
    releaseProgramConnection();
    QSqlDatabase::removeDatabase(AccountDatabase::connectionName);
    m_db.reset();
}

void tst_accountdatabase::accountQueryMatch_data()
{
    QTest::addColumn<QStringList>("machineIds"); // one account record each, its SecureKey is "K" + position
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QStringList>("expectedKeys"); // in any order

    QTest::newRow("alone in the column") << QStringList { userId } << userId << QStringList { "K0" };
    QTest::newRow("inside a list of several")
        << QStringList { otherIdA, otherIdA + ";" + userId + ";" + otherIdB } << userId << QStringList { "K1" };
    QTest::newRow("no record holds it") << QStringList { otherIdA, otherIdB } << userId << QStringList {};
    QTest::newRow("two records hold it")
        << QStringList { userId, otherIdB + "," + userId } << userId << QStringList { "K0", "K1" };
    QTest::newRow("quotes stay part of the value")
        << QStringList { otherIdA, userId } << QStringLiteral("' OR '1'='1") << QStringList {};
    QTest::newRow("quote inside a stored id is found")
        << QStringList { otherIdA, "x'y" } << QStringLiteral("x'y") << QStringList { "K1" };
    QTest::newRow("percent is no wildcard") << QStringList { otherIdA, userId } << "%" << QStringList {};
    QTest::newRow("underscore is no wildcard") << QStringList { otherIdA, userId } << "_" << QStringList {};
    QTest::newRow("percent matches only a literal percent")
        << QStringList { otherIdA, "50%" + userId } << "0%" << QStringList { "K1" };
    QTest::newRow("backslash matches only a literal backslash")
        << QStringList { otherIdA, "A\\B" } << "A\\B" << QStringList { "K1" };
}

void tst_accountdatabase::accountQueryMatch()
{
    QFETCH(QStringList, machineIds);
    QFETCH(QString, identifier);
    QFETCH(QStringList, expectedKeys);
    for (int i = 0; i < machineIds.size(); ++i)
        QVERIFY2(m_db->addAccount(machineIds.at(i), QStringLiteral("K%1").arg(i)), qPrintable(m_db->error()));

    QVERIFY2(AccountDatabase::runAccountQuery(*m_query, identifier), qPrintable(m_query->lastError().text()));
    QStringList keys;
    while (m_query->next())
        keys << m_query->value(QStringLiteral("SecureKey")).toString();
    keys.sort();
    QCOMPARE(keys, expectedKeys);

    // Every account record is still there: the value never became part of the statement.
    QVERIFY(m_query->exec(QStringLiteral("SELECT COUNT(*) FROM admin_ab28")));
    QVERIFY(m_query->next());
    QCOMPARE(m_query->value(0).toInt(), machineIds.size());
}

void tst_accountdatabase::accountQueryReadsBothTablesByName()
{
    QVERIFY(m_db->addAccount(otherIdA + " " + userId, QStringLiteral("SECRET-KEY"), QStringLiteral("live.example/get"),
        QStringLiteral("live.example/post"), QStringLiteral("bf.example/path"), QStringLiteral("help.example")));

    QVERIFY(AccountDatabase::runAccountQuery(*m_query, userId));
    QVERIFY(m_query->next());
    QCOMPARE(m_query->value(QStringLiteral("MachineID")).toString(), otherIdA + " " + userId);
    QCOMPARE(m_query->value(QStringLiteral("SecureKey")).toString(), QStringLiteral("SECRET-KEY"));
    QCOMPARE(m_query->value(QStringLiteral("NetworkDataPathGet")).toString(), QStringLiteral("live.example/get"));
    QCOMPARE(m_query->value(QStringLiteral("NetworkDataPathPost")).toString(), QStringLiteral("live.example/post"));
    QCOMPARE(m_query->value(QStringLiteral("txtBackfillPath")).toString(), QStringLiteral("bf.example/path"));
    QCOMPARE(m_query->value(QStringLiteral("contactSupportLink")).toString(), QStringLiteral("help.example"));
    QCOMPARE(m_query->value(QStringLiteral("LatestVersionRT")).toString(), QStringLiteral("4.03"));
    QCOMPARE(m_query->value(QStringLiteral("LatestVersionPath")).toString(),
        QStringLiteral("http://files.example/update.zip"));
    QVERIFY(!m_query->next());
}

void tst_accountdatabase::emptyUpdateTableHidesTheAccount()
{
    QVERIFY(m_db->addAccount(userId));
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM VersionAutoUpdator_FLXD")));

    QVERIFY(AccountDatabase::runAccountQuery(*m_query, userId));
    QVERIFY(!m_query->next());
}

void tst_accountdatabase::broadcastQuery_data()
{
    QTest::addColumn<int>("accounts"); // records holding the identifier
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<QStringList>("expected"); // the message once per record; a null message reads as ""

    QTest::newRow("one message") << 1 << QStringList { "Market closed on Friday" } << true
                                 << QStringList { "Market closed on Friday" };
    QTest::newRow("one per matching record")
        << 2 << QStringList { "hello" } << true << QStringList { "hello", "hello" };
    QTest::newRow("no message reads empty") << 1 << QStringList {} << true << QStringList { "" };
    QTest::newRow("no account, no row") << 0 << QStringList { "hello" } << true << QStringList {};
    QTest::newRow("two messages fail") << 1 << QStringList { "one", "two" } << false << QStringList {};
}

void tst_accountdatabase::broadcastQuery()
{
    QFETCH(int, accounts);
    QFETCH(QStringList, messages);
    QFETCH(bool, runs);
    QFETCH(QStringList, expected);
    QVERIFY(m_db->addAccount(otherIdA));
    for (int i = 0; i < accounts; ++i)
        QVERIFY(m_db->addAccount(otherIdB + QString::number(i) + userId));
    for (const QString& message : messages)
        QVERIFY(m_db->addBroadcast(message));

    QCOMPARE(AccountDatabase::runBroadcastQuery(*m_query, userId), runs);
    if (!runs) {
        QVERIFY(!m_query->lastError().text().isEmpty());
        return;
    }
    QCOMPARE(column(*m_query, 0), expected);
}

void tst_accountdatabase::backfillSettingsNewestRow()
{
    QVERIFY(AccountDatabase::runBackfillSettingsQuery(*m_query));
    QVERIFY2(!m_query->next(), "no settings row yet");

    // Inserted out of order: the largest ID wins, not the last insert.
    const QString insert = QStringLiteral("INSERT INTO Brixel_settings VALUES (?, ?, ?, ?)");
    QVERIFY(m_db->exec(insert, { 3, "01012024", "old/one/", "old/five/" }));
    QVERIFY(m_db->exec(insert, { 12, "15032024", "new/one/", "new/five/" }));
    QVERIFY(m_db->exec(insert, { 7, "02022024", "mid/one/", "mid/five/" }));

    QVERIFY(AccountDatabase::runBackfillSettingsQuery(*m_query));
    QVERIFY(m_query->next());
    QCOMPARE(m_query->value(0).toString(), QStringLiteral("15032024"));
    QCOMPARE(m_query->value(1).toString(), QStringLiteral("new/one/"));
    QCOMPARE(m_query->value(2).toString(), QStringLiteral("new/five/"));
    QVERIFY(!m_query->next());
}

void tst_accountdatabase::catalogueQuery_data()
{
    QTest::addColumn<QString>("exchange");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("ascending") << "CASH" << QStringList { "ACC", "INFY", "SBIN", "TCS", "ZEEL" };
    QTest::newRow("other segment kept apart") << "MCX" << QStringList { "CRUDEOIL", "GOLD" };
    QTest::newRow("segment without rows") << "NCDEX" << QStringList {};
    QTest::newRow("quotes stay part of the value") << "CASH' OR '1'='1" << QStringList {};
}

void tst_accountdatabase::catalogueQuery()
{
    QFETCH(QString, exchange);
    QFETCH(QStringList, expected);
    QVERIFY(m_db->addContracts(QStringLiteral("CASH"), { "TCS", "ACC", "ZEEL", "INFY", "SBIN" }));
    QVERIFY(m_db->addContracts(QStringLiteral("MCX"), { "GOLD", "CRUDEOIL" }));

    QVERIFY2(AccountDatabase::runCatalogueQuery(*m_query, exchange), qPrintable(m_query->lastError().text()));
    QCOMPARE(column(*m_query, 0), expected);
}

void tst_accountdatabase::sharedQueryRunsStatementsInTurn()
{
    // The order of a start-up cycle on the one query object, each result read only as far as its caller does:
    // the account query leaves its second row unread before the next statement replaces it.
    QVERIFY(m_db->addAccount(userId, QStringLiteral("FIRST")));
    QVERIFY(m_db->addAccount(userId + otherIdA, QStringLiteral("SECOND")));
    QVERIFY(m_db->addBroadcast(QStringLiteral("news")));
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO Brixel_settings VALUES (1, '10052024', 'one/', 'five/')")));
    QVERIFY(m_db->addContracts(QStringLiteral("FUTURE"), { "NIFTY", "BANKNIFTY" }));

    QSqlQuery& q = *m_query;
    for (int round = 0; round < 2; ++round) {
        QVERIFY2(AccountDatabase::runAccountQuery(q, userId), qPrintable(q.lastError().text()));
        QVERIFY(q.next());
        QVERIFY(!q.value(QStringLiteral("SecureKey")).toString().isEmpty());

        QVERIFY2(AccountDatabase::runBroadcastQuery(q, userId), qPrintable(q.lastError().text()));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("news"));

        QVERIFY2(AccountDatabase::runBackfillSettingsQuery(q), qPrintable(q.lastError().text()));
        QVERIFY(q.next());
        QCOMPARE(q.value(1).toString(), QStringLiteral("one/"));

        QVERIFY2(AccountDatabase::runCatalogueQuery(q, QStringLiteral("FUTURE")), qPrintable(q.lastError().text()));
        QCOMPARE(column(q, 0), QStringList({ "BANKNIFTY", "NIFTY" }));
        QVERIFY(q.isForwardOnly());
    }
}

void tst_accountdatabase::secondCycleReplacesTheConnection()
{
    QVERIFY(m_db->addContracts(QStringLiteral("CASH"), { "TCS" }));
    // A database that does not exist: if the second set-up did not replace the first, the open below would fail.
    FeroluxConfig first = m_db->config();
    first.databaseName = QStringLiteral("no_such_database");
    releaseProgramConnection();
    m_connection = AccountDatabase::configureConnection(first);
    m_connection = QSqlDatabase();

    WarningLog log;
    WarningLog::messages.clear();
    QVERIFY2(openProgramConnection(m_db->config()), qPrintable(m_connection.lastError().text()));
    QCOMPARE(m_connection.databaseName(), m_db->name());
    QCOMPARE(QSqlDatabase::connectionNames().count(AccountDatabase::connectionName), 1);
    QVERIFY(AccountDatabase::runCatalogueQuery(*m_query, QStringLiteral("CASH")));
    QCOMPARE(column(*m_query, 0), QStringList { "TCS" });
    QVERIFY2(WarningLog::messages.isEmpty(), qPrintable(WarningLog::messages.join(QLatin1Char('\n'))));
}

void tst_accountdatabase::wrongPasswordFailsWithoutShowingIt()
{
    FeroluxConfig wrong = m_db->config();
    wrong.databasePassword = QStringLiteral("Zq8'xV2#pL9!mW4$rT6&nB1*kD3@sF7%");
    QCOMPARE(wrong.databasePassword.size(), 32);
    {
        WarningLog log;
        WarningLog::messages.clear();
        QVERIFY(!openProgramConnection(wrong));
        const QString error = m_connection.lastError().text();
        QVERIFY(!error.isEmpty());
        QVERIFY2(!error.contains(wrong.databasePassword), qPrintable(error));
        QVERIFY2(!error.contains(m_db->config().databasePassword), qPrintable(error));
        for (const QString& message : qAsConst(WarningLog::messages))
            QVERIFY2(!message.contains(wrong.databasePassword), qPrintable(message));
    }
    // The next cycle, with the right password, gets a working connection again.
    QVERIFY2(openProgramConnection(m_db->config()), qPrintable(m_connection.lastError().text()));
    QVERIFY(AccountDatabase::runBackfillSettingsQuery(*m_query));
}

void tst_accountdatabase::driverLoadProblem_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("problem"); // empty: none
    QTest::newRow("the MySQL driver") << QStringLiteral("QMYSQL") << QString();
    QTest::newRow("a driver that is not installed") << QStringLiteral("QNOSUCH") << QStringLiteral("not installed");
}

void tst_accountdatabase::driverLoadProblem()
{
    QFETCH(QString, driver);
    QFETCH(QString, problem);
    const QString name = QStringLiteral("driver-check");
    {
        const QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        const QString text = ::driverLoadProblem(db);
        if (problem.isEmpty()) {
            QVERIFY2(text.isEmpty(), qPrintable(text));
        } else {
            QVERIFY2(text.contains(driver) && text.contains(problem), qPrintable(text));
            QVERIFY(!text.contains(QStringLiteral("connect")));
        }
    }
    QSqlDatabase::removeDatabase(name);
}

QTEST_GUILESS_MAIN(tst_accountdatabase)
#include "tst_accountdatabase.moc"
