#include "startup/authdialog.h"

#include "amibroker/livedataupdator.h"
#include "app/config.h"
#include "app/cycle.h"
#include "app/identity.h"
#include "app/paths.h"
#include "app/settingsstore.h"
#include "app/version.h"
#include "db/accountdatabase.h"
#include "dialogs/fatalbox.h"
#include "dialogs/infobox.h"
#include "dialogs/updator.h"
#include "mainwindow/amibrokerlivedata2.h"
#include "net/backfillurl.h"
#include "startup/startupanimation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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

} // namespace

authDialog::authDialog(QWidget* parent)
    : QDialog(parent)
    , defaultSymbols(SettingsStore::firstRunSymbols())
    , defaultExchanges(SettingsStore::firstRunExchanges())
{ }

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

void authDialog::prepareDatabaseFolder()
{
    if (QDir(Paths::databaseFolder()).exists())
        return;
    QDir dir;
    for (const QString& folder : { Paths::dataRoot(), Paths::amibrokerFolder(), Paths::databaseFolder() })
        dir.mkdir(folder);
    const QString source = Paths::dbFilesFolder();
    const QString target = Paths::databaseFolder();
    for (const QString& name : Paths::emptyDatabaseFileNames()) {
        const QString to = target + QLatin1Char('/') + name;
        if (!QFile::exists(to))
            QFile::copy(source + QLatin1Char('/') + name, to);
    }
}

void authDialog::settleUserIdentifier(QSettings& store)
{
    const QString stored = SettingsStore::read(store, SettingsStore::userIdentifier);
    if (stored.isEmpty()) {
        userIdentifier = QUuid::createUuid().toString(QUuid::Id128).toUpper();
        SettingsStore::write(store, SettingsStore::userIdentifier, userIdentifier);
        // On disk before anything can end the process, so that the next start looks up the same record.
        store.sync();
    } else {
        userIdentifier = stored.toUpper();
    }
}

void authDialog::checkIfAlreadyExists()
{
    using namespace AccountDatabase;
    const Read<AccountRecord> account
        = accountQuery ? readAccountRecord(*accountQuery, userIdentifier) : Read<AccountRecord>();
    if (!account)
        informAndQuit(
            mainWindow, QStringLiteral("Cannot Verify User"), QStringLiteral("Please Check Network Connection"));
    const AccountRecord& record = account.value;

    if (Version::sortsBefore(Identity::version, record.latestVersion)) {
        informPlain(mainWindow, QStringLiteral("New Update"),
            QStringLiteral("A Latest Update is Available\n Application Will Restart after Update."));
        auto* update = new updator();
        Cycle::adopt(update);
        update->startDownload(record.latestVersionPath, record.latestVersion);
        return;
    }

    const auto store = SettingsStore::open();

    if (!record.exists) {
        writeFirstRunValues(*store);
        return;
    }

    daysbox = QStringList { QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("10"),
        QStringLiteral("20"), QStringLiteral("30"), QStringLiteral("60"), QStringLiteral("90"), QStringLiteral("120"),
        QStringLiteral("180") };

    mainWindow->contactSupportLink = record.contactSupportLink;
    mainWindow->SecureKey = record.secureKey;
    mainWindow->txtBackfillPath = record.txtBackfillPath;
    mainWindow->NetworkDataPathGet = record.networkDataPathGet;
    mainWindow->NetworkDataPathPost = record.networkDataPathPost;

    const Read<QString> message = readBroadcastMessage(*accountQuery, userIdentifier);
    if (!message) {
        informAndQuit(mainWindow, QStringLiteral("Check Connection"),
            QStringLiteral("Cannot read the message from the Server.\nPlease Check Network Connection"));
    }
    broadcastMessage = message.value;

    const bool disableAutoBackfill5 = SettingsStore::read(*store, SettingsStore::disableAutoBackfill5);

    connectionCheckTimer->start(connectionCheckIntervalMs);

    mainWindow->show();
    mainWindow->enableInterface(userIdentifier, daysbox, broadcastMessage);

    backfillAtStartup(disableAutoBackfill5 ? 1 : 5);
}

void authDialog::writeFirstRunValues(QSettings& store)
{
    // Only where nothing is stored yet: a start that finds no account record (a record removed for a while,
    // a lookup that matched nothing) must not throw away the user's watch list and options.
    for (const auto& [key, value] : SettingsStore::firstRunValues()) {
        if (!store.contains(key))
            store.setValue(key, value);
    }
    store.sync();
}

void authDialog::checkConnection()
{
    // No probe may begin while this one blocks; the timer is connected again once it is over.
    disconnect(connectionCheckTimer, &QTimer::timeout, this, &authDialog::checkConnection);

    auto* socket = new QTcpSocket();
    const FeroluxConfig& config = FeroluxConfig::current();
    socket->connectToHost(
        config.probeHost, static_cast<quint16>(config.probePort), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    const bool connected = socket->waitForConnected(probeTimeLimitMs);
    if (mainWindow)
        mainWindow->showStatusMessage(connected ? connectedText : disconnectedText);

    connect(connectionCheckTimer, &QTimer::timeout, this, &authDialog::checkConnection);
    delete socket;
}

void authDialog::backfillAtStartup(int days)
{
    const AccountDatabase::Read<AccountDatabase::BackfillSettings> settings = accountQuery
        ? AccountDatabase::readBackfillSettings(*accountQuery)
        : AccountDatabase::Read<AccountDatabase::BackfillSettings>();
    if (!settings)
        return;

    oneDayBackfillUrl = BackfillUrl::oneDayBase(FeroluxConfig::current().backfillFileServer,
        settings.value.todaysDateAtServer, settings.value.oneDayBackfillPath);
    mainWindow->oneDayBackfillUrl = oneDayBackfillUrl;

    // The five-day run of every quote-table symbol (days == 5) is started by the backfill feature.
    Q_UNUSED(days)
}

void authDialog::restart()
{
    close();
    QCoreApplication::exit(Identity::restartCode);
}
