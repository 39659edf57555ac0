#pragma once

#include "app/config.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

// The vendor's account database: one MySQL connection, "MYSQLConn", and the statements the program runs on
// its one shared forward-only query object. Every value that comes from the program is a bound parameter.
// Each function runs its statement once and returns whether it ran; the caller steps through the rows.
namespace AccountDatabase {

inline const QString connectionName = QStringLiteral("MYSQLConn");

// Configures, without opening, the connection "MYSQLConn" from the configuration (host, port, database
// name, user, password). A connection of that name from an earlier cycle is replaced.
QSqlDatabase configureConnection(const FeroluxConfig& config);

// All columns of the account records whose MachineID contains the identifier, each joined with the row of
// VersionAutoUpdator_FLXD. Read the values by column name.
bool runAccountQuery(QSqlQuery& query, const QString& userIdentifier);

// The broadcast message (position 0), once per account record whose MachineID contains the identifier.
// Fails when BroadcastMsg_AB holds more than one row.
bool runBroadcastQuery(QSqlQuery& query, const QString& userIdentifier);

// TodaysDateAtServer, oneDayBackfillPath, fiveDayBackfillPath (positions 0 to 2) of the newest
// Brixel_settings row.
bool runBackfillSettingsQuery(QSqlQuery& query);

// The catalogue's symbols of one exchange value (position 0), in ascending order.
bool runCatalogueQuery(QSqlQuery& query, const QString& exchange);

} // namespace AccountDatabase
