// Opening the account database from the main window.
#include "mainwindow/amibrokerlivedata2.h"

#include "amibroker/livedataupdator.h"
#include "app/config.h"
#include "app/eventlog.h"
#include "db/accountdatabase.h"
#include "db/driverload.h"
#include "dialogs/fatalbox.h"
#include "dialogs/infobox.h"

#include <QDebug>

namespace {
// Bounds the opening loop: attempts 0, 1 and 2 run unless an earlier one succeeds.
constexpr int openAttempts = 3;
} // namespace

void amibrokerlivedata2::openAccountDatabase()
{
    accountDatabase = importWorker->accountDatabase;
    if (const QString problem = driverLoadProblem(accountDatabase); !problem.isEmpty())
        informAndQuit(this, QStringLiteral("the database driver could not be loaded"),
            QStringLiteral("Database Driver"), problem);

    AccountDatabase::Read<bool> opened;
    for (int attempt = 0; attempt < openAttempts && !opened; ++attempt)
        opened = AccountDatabase::open(accountDatabase, FeroluxConfig::current());

    if (!opened) {
        const FeroluxConfig& config = FeroluxConfig::current();
        EventLog::error("start",
            QStringLiteral("the account database %1:%2 did not open in %3 attempts: %4")
                .arg(config.databaseHost, QString::number(config.databasePort), QString::number(openAttempts),
                    opened.error));
        informPlain(this, QStringLiteral("Unable to connect"),
            QStringLiteral("\nUnable to connect to Server\n\nContact ") + config.vendorSite + QStringLiteral("\n"));
        const QString details = opened.error;
        qDebug().noquote() << details;
        informAndQuit(
            this, QStringLiteral("the account database could not be opened"), QStringLiteral("Error Details"), details);
    }

    accountQuery = importWorker->accountQuery;
}
