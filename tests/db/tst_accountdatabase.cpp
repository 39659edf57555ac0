// The account database's reads against the test MariaDB.
#include "db/accountdatabase.h"
#include "db/driverload.h"
#include "support/tcpproxy.h"
#include "support/testdatabase.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QtTest>

#include <memory>

namespace {

// The identifier most tests look up. The two fillers below have the same length, and neither
// contains it, so a record made only of them never matches.
const QString userId = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
const QString otherIdA = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
const QString otherIdB = QStringLiteral("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB");

// Collects the warnings that Qt prints while it lives (the driver's and the connection registry's).
class WarningLog {
public:
    // The handler is a plain function, so the previous one is kept in a static member. Only one
    // log may live at a time: a second would save handle as its own predecessor, and handle would
    // then call itself without end.
    WarningLog() { s_previous = qInstallMessageHandler(&WarningLog::handle); }
    ~WarningLog() { qInstallMessageHandler(s_previous); }
    // Static, so the texts outlive the log that collected them. A test clears the list before the
    // step it watches.
    static QStringList messages;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        // Everything except debug output is kept, so information messages count as well as
        // warnings.
        if (type != QtDebugMsg)
            messages << text;
        // Passed on, so the messages still show in the test's output.
        if (s_previous)
            s_previous(type, context, text);
    }
    static QtMessageHandler s_previous;
};
QStringList WarningLog::messages;
QtMessageHandler WarningLog::s_previous = nullptr;

} // namespace

// The tests work from two sides. m_db fills and clears the tables, while m_connection and m_query
// play the program's worker, which reads through AccountDatabase. Most tests share the connection
// opened in initTestCase; those that need another configuration release it or open one of their
// own.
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
    void silentServerEndsInTime_data();
    void silentServerEndsInTime();
    void driverLoadProblem_data();
    void driverLoadProblem();
    void tlsConnection_data();
    void tlsConnection();

private:
    bool openProgramConnection(const FeroluxConfig& config);
    void releaseProgramConnection();

    std::unique_ptr<TestDatabase> m_db;
    QSqlDatabase m_connection;
    // Declared after the connection, so it is destroyed before it, the same order as in
    // releaseProgramConnection.
    std::unique_ptr<QSqlQuery> m_query;
};

// Sets the connection up anew under the program's one connection name and returns whether it
// opened. The old handle and query must go first, since Qt warns when a connection is replaced
// while still in use.
bool tst_accountdatabase::openProgramConnection(const FeroluxConfig& config)
{
    releaseProgramConnection();
    m_connection = AccountDatabase::configureConnection(config);
    m_query = std::make_unique<QSqlQuery>(m_connection);
    // Must be set before a statement runs. It belongs to the query object and so holds for every
    // statement that follows.
    m_query->setForwardOnly(true);
    return m_connection.open();
}

void tst_accountdatabase::releaseProgramConnection()
{
    // The program's worker gives up its handle and query object when its cycle ends; so do the tests.
    m_query.reset();
    // Assigning an empty handle drops the reference to the named connection. The registration
    // stays until removeDatabase or the next set-up.
    m_connection = QSqlDatabase();
}

void tst_accountdatabase::initTestCase()
{
    // A failure here makes Qt Test leave out all the test functions, so a missing database shows
    // up as one clear message.
    QVERIFY2(!qEnvironmentVariable("FEROLUX_TEST_DB_PORT").isEmpty(),
        "FEROLUX_TEST_DB_PORT is not set: start the test database with tools/testdb.sh or run tools/run-tests.sh");
    m_db = std::make_unique<TestDatabase>();
    QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
    // The vendor's server may have no index that happens to return symbols sorted; without one, rows come
    // back in insertion order unless the statement asks for an order.
    QVERIFY2(m_db->exec(QStringLiteral("ALTER TABLE Contract DROP INDEX by_exchange")), qPrintable(m_db->error()));
    QVERIFY2(openProgramConnection(m_db->config()), qPrintable(m_connection.lastError().text()));
}

// Runs before every row: the tables start empty except for the update row, without which no
// account would be found, as emptyUpdateTableHidesTheAccount shows.
void tst_accountdatabase::init()
{
    QVERIFY2(m_db->clear(), qPrintable(m_db->error()));
    QVERIFY2(m_db->setUpdate(QStringLiteral("4.03"), QStringLiteral("http://files.example/update.zip")),
        qPrintable(m_db->error()));
}

