#include "startup/authdialog.h"

#include "amibroker/livedataupdator.h"
#include "app/config.h"
#include "app/cycle.h"
#include "app/endprocess.h"
#include "app/identity.h"
#include "app/installedfiles.h"
#include "app/paths.h"
#include "app/settingsstore.h"
#include "db/accountdatabase.h"
#include "dialogs/updator.h"
#include "mainwindow/amibrokerlivedata2.h"
#include "startup/startupanimation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>
#include <QVariant>

namespace {

constexpr int restartIntervalMs = 86400000;
constexpr int connectionCheckIntervalMs = 5000;
constexpr int probeTimeLimitMs = 5000;

const QString connectedText = QStringLiteral("<span style=\"color:#005605;\"><b>Connected</b></span>");
const QString disconnectedText = QStringLiteral("<span style=\"color:#ff0000;\"><b>Disconnected</b></span>");

QString textValue(const QSqlQuery& query, bool hasRow, const QString& column)
{
    return hasRow ? query.value(column).toString() : QString();
}

} // namespace

bool versionSortsBefore(const QString& programVersion, const QString& latestVersion)
{
    return QString::compare(programVersion, latestVersion, Qt::CaseSensitive) < 0;
}

QString composeOneDayBackfillUrl(const QString& fileServer, const QString& serverDate, const QString& oneDayPath)
{
    return QStringLiteral("http://") + fileServer + QStringLiteral("/backfillS21/1/") + serverDate
        + QLatin1Char('/') + oneDayPath + QLatin1Char('/');
}

authDialog::authDialog(QWidget* parent)
    : QDialog(parent)
    , defaultSymbols { QStringLiteral("BANKNIFTY-I"), QStringLiteral("CRUDEOIL-I"), QStringLiteral("GOLDM-I"),
        QStringLiteral("SILVERM-I"), QStringLiteral("USDINR-I"), QStringLiteral("INDIAVIX"),
        QStringLiteral("ICICIBANK"), QStringLiteral("NIFTY-I") }
    , defaultExchanges { QStringLiteral("FUTURE"), QStringLiteral("MCX"), QStringLiteral("MCX"),
        QStringLiteral("MCX"), QStringLiteral("CURRENCY"), QStringLiteral("SPOTINDEX"), QStringLiteral("CASH"),
        QStringLiteral("FUTURE") }
{
}

// The banner, the main window and the timers belong to the cycle, which frees them.
authDialog::~authDialog() = default;

void authDialog::startUp()
{
    startupSplash = new startupAnimation();
    Cycle::adopt(startupSplash);
    startupSplash->showAnimation();

    prepareDatabaseFolder();

    const auto store = SettingsStore::open();

    mainWindow = new amibrokerlivedata2();
    Cycle::adopt(mainWindow);

    restartTimer = new QTimer();
    Cycle::adopt(restartTimer);
    connectionCheckTimer = new QTimer();
    Cycle::adopt(connectionCheckTimer);
    connect(restartTimer, &QTimer::timeout, this, &authDialog::restart);
    connect(connectionCheckTimer, &QTimer::timeout, this, &authDialog::checkConnection);
    restartTimer->start(restartIntervalMs);

    settleUserIdentifier(*store);

    accountQuery = mainWindow->importWorker->accountQuery;

    checkIfAlreadyExists();

    startupSplash->hideBanner();
}

void authDialog::prepareDatabaseFolder() { InstalledFiles::installMissing(); }

void authDialog::settleUserIdentifier(QSettings& store)
{
    const QString stored = store.value(SettingsStore::Key::userIdentifier).toString();
    if (stored.isEmpty()) {
        userIdentifier = QUuid::createUuid().toString(QUuid::Id128).toUpper();
        store.setValue(SettingsStore::Key::userIdentifier, userIdentifier);
        // On disk before anything can end the process, so that the next start looks up the same record.
        store.sync();
    } else {
        userIdentifier = stored.toUpper();
    }
}

