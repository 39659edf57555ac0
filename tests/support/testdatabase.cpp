// A fresh database on the test MariaDB server.
#include "testdatabase.h"

#include "testenvironment.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

// Creates a uniquely named database, fills it from the schema file and drops it at the end. The
// constructor opens a named Qt connection and selects the new database on it; exec() later finds
// that connection by name, and the seeding methods go through exec(). A failed step leaves its
// text in m_error, and m_ready is set only after the last schema statement succeeds.
TestDatabase::TestDatabase()
    : m_connection(QStringLiteral("testseed-") + QUuid::createUuid().toString(QUuid::Id128))
    , m_name(QStringLiteral("t_") + QUuid::createUuid().toString(QUuid::Id128).left(16))
{
    if (qEnvironmentVariable("FEROLUX_TEST_DB_PORT").isEmpty()) {
        m_error = QStringLiteral("FEROLUX_TEST_DB_PORT is not set: run the tests through tools/run-tests.sh");
        return;
    }
    const FeroluxConfig c = TestEnvironment::testConfig();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_connection);
    db.setHostName(c.databaseHost);
    db.setPort(c.databasePort);
    db.setUserName(c.databaseUser);
    db.setPassword(c.databasePassword);
    if (!db.open()) {
        m_error = db.lastError().text();
        return;
    }
    QSqlQuery q(db);
    // No database name was given to the connection, since it does not exist until here; USE
    // selects it for the statements that follow.
    if (!q.exec(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4").arg(m_name))
        || !q.exec(QStringLiteral("USE `%1`").arg(m_name))) {
        m_error = q.lastError().text();
        return;
    }
    QFile schema(QStringLiteral(FEROLUX_SOURCE_DIR "/tests/sql/schema.sql"));
    if (!schema.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read the schema");
        return;
    }
    QString text;
    // Comment lines go before the split, as a semicolon in one would cut a statement in two. The
    // split knows no quoting, so the schema must keep semicolons out of string literals and
    // trailing comments.
    for (const QString& line : QString::fromUtf8(schema.readAll()).split(QLatin1Char('\n')))
        if (!line.trimmed().startsWith(QStringLiteral("--")))
            text += line + QLatin1Char('\n');
    for (const QString& statement : text.split(QLatin1Char(';'))) {
        if (statement.trimmed().isEmpty())
            continue;
        if (!q.exec(statement)) {
            m_error = q.lastError().text();
            return;
        }
    }
    m_ready = true;
}

TestDatabase::~TestDatabase()
{
    {
        // The inner block ends the handle and the query before removeDatabase(), which warns about
        // a connection still in use. Passing false keeps the lookup from opening a closed
        // connection.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(m_name));
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_connection);
}

FeroluxConfig TestDatabase::config() const
{
    FeroluxConfig c = TestEnvironment::testConfig();
    c.databaseName = m_name;
    return c;
}

// Values bind to the question marks in list order. A later success does not clear m_error.
bool TestDatabase::exec(const QString& statement, const QVariantList& values)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.prepare(statement)) {
        m_error = q.lastError().text();
        return false;
    }
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}

bool TestDatabase::clear()
{
    // Table names cannot be bound, so they are joined into the text. A failure stops here with the
    // earlier tables already emptied.
    for (const char* table :
        { "admin_ab28", "VersionAutoUpdator_FLXD", "BroadcastMsg_AB", "Brixel_settings", "Contract" })
        if (!exec(QStringLiteral("DELETE FROM ") + QLatin1String(table)))
            return false;
    return true;
}

bool TestDatabase::addAccount(const QString& machineIds, const QString& key, const QString& getPath,
    const QString& postPath, const QString& backfillPath, const QString& supportLink)
{
    // The values follow the column list, not the parameter order: the backfill path comes before
    // the get and post paths.
    return exec(QStringLiteral("INSERT INTO admin_ab28 (MachineID, contactSupportLink, SecureKey, txtBackfillPath, "
                               "NetworkDataPathGet, NetworkDataPathPost) VALUES (?, ?, ?, ?, ?, ?)"),
        { machineIds, supportLink, key, backfillPath, getPath, postPath });
}

bool TestDatabase::setUpdate(const QString& version, const QString& path)
{
    // Deleting first leaves a single row. The insert names no columns, so it relies on their order
    // in the schema.
    return exec(QStringLiteral("DELETE FROM VersionAutoUpdator_FLXD"))
        && exec(QStringLiteral("INSERT INTO VersionAutoUpdator_FLXD VALUES (?, ?)"), { version, path });
}

bool TestDatabase::addBroadcast(const QString& message)
{
    return exec(QStringLiteral("INSERT INTO BroadcastMsg_AB (message) VALUES (?)"), { message });
}

bool TestDatabase::addContracts(const QString& exchange, const QStringList& symbols)
{
    // Inserts in batches of at most 1000 rows: 2500 symbols take three statements of 1000, 1000
    // and 500. An empty list runs none and returns true; a failure keeps the earlier batches.
    for (int start = 0; start < symbols.size(); start += 1000) {
        const int n = qMin(1000, symbols.size() - start);
        QString statement = QStringLiteral("INSERT INTO Contract (Symbol, Exch) VALUES ");
        QVariantList values;
        for (int i = 0; i < n; ++i) {
            statement += i ? QStringLiteral(",(?,?)") : QStringLiteral("(?,?)");
            values << symbols.at(start + i) << exchange;
        }
        if (!exec(statement, values))
            return false;
    }
    return true;
}