void tst_accountdatabase::cleanupTestCase()
{
    releaseProgramConnection();
    // Only after the handles are gone, or Qt would warn that the connection is still in use.
    QSqlDatabase::removeDatabase(AccountDatabase::connectionName);
    m_db.reset();
}

void tst_accountdatabase::accountQueryMatch_data()
{
    QTest::addColumn<QStringList>("machineIds"); // one account record each, its SecureKey is "K" + position
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QStringList>("expectedKeys"); // in any order

    QTest::newRow("alone in the column") << QStringList { userId } << userId << QStringList { "K0" };
    // The identifier stands between two others, so a match on the whole column or on its start
    // would miss it. Other rows use a comma as separator, and the test of both tables a space.
    QTest::newRow("inside a list of several")
        << QStringList { otherIdA, otherIdA + ";" + userId + ";" + otherIdB } << userId << QStringList { "K1" };
    QTest::newRow("no record holds it") << QStringList { otherIdA, otherIdB } << userId << QStringList {};
    QTest::newRow("two records hold it") << QStringList { userId, otherIdB + "," + userId } << userId
                                         << QStringList { "K0", "K1" };
    // Pasted into the statement, this text would make the condition true for every record. As a
    // bound value it matches none.
    QTest::newRow("quotes stay part of the value")
        << QStringList { otherIdA, userId } << QStringLiteral("' OR '1'='1") << QStringList {};
    QTest::newRow("quote inside a stored id is found")
        << QStringList { otherIdA, "x'y" } << QStringLiteral("x'y") << QStringList { "K1" };
    // As a pattern for LIKE, this would match both records.
    QTest::newRow("percent is no wildcard") << QStringList { otherIdA, userId } << "%" << QStringList {};
    QTest::newRow("underscore is no wildcard") << QStringList { otherIdA, userId } << "_" << QStringList {};
    // The second record starts with 50%0123, so it holds the two characters 0% as they stand. The
    // first has no percent sign and must stay out.
    QTest::newRow("percent matches only a literal percent")
        << QStringList { otherIdA, "50%" + userId } << "0%" << QStringList { "K1" };
    // The C++ literal stands for A\B. LIKE treats a backslash as its escape character, so an
    // unprepared pattern would look for AB.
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

    // The result converts to bool for success. Finding no record is a success with an empty list,
    // not an error.
    const auto records = AccountDatabase::readAccountRecords(*m_query, identifier);
    QVERIFY2(records, qPrintable(records.error));
    QStringList keys;
    for (const AccountDatabase::AccountRecord& record : records.value) {
        QVERIFY(record.exists);
        keys << record.secureKey;
    }
    // The statement promises no order, so the keys are sorted before they are compared.
    keys.sort();
    QCOMPARE(keys, expectedKeys);
    // The single-record read gives the first of them, or none.
    const auto first = AccountDatabase::readAccountRecord(*m_query, identifier);
    QVERIFY(first);
    // A single-record read that finds nothing still succeeds, and exists tells the two cases
    // apart. With two matches, either key will do.
    QCOMPARE(first.value.exists, !expectedKeys.isEmpty());
    if (first.value.exists)
        QVERIFY(expectedKeys.contains(first.value.secureKey));

    // Every account record is still there: the value never became part of the statement.
    QVERIFY(m_query->exec(QStringLiteral("SELECT COUNT(*) FROM admin_ab28")));
    QVERIFY(m_query->next());
    // init emptied the table, so the count must equal the number of records this row added.
    QCOMPARE(m_query->value(0).toInt(), machineIds.size());
}

