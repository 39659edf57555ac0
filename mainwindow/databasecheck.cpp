#include "mainwindow/amibrokerlivedata2.h"

#include "amibroker/livedataupdator.h"
#include "app/config.h"
#include "app/endprocess.h"
#include "db/driverload.h"

#include <QDebug>
#include <QMessageBox>
#include <QSqlError>

namespace {

constexpr int openAttempts = 3;

// The driver's error text, with the password masked should the driver ever echo it back.
QString safeErrorText(const QSqlDatabase& db, const QString& password)
{
    QString text = db.lastError().text();
    if (!password.isEmpty())
        text.replace(password, QStringLiteral("********"));
    return text;
}

} // namespace

void amibrokerlivedata2::openAccountDatabase()
{
    accountDatabase = importWorker->accountDatabase;
    if (const QString problem = driverLoadProblem(accountDatabase); !problem.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("Database Driver"), problem, QMessageBox::Ok);
        endProcessNow(0);
    }

    bool opened = false;
    for (int attempt = 0; attempt < openAttempts && !opened; ++attempt)
        opened = accountDatabase.open();

    if (!opened) {
        const FeroluxConfig& config = FeroluxConfig::current();
        QMessageBox::information(this, QStringLiteral("Unable to connect"),
            QStringLiteral("\nUnable to connect to Server\n\nContact ") + config.vendorSite + QStringLiteral("\n"),
            QMessageBox::Ok);
        const QString details = safeErrorText(accountDatabase, config.databasePassword);
        QMessageBox::information(this, QStringLiteral("Error Details"), details, QMessageBox::Ok);
        qDebug().noquote() << details;
        endProcessNow(0);
    }

    accountQuery = importWorker->accountQuery;
}
