// Whether a connection's SQL driver could be loaded.
#include "db/driverload.h"

// Asks first whether the connection has a working driver, then whether Qt lists its name, which
// separates a missing plugin from one that fails to load.
QString driverLoadProblem(const QSqlDatabase& db)
{
    if (db.isValid())
        return QString();
    const QString driver = db.driverName();
    // Availability is judged by the listed names, so a plugin that cannot load still passes.
    if (!QSqlDatabase::isDriverAvailable(driver))
        return QStringLiteral("The database driver %1 is not installed, so the account database cannot be "
                              "reached. Install Ferolux again.")
            .arg(driver);
    return QStringLiteral("The database driver %1 cannot be loaded: a library it needs (for MySQL and MariaDB, "
                          "libmariadb) is missing beside the program, so the account database cannot be reached. "
                          "Install Ferolux again.")
        .arg(driver);
}