void tst_accountdatabase::accountQueryReadsBothTablesByName()
{
    QVERIFY(m_db->addAccount(otherIdA + " " + userId, QStringLiteral("SECRET-KEY"), QStringLiteral("live.example/get"),
        QStringLiteral("live.example/post"), QStringLiteral("bf.example/path"), QStringLiteral("help.example")));

    const auto records = AccountDatabase::readAccountRecords(*m_query, userId);
    QVERIFY2(records, qPrintable(records.error));
    QCOMPARE(records.value.size(), 1);
    const AccountDatabase::AccountRecord& record = records.value.first();
    QVERIFY(record.exists);
    // The column comes back whole, including the other identifier, and not just the part that
    // matched.
    QCOMPARE(record.machineId, otherIdA + " " + userId);
    QCOMPARE(record.secureKey, QStringLiteral("SECRET-KEY"));
    QCOMPARE(record.networkDataPathGet, QStringLiteral("live.example/get"));
    QCOMPARE(record.networkDataPathPost, QStringLiteral("live.example/post"));
    QCOMPARE(record.txtBackfillPath, QStringLiteral("bf.example/path"));
    QCOMPARE(record.contactSupportLink, QStringLiteral("help.example"));
    // These last two values come from the update row that init wrote, not from the account.
    QCOMPARE(record.latestVersion, QStringLiteral("4.03"));
    QCOMPARE(record.latestVersionPath, QStringLiteral("http://files.example/update.zip"));
}

void tst_accountdatabase::emptyUpdateTableHidesTheAccount()
{
    QVERIFY(m_db->addAccount(userId));
    // Takes out the row init wrote. The account is still stored, yet the read must succeed and
    // report that none exists.
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM VersionAutoUpdator_FLXD")));

    const auto record = AccountDatabase::readAccountRecord(*m_query, userId);
    QVERIFY(record);
    QVERIFY(!record.value.exists);
}

void tst_accountdatabase::broadcastQuery_data()
{
    QTest::addColumn<int>("accounts"); // records holding the identifier
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<QString>("expected"); // a null message reads as ""

    QTest::newRow("one message") << 1 << QStringList { "Market closed on Friday" } << true << "Market closed on Friday";
    // Two matching accounts must not double the single message into the two that fail below.
    QTest::newRow("several matching records") << 2 << QStringList { "hello" } << true << "hello";
    QTest::newRow("no message reads empty") << 1 << QStringList {} << true << "";
    // The message is there, but it is read only for an identifier that some account holds.
    QTest::newRow("no account reads empty") << 0 << QStringList { "hello" } << true << "";
    // More than one message is an error; none of them is picked.
    QTest::newRow("two messages fail") << 1 << QStringList { "one", "two" } << false << "";
}

void tst_accountdatabase::broadcastQuery()
{
    QFETCH(int, accounts);
    QFETCH(QStringList, messages);
    QFETCH(bool, runs);
    QFETCH(QString, expected);
    // Present in every row and never a match, so the case without accounts still runs against a
    // filled table.
    QVERIFY(m_db->addAccount(otherIdA));
    // The running number keeps the stored values apart, while each still contains userId.
    for (int i = 0; i < accounts; ++i)
        QVERIFY(m_db->addAccount(otherIdB + QString::number(i) + userId));
    for (const QString& message : messages)
        QVERIFY(m_db->addBroadcast(message));

    const auto message = AccountDatabase::readBroadcastMessage(*m_query, userId);
    QCOMPARE(message.ok, runs);
    // A failed read must explain itself, and its value is not looked at.
    if (!runs) {
        QVERIFY(!message.error.isEmpty());
        return;
    }
    QCOMPARE(message.value, expected);
}

void tst_accountdatabase::backfillSettingsNewestRow()
{
    // With an empty table the read succeeds and its fields are empty, so the caller has to check
    // them.
    const auto none = AccountDatabase::readBackfillSettings(*m_query);
    QVERIFY(none);
    QVERIFY2(none.value.todaysDateAtServer.isEmpty() && none.value.oneDayBackfillPath.isEmpty(), "no settings row yet");

    // Inserted out of order: the largest ID wins, not the last insert.
    const QString insert = QStringLiteral("INSERT INTO Brixel_settings VALUES (?, ?, ?, ?)");
    QVERIFY(m_db->exec(insert, { 3, "01012024", "old/one/", "old/five/" }));
    // The expected row is inserted second of three, so neither the first nor the last insert would
    // pass. Compared as text, 7 would come above 12, so the IDs must be ordered as numbers.
    QVERIFY(m_db->exec(insert, { 12, "15032024", "new/one/", "new/five/" }));
    QVERIFY(m_db->exec(insert, { 7, "02022024", "mid/one/", "mid/five/" }));

    const auto newest = AccountDatabase::readBackfillSettings(*m_query);
    QVERIFY(newest);
    QCOMPARE(newest.value.todaysDateAtServer, QStringLiteral("15032024"));
    QCOMPARE(newest.value.oneDayBackfillPath, QStringLiteral("new/one/"));
    QCOMPARE(newest.value.fiveDayBackfillPath, QStringLiteral("new/five/"));
}

