#pragma once

#include "app/config.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

// The vendor's account database: one MySQL connection, "MYSQLConn", and the statements the program runs on
// its one shared forward-only query object. Every value that comes from the program is a bound parameter.
// Only this layer knows the tables' column names and positions: each read runs its statement once and
// returns typed values, or the failure with the driver's error text.
namespace AccountDatabase {

inline const QString connectionName = QStringLiteral("MYSQLConn");

// The outcome of one read: ok with its value, or not ok with the driver's error text, in which the
// connection's password, should the driver ever echo it, is masked.
template <typename T> struct Read {
    bool ok = false;
    T value {};
    QString error;
    explicit operator bool() const { return ok; }
};

// What the start-up takes from an account record and the update table joined to it.
struct AccountRecord {
    bool exists = false; // a record holds the identifier
    QString machineId;
    QString secureKey;
    QString networkDataPathGet;
    QString networkDataPathPost;
    QString txtBackfillPath;
    QString contactSupportLink;
    QString latestVersion; // LatestVersionRT
    QString latestVersionPath;
};

// The newest row of the backfill server settings; empty texts when the table has no row.
struct BackfillSettings {
    QString todaysDateAtServer;
    QString oneDayBackfillPath;
    QString fiveDayBackfillPath;
};

// Configures, without opening, the connection "MYSQLConn" from the configuration (host, port, database
// name, user, password, and the connect, read and write time-outs). A connection of that name from an earlier
// cycle is replaced.
QSqlDatabase configureConnection(const FeroluxConfig& config);

// Opens a configured connection. With tls = required it also makes sure that the session is encrypted,
// and closes it otherwise. The error is the driver's text, the password masked.
Read<bool> open(QSqlDatabase& db, const FeroluxConfig& config);

// The connection's last error text, the password masked.
QString errorText(const QSqlDatabase& db);

// Every account record whose MachineID contains the identifier, each joined with the row of
// VersionAutoUpdator_FLXD, in the order the server returns them.
Read<QList<AccountRecord>> readAccountRecords(QSqlQuery& query, const QString& userIdentifier);

// The first of them; exists is false when there is none.
Read<AccountRecord> readAccountRecord(QSqlQuery& query, const QString& userIdentifier);

// The broadcast message for the identifier's account; empty when no record holds the identifier or no
// message is stored. Fails when BroadcastMsg_AB holds more than one row.
Read<QString> readBroadcastMessage(QSqlQuery& query, const QString& userIdentifier);

// The newest Brixel_settings row (highest ID).
Read<BackfillSettings> readBackfillSettings(QSqlQuery& query);

// The catalogue's symbols of one exchange value, in ascending order.
Read<QStringList> readCatalogue(QSqlQuery& query, const QString& exchange);

} // namespace AccountDatabase
