#include "db/accountdatabase.h"

#include <QVariant>

namespace AccountDatabase {

namespace {

const QString driverName = QStringLiteral("QMYSQL");

// The LIKE pattern that finds a record whose MachineID contains the identifier anywhere. The identifier is
// matched as plain text: a "%" or "_" in it (a hand-edited settings store, say) must not turn into a
// wildcard that matches every account record.
QString containsPattern(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

bool run(QSqlQuery& query, const QString& statement, const QVariantList& values = {})
{
    if (!query.prepare(statement))
        return false;
    for (const QVariant& value : values)
        query.addBindValue(value);
    return query.exec();
}

} // namespace

QSqlDatabase configureConnection(const FeroluxConfig& config)
{
    // Removing first spares the "duplicate connection name" warning at a restart; the previous cycle's
    // worker, which held the handle and the query object, is gone by then.
    if (QSqlDatabase::contains(connectionName))
        QSqlDatabase::removeDatabase(connectionName);
    QSqlDatabase db = QSqlDatabase::addDatabase(driverName, connectionName);
    db.setHostName(config.databaseHost);
    db.setPort(config.databasePort);
    db.setDatabaseName(config.databaseName);
    db.setUserName(config.databaseUser);
    db.setPassword(config.databasePassword);
    return db;
}

bool runAccountQuery(QSqlQuery& query, const QString& userIdentifier)
{
    return run(query,
        QStringLiteral("SELECT * FROM admin_ab28 CROSS JOIN VersionAutoUpdator_FLXD WHERE MachineID LIKE ?"),
        { containsPattern(userIdentifier) });
}

bool runBroadcastQuery(QSqlQuery& query, const QString& userIdentifier)
{
    return run(query,
        QStringLiteral("SELECT (SELECT message FROM BroadcastMsg_AB) FROM admin_ab28 WHERE MachineID LIKE ?"),
        { containsPattern(userIdentifier) });
}

bool runBackfillSettingsQuery(QSqlQuery& query)
{
    return run(query,
        QStringLiteral("SELECT TodaysDateAtServer, oneDayBackfillPath, fiveDayBackfillPath FROM Brixel_settings "
                       "ORDER BY ID DESC LIMIT 1"));
}

bool runCatalogueQuery(QSqlQuery& query, const QString& exchange)
{
    return run(query, QStringLiteral("SELECT Symbol FROM Contract WHERE Exch = ? ORDER BY Symbol"), { exchange });
}

} // namespace AccountDatabase