void tst_accountdatabase::catalogueQuery_data()
{
    QTest::addColumn<QString>("exchange");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("ascending") << "CASH" << QStringList { "ACC", "INFY", "SBIN", "TCS", "ZEEL" };
    QTest::newRow("other segment kept apart") << "MCX" << QStringList { "CRUDEOIL", "GOLD" };
    // A segment without rows gives an empty list and no error.
    QTest::newRow("segment without rows") << "NCDEX" << QStringList {};
    QTest::newRow("quotes stay part of the value") << "CASH' OR '1'='1" << QStringList {};
}

void tst_accountdatabase::catalogueQuery()
{
    QFETCH(QString, exchange);
    QFETCH(QStringList, expected);
    // Inserted out of order. With the index dropped in initTestCase, only an order asked for in
    // the statement gives the ascending list.
    QVERIFY(m_db->addContracts(QStringLiteral("CASH"), { "TCS", "ACC", "ZEEL", "INFY", "SBIN" }));
    QVERIFY(m_db->addContracts(QStringLiteral("MCX"), { "GOLD", "CRUDEOIL" }));

    const auto catalogue = AccountDatabase::readCatalogue(*m_query, exchange);
    QVERIFY2(catalogue, qPrintable(catalogue.error));
    QCOMPARE(catalogue.value, expected);
}

void tst_accountdatabase::sharedQueryRunsStatementsInTurn()
{
    // The order of a start-up cycle on the one query object, each result read only as far as its caller does:
    // the account query leaves its second row unread before the next statement replaces it.
    QVERIFY(m_db->addAccount(userId, QStringLiteral("FIRST")));
    // Its stored value starts with userId, so the account query has two matching rows.
    QVERIFY(m_db->addAccount(userId + otherIdA, QStringLiteral("SECOND")));
    QVERIFY(m_db->addBroadcast(QStringLiteral("news")));
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO Brixel_settings VALUES (1, '10052024', 'one/', 'five/')")));
    QVERIFY(m_db->addContracts(QStringLiteral("FUTURE"), { "NIFTY", "BANKNIFTY" }));

    QSqlQuery& q = *m_query;
    // The second round starts the account query right after a catalogue read, as the next cycle
    // would on the same object.
    for (int round = 0; round < 2; ++round) {
        const auto record = AccountDatabase::readAccountRecord(q, userId);
        QVERIFY2(record, qPrintable(record.error));
        // Either record may come first, so only the presence of a key is checked.
        QVERIFY(!record.value.secureKey.isEmpty());

        const auto message = AccountDatabase::readBroadcastMessage(q, userId);
        QVERIFY2(message, qPrintable(message.error));
        QCOMPARE(message.value, QStringLiteral("news"));

        const auto settings = AccountDatabase::readBackfillSettings(q);
        QVERIFY2(settings, qPrintable(settings.error));
        QCOMPARE(settings.value.oneDayBackfillPath, QStringLiteral("one/"));

        const auto catalogue = AccountDatabase::readCatalogue(q, QStringLiteral("FUTURE"));
        QVERIFY2(catalogue, qPrintable(catalogue.error));
        QCOMPARE(catalogue.value, QStringList({ "BANKNIFTY", "NIFTY" }));
        // No read may have changed the mode, or later statements would run under another one.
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
    // The first connection is set up and never opened. Its handle is dropped so that the second
    // set-up can take over the name.
    m_connection = QSqlDatabase();

    WarningLog log;
    // The list is static and may hold texts of an earlier test.
    WarningLog::messages.clear();
    QVERIFY2(openProgramConnection(m_db->config()), qPrintable(m_connection.lastError().text()));
    QCOMPARE(m_connection.databaseName(), m_db->name());
    // The name is registered once: the old entry was replaced and not joined by a second.
    QCOMPARE(QSqlDatabase::connectionNames().count(AccountDatabase::connectionName), 1);
    QCOMPARE(AccountDatabase::readCatalogue(*m_query, QStringLiteral("CASH")).value, QStringList { "TCS" });
    // Qt reports a connection that is still in use, or a name taken twice, only as a warning, so
    // silence is part of the result.
    QVERIFY2(WarningLog::messages.isEmpty(), qPrintable(WarningLog::messages.join(QLatin1Char('\n'))));
}

void tst_accountdatabase::wrongPasswordFailsWithoutShowingIt()
{
    FeroluxConfig wrong = m_db->config();
    wrong.databasePassword = QStringLiteral("Zq8'xV2#pL9!mW4$rT6&nB1*kD3@sF7%");
    QCOMPARE(wrong.databasePassword.size(), 32);
    {
        // The log lives only in this block, so the usual handler is back before the connection is
        // opened again.
        WarningLog log;
        WarningLog::messages.clear();
        QVERIFY(!openProgramConnection(wrong));
        const QString error = AccountDatabase::errorText(m_connection);
        QVERIFY(!error.isEmpty());
        QVERIFY2(!error.contains(wrong.databasePassword), qPrintable(error));
        // Neither the password that was tried nor the right one may show in the error text. The
        // loop below looks for the tried one in Qt's own messages as well.
        QVERIFY2(!error.contains(m_db->config().databasePassword), qPrintable(error));
        for (const QString& message : qAsConst(WarningLog::messages))
            QVERIFY2(!message.contains(wrong.databasePassword), qPrintable(message));
    }
    // The next cycle, with the right password, gets a working connection again.
    QVERIFY2(openProgramConnection(m_db->config()), qPrintable(m_connection.lastError().text()));
    // No settings row exists here, so success shows only that a statement ran on the new
    // connection.
    QVERIFY(AccountDatabase::readBackfillSettings(*m_query));
}

void tst_accountdatabase::silentServerEndsInTime_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("silent before its greeting") << "silent at open";
    // For this row and the next, the connection opens and answers one query first; the fault comes
    // after that.
    QTest::newRow("stalls during the catalogue query") << "silent at query";
    QTest::newRow("goes away between the start and the query") << "gone at query";
}

