// The account database connection and its typed reads.
#include "db/accountdatabase.h"

#include <QSqlError>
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

QString masked(QString text, const QString& password)
{
    if (!password.isEmpty())
        text.replace(password, QStringLiteral("********"));
    return text;
}

QString queryErrorText(const QSqlQuery& query)
{
    return masked(query.lastError().text(), QSqlDatabase::database(connectionName, false).password());
}

// Prepares and runs a statement; on failure fills the read's error.
template <typename T> bool run(QSqlQuery& query, Read<T>& read, const QString& statement, const QVariantList& values)
{
    if (query.prepare(statement)) {
        for (const QVariant& value : values)
            query.addBindValue(value);
        if (query.exec())
            return true;
    }
    read.error = queryErrorText(query);
    return false;
}

QString text(const QSqlQuery& query, const QString& column) { return query.value(column).toString(); }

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
    QStringList options {
        QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(config.databaseConnectTimeout),
        QStringLiteral("MYSQL_OPT_READ_TIMEOUT=%1").arg(config.databaseReadTimeout),
        QStringLiteral("MYSQL_OPT_WRITE_TIMEOUT=%1").arg(config.databaseWriteTimeout),
    };
    // With a CA file the client library insists on TLS and checks the server's certificate chain against it.
    // Qt 5.15's driver passes no switch for the host-name check, so the CA should be the vendor's own.
    if (config.databaseTls)
        options << QStringLiteral("SSL_CA=") + config.databaseCaFile;
    db.setConnectOptions(options.join(QLatin1Char(';')));
    return db;
}

Read<bool> open(QSqlDatabase& db, const FeroluxConfig& config)
{
    Read<bool> read;
    if (!db.open()) {
        read.error = errorText(db);
        return read;
    }
    if (config.databaseTls) {
        // Checked on the session itself: a library that quietly fell back to plain text would show here.
        QSqlQuery status(db);
        const bool encrypted = status.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'")) && status.next()
            && !status.value(1).toString().isEmpty();
        if (!encrypted) {
            status = QSqlQuery();
            db.close();
            read.error = QStringLiteral("The account database connection is not encrypted, and tls = required.");
            return read;
        }
    }
    read.ok = read.value = true;
    return read;
}

QString errorText(const QSqlDatabase& db) { return masked(db.lastError().text(), db.password()); }

Read<QList<AccountRecord>> readAccountRecords(QSqlQuery& query, const QString& userIdentifier)
{
    Read<QList<AccountRecord>> read;
    if (!run(query, read,
            QStringLiteral("SELECT * FROM admin_ab28 CROSS JOIN VersionAutoUpdator_FLXD WHERE MachineID LIKE ?"),
            { containsPattern(userIdentifier) }))
        return read;
    while (query.next()) {
        AccountRecord record;
        record.exists = !query.value(QStringLiteral("MachineID")).isNull();
        record.machineId = text(query, QStringLiteral("MachineID"));
        record.secureKey = text(query, QStringLiteral("SecureKey"));
        record.networkDataPathGet = text(query, QStringLiteral("NetworkDataPathGet"));
        record.networkDataPathPost = text(query, QStringLiteral("NetworkDataPathPost"));
        record.txtBackfillPath = text(query, QStringLiteral("txtBackfillPath"));
        record.contactSupportLink = text(query, QStringLiteral("contactSupportLink"));
        record.latestVersion = text(query, QStringLiteral("LatestVersionRT"));
        record.latestVersionPath = text(query, QStringLiteral("LatestVersionPath"));
        read.value.append(record);
    }
    read.ok = true;
    return read;
}

Read<AccountRecord> readAccountRecord(QSqlQuery& query, const QString& userIdentifier)
{
    const Read<QList<AccountRecord>> all = readAccountRecords(query, userIdentifier);
    Read<AccountRecord> read;
    read.ok = all.ok;
    read.error = all.error;
    if (!all.value.isEmpty())
        read.value = all.value.first();
    return read;
}

Read<QString> readBroadcastMessage(QSqlQuery& query, const QString& userIdentifier)
{
    Read<QString> read;
    if (!run(query, read,
            QStringLiteral("SELECT (SELECT message FROM BroadcastMsg_AB) FROM admin_ab28 WHERE MachineID LIKE ?"),
            { containsPattern(userIdentifier) }))
        return read;
    if (query.next())
        read.value = query.value(0).toString();
    read.ok = true;
    return read;
}

Read<BackfillSettings> readBackfillSettings(QSqlQuery& query)
{
    Read<BackfillSettings> read;
    if (!run(query, read,
            QStringLiteral("SELECT TodaysDateAtServer, oneDayBackfillPath, fiveDayBackfillPath FROM Brixel_settings "
                           "ORDER BY ID DESC LIMIT 1"),
            {}))
        return read;
    if (query.next()) {
        read.value.todaysDateAtServer = query.value(0).toString();
        read.value.oneDayBackfillPath = query.value(1).toString();
        read.value.fiveDayBackfillPath = query.value(2).toString();
    }
    read.ok = true;
    return read;
}

Read<QStringList> readCatalogue(QSqlQuery& query, const QString& exchange)
{
    Read<QStringList> read;
    if (!run(query, read, QStringLiteral("SELECT Symbol FROM Contract WHERE Exch = ? ORDER BY Symbol"), { exchange }))
        return read;
    while (query.next())
        read.value.append(query.value(0).toString());
    read.ok = true;
    return read;
}

} // namespace AccountDatabase
