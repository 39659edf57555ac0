#pragma once

#include <QSqlDatabase>
#include <QString>

// Whether a connection's SQL driver could be loaded. A driver plugin that is missing, or one that cannot load
// because a library it needs is missing (the MySQL driver needs libmariadb), leaves the connection without a
// driver, and every open then fails with "Driver not loaded": a fault of the installation, not of the network.
//
// Empty when the driver is loaded; otherwise a message for the user that names the driver.
QString driverLoadProblem(const QSqlDatabase& db);