// A server that stops answering ends the wait with a failure after the configured time-outs (1 s here),
// as an unreachable one does, instead of holding the program until the server side gives up.
void tst_accountdatabase::silentServerEndsInTime()
{
    QFETCH(QString, fault);
    FeroluxConfig config = m_db->config();
    // The relay stands between the driver and the real server. Only the port in the configuration
    // is changed, so every byte of the tested connection passes through it and can be held back.
    TcpProxy proxy(config.databaseHost, static_cast<quint16>(config.databasePort));
    QVERIFY(proxy.port());
    config.databasePort = proxy.port();
    config.databaseConnectTimeout = 1;
    config.databaseReadTimeout = 1;
    config.databaseWriteTimeout = 1;
    // Goes through m_db's own connection and not the relay, so a fault cannot touch the
    // preparation.
    QVERIFY(m_db->addContracts(QStringLiteral("CASH"), { QStringLiteral("SBIN") }));

    // As the program has it: one forward-only query object, made before the connection is opened.
    QSqlDatabase db = AccountDatabase::configureConnection(config);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Started right before the call under test in both branches, so the set-up is not part of the
    // measured time.
    QElapsedTimer clock;
    bool failed = false;
    QString error;
    if (fault == QLatin1String("silent at open")) {
        proxy.setMode(TcpProxy::Mode::Silent);
        clock.start();
        failed = !db.open();
        error = AccountDatabase::errorText(db);
    } else {
        QVERIFY2(db.open(), qPrintable(AccountDatabase::errorText(db)));
        // Shows that the connection and the query object work, so the failure that follows comes
        // from the fault alone.
        QVERIFY(AccountDatabase::readCatalogue(query, QStringLiteral("CASH")).ok);
        proxy.setMode(fault == QLatin1String("silent at query") ? TcpProxy::Mode::Silent : TcpProxy::Mode::Gone);
        clock.start();
        const AccountDatabase::Read<QStringList> read = AccountDatabase::readCatalogue(query, QStringLiteral("CASH"));
        failed = !read.ok;
        error = read.error;
    }
    // Taken before anything else runs, so it covers only the failing call.
    const qint64 waited = clock.elapsed();
    qInfo("%s: failed after %lld ms: %s", qPrintable(fault), waited, qPrintable(error));
    QVERIFY(failed);
    QVERIFY(!error.isEmpty());
    // Bounded by the time-outs (a few seconds with retries), far below what the server would take.
    QVERIFY2(waited < 20000, qPrintable(QString::number(waited)));

    // Once the server answers again, the same connection, closed and opened anew, serves the same query object.
    proxy.setMode(TcpProxy::Mode::Forward);
    // Closes the failed session. The query object is kept on purpose and has to work again after
    // the reopening.
    db.close();
    // The relay listens again from its own thread; on a busy machine the first attempt can come before it does.
    QTRY_VERIFY2_WITH_TIMEOUT(db.open(), qPrintable(AccountDatabase::errorText(db)), 10000);
    // The same object that failed above must now return the full result, with nothing left over
    // from the broken read.
    const AccountDatabase::Read<QStringList> again = AccountDatabase::readCatalogue(query, QStringLiteral("CASH"));
    QVERIFY2(again.ok, qPrintable(again.error));
    QCOMPARE(again.value, QStringList { QStringLiteral("SBIN") });
    db.close();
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
    // A name of its own, so the program's connection is not replaced.
    const QString name = QStringLiteral("driver-check");
    {
        // The handle lives only in this block, because removeDatabase below needs every handle
        // gone. Nothing is opened: the check concerns the driver and not a server.
        const QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        // The leading :: is needed because the test method has the same name and would hide the
        // free function.
        const QString text = ::driverLoadProblem(db);
        if (problem.isEmpty()) {
            QVERIFY2(text.isEmpty(), qPrintable(text));
        } else {
            QVERIFY2(text.contains(driver) && text.contains(problem), qPrintable(text));
            // A missing driver must not be described as trouble with the connection, which would
            // send the reader to the server settings.
            QVERIFY(!text.contains(QStringLiteral("connect")));
        }
    }
    QSqlDatabase::removeDatabase(name);
}