void authDialog::checkIfAlreadyExists()
{
    if (!accountQuery || !AccountDatabase::runAccountQuery(*accountQuery, userIdentifier)) {
        QMessageBox::information(mainWindow, QStringLiteral("Cannot Verify User"),
            QStringLiteral("Please Check Network Connection"), QMessageBox::Ok);
        endProcessNow(0);
    }

    const bool hasRow = accountQuery->next();
    const bool hasRecord = hasRow && !accountQuery->value(QStringLiteral("MachineID")).isNull();
    const QString latestVersion = textValue(*accountQuery, hasRow, QStringLiteral("LatestVersionRT"));
    const QString latestVersionPath = textValue(*accountQuery, hasRow, QStringLiteral("LatestVersionPath"));
    const QString supportLink = textValue(*accountQuery, hasRow, QStringLiteral("contactSupportLink"));
    const QString secureKey = textValue(*accountQuery, hasRow, QStringLiteral("SecureKey"));
    const QString backfillPath = textValue(*accountQuery, hasRow, QStringLiteral("txtBackfillPath"));
    const QString pathGet = textValue(*accountQuery, hasRow, QStringLiteral("NetworkDataPathGet"));
    const QString pathPost = textValue(*accountQuery, hasRow, QStringLiteral("NetworkDataPathPost"));

    if (versionSortsBefore(Identity::version, latestVersion)) {
        QMessageBox::information(mainWindow, QStringLiteral("New Update"),
            QStringLiteral("A Latest Update is Available\n Application Will Restart after Update."),
            QMessageBox::Ok);
        auto* update = new updator();
        Cycle::adopt(update);
        update->startDownload(latestVersionPath);
        return;
    }

    const auto store = SettingsStore::open();

    if (!hasRecord) {
        writeFirstRunValues(*store);
        return;
    }

    daysbox = QStringList { QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("10"),
        QStringLiteral("20"), QStringLiteral("30"), QStringLiteral("60"), QStringLiteral("90"),
        QStringLiteral("120"), QStringLiteral("180") };

    mainWindow->contactSupportLink = supportLink;
    mainWindow->SecureKey = secureKey;
    mainWindow->txtBackfillPath = backfillPath;
    mainWindow->NetworkDataPathGet = pathGet;
    mainWindow->NetworkDataPathPost = pathPost;

    if (!AccountDatabase::runBroadcastQuery(*accountQuery, userIdentifier)) {
        QMessageBox::information(mainWindow, QStringLiteral("Check Connection"),
            QStringLiteral("Cannot read the message from the Server.\nPlease Check Network Connection"),
            QMessageBox::Ok);
        endProcessNow(0);
    }
    broadcastMessage = accountQuery->next() ? accountQuery->value(0).toString() : QString();

    const bool disableAutoBackfill5 = store->value(SettingsStore::Key::disableAutoBackfill5, false).toBool();

    connectionCheckTimer->start(connectionCheckIntervalMs);

    mainWindow->show();
    mainWindow->enableInterface(userIdentifier, daysbox, broadcastMessage);

    backfillAtStartup(disableAutoBackfill5 ? 1 : 5);
}

void authDialog::writeFirstRunValues(QSettings& store)
{
    // Only where nothing is stored yet: a start that finds no account record (a record removed for a while,
    // a lookup that matched nothing) must not throw away the user's watch list and options.
    auto writeIfAbsent = [&store](const QString& key, const QVariant& value) {
        if (!store.contains(key))
            store.setValue(key, value);
    };
    writeIfAbsent(SettingsStore::Key::selectedSymbolsList, defaultSymbols);
    writeIfAbsent(SettingsStore::Key::corrExchList, defaultExchanges);
    writeIfAbsent(SettingsStore::Key::disableAutoBackfill5, false);
    writeIfAbsent(SettingsStore::Key::dataMode, 2);
    writeIfAbsent(SettingsStore::Key::fastBackfill, true);
    writeIfAbsent(SettingsStore::Key::saveLayout, false);
    writeIfAbsent(SettingsStore::Key::controlAmibroker, false);
    store.sync();
}

void authDialog::checkConnection()
{
    // No probe may begin while this one blocks; the timer is connected again once it is over.
    disconnect(connectionCheckTimer, &QTimer::timeout, this, &authDialog::checkConnection);

    auto* socket = new QTcpSocket();
    const FeroluxConfig& config = FeroluxConfig::current();
    socket->connectToHost(config.probeHost, static_cast<quint16>(config.probePort), QIODevice::ReadWrite,
        QAbstractSocket::AnyIPProtocol);
    const bool connected = socket->waitForConnected(probeTimeLimitMs);
    if (mainWindow)
        mainWindow->showStatusMessage(connected ? connectedText : disconnectedText);

    connect(connectionCheckTimer, &QTimer::timeout, this, &authDialog::checkConnection);
    delete socket;
}

void authDialog::backfillAtStartup(int days)
{
    if (!accountQuery || !AccountDatabase::runBackfillSettingsQuery(*accountQuery))
        return;
    const bool hasRow = accountQuery->next();
    const QString serverDate = hasRow ? accountQuery->value(0).toString() : QString();
    const QString oneDayPath = hasRow ? accountQuery->value(1).toString() : QString();

    oneDayBackfillUrl = composeOneDayBackfillUrl(FeroluxConfig::current().backfillFileServer, serverDate, oneDayPath);
    mainWindow->oneDayBackfillUrl = oneDayBackfillUrl;

    // The five-day run of every quote-table symbol (days == 5) is started by the backfill feature.
    Q_UNUSED(days)
}

void authDialog::restart()
{
    close();
    QCoreApplication::exit(Identity::restartCode);
}
