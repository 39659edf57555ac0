#include "mainwindow/amibrokerlivedata2.h"

#include "amibroker/livedataupdator.h"
#include "app/config.h"
#include "db/accountdatabase.h"
#include "db/driverload.h"
#include "dialogs/fatalbox.h"

#include <QDebug>
#include <QMessageBox>

namespace {
constexpr int openAttempts = 3;
} // namespace

void amibrokerlivedata2::openAccountDatabase()
{
    accountDatabase = importWorker->accountDatabase;
    if (const QString problem = driverLoadProblem(accountDatabase); !problem.isEmpty())
        informAndQuit(this, QStringLiteral("Database Driver"), problem);

    bool opened = false;
    for (int attempt = 0; attempt < openAttempts && !opened; ++attempt)
        opened = accountDatabase.open();

    if (!opened) {
        const FeroluxConfig& config = FeroluxConfig::current();
        QMessageBox::information(this, QStringLiteral("Unable to connect"),
            QStringLiteral("\nUnable to connect to Server\n\nContact ") + config.vendorSite + QStringLiteral("\n"),
            QMessageBox::Ok);
        const QString details = AccountDatabase::errorText(accountDatabase);
        qDebug().noquote() << details;
        informAndQuit(this, QStringLiteral("Error Details"), details);
    }

    accountQuery = importWorker->accountQuery;
}