void tst_accountdatabase::tlsConnection_data()
{
    QTest::addColumn<QString>("caVariable"); // the environment variable naming the CA file
    QTest::addColumn<bool>("opens");
    QTest::newRow("the server's CA") << "FEROLUX_TEST_DB_CA" << true;
    // The server and the password are the same as in the row above, so a refusal can only come
    // from checking the certificate.
    QTest::newRow("a CA that did not sign the server") << "FEROLUX_TEST_DB_OTHER_CA" << false;
}

void tst_accountdatabase::tlsConnection()
{
    QFETCH(QString, caVariable);
    QFETCH(bool, opens);
    const QString ca = qEnvironmentVariable(qPrintable(caVariable));
    // A database started without a certificate cannot show either result, so the row is skipped
    // and not failed.
    if (ca.isEmpty())
        QSKIP("the test database was started without a certificate (tools/testdb.sh makes one)");
    releaseProgramConnection();
    FeroluxConfig config = m_db->config();
    config.databaseTls = true;
    config.databaseCaFile = ca;
    m_connection = AccountDatabase::configureConnection(config);
    // Built here and not with openProgramConnection, because this test opens through
    // AccountDatabase::open, which also receives the configuration.
    m_query = std::make_unique<QSqlQuery>(m_connection);
    m_query->setForwardOnly(true);
    const AccountDatabase::Read<bool> opened = AccountDatabase::open(m_connection, config);
    QCOMPARE(opened.ok, opens);
    if (!opens) {
        // The reason must be named, so that a refused certificate is not taken for a wrong
        // password or an unreachable server.
        QVERIFY2(opened.error.contains(QStringLiteral("certificate")), qPrintable(opened.error));
        QVERIFY(!opened.error.contains(config.databasePassword));
        return;
    }
    // The session is encrypted, and the program's statements run on it as on a plain one.
    QSqlQuery status(m_connection);
    QVERIFY(status.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'")) && status.next());
    // The second column holds the cipher's name. It is empty on an unencrypted session, so a
    // silent fall back to plain text fails here.
    QVERIFY(!status.value(1).toString().isEmpty());
    QVERIFY(m_db->addAccount(QStringLiteral("0123456789ABCDEF0123456789ABCDEF"), QStringLiteral("KEY")));
    QVERIFY(m_db->setUpdate(QStringLiteral("4.02"), QString()));
    const auto record
        = AccountDatabase::readAccountRecord(*m_query, QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    // The same read as in the plain tests, on the encrypted session.
    QVERIFY2(record.ok, qPrintable(record.error));
    QVERIFY(record.value.exists);
    QCOMPARE(record.value.secureKey, QStringLiteral("KEY"));
}

QTEST_GUILESS_MAIN(tst_accountdatabase)
#include "tst_accountdatabase.moc"
