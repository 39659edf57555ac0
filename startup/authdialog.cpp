// The start-up controller: the cycle's steps, the account check and the start-up backfill.
#include "startup/authdialog.h"

#include "amibroker/livedataupdator.h"
#include "app/config.h"
#include "app/cycle.h"
#include "app/eventlog.h"
#include "app/identity.h"
#include "app/installedfiles.h"
#include "app/paths.h"
#include "app/settingsstore.h"
#include "app/updatename.h"
#include "app/updatenote.h"
#include "app/userdetails.h"
#include "app/version.h"
#include "db/accountdatabase.h"
#include "dialogs/fatalbox.h"
#include "dialogs/infobox.h"
#include "dialogs/updator.h"
#include "feed/feedstatus.h"
#include "mainwindow/amibrokerlivedata2.h"
#include "net/backfillurl.h"
#include "net/connectionprobe.h"
#include "startup/startupanimation.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <QSettings>
#include <QSqlQuery>
#include <QTimer>
#include <QUuid>
#include <QVariant>

namespace {

constexpr int restartIntervalMs = 86400000;
constexpr int connectionCheckIntervalMs = 5000;
constexpr int probeTimeLimitMs = 5000;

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

void authDialog::prepareDatabaseFolder() { InstalledFiles::installMissing(); }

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
    if (!account) {
        EventLog::error("account",
            QStringLiteral("the account record of user ID %1 could not be read: %2")
                .arg(userIdentifier, account.error));
        informAndQuit(mainWindow, QStringLiteral("the account record could not be read"),
            QStringLiteral("Cannot Verify User"), QStringLiteral("Please Check Network Connection"));
    }
    const AccountRecord& record = account.value;
    // The key goes out with every request; whatever text carries it from here on, the log never does.
    EventLog::addSecret(record.secureKey);

    // An update whose new version did not start was taken out again by the update script, which left a note.
    const QString notePath = UpdateName::rollbackNoteFile();
    UpdateNote::Note note = UpdateNote::read(notePath);
    if (!note.version.isEmpty() && !note.told) {
        const QString text = QStringLiteral("The update to %1 did not start; Ferolux %2 goes on.")
                                 .arg(note.version, Identity::version);
        EventLog::warning(
            "update", text + QStringLiteral(" It is not offered again until the account names another version."));
        m_updateNotice = text;
        note.told = true;
        UpdateNote::write(notePath, note);
        informPlain(mainWindow, QStringLiteral("Update Not Installed"), text);
    }
    if (UpdateNote::isOutdated(record.latestVersion, note)) {
        QFile::remove(notePath);
        note = UpdateNote::Note();
    }
    const bool updateDue = UpdateNote::isDue(Identity::version, record.latestVersion, note);
    const bool heldBack = !updateDue && Version::sortsBefore(Identity::version, record.latestVersion);
    EventLog::info("update",
        QStringLiteral("current version %1, offered %2: %3")
            .arg(Identity::version, record.latestVersion.isEmpty() ? QStringLiteral("none") : record.latestVersion,
                updateDue      ? QStringLiteral("update due")
                    : heldBack ? QStringLiteral("not offered again, its update did not start")
                               : QStringLiteral("no update")));
    if (updateDue) {
        informPlain(mainWindow, QStringLiteral("New Update"),
            QStringLiteral("A Latest Update is Available\n Application Will Restart after Update."));
        auto* update = new updator();
        Cycle::adopt(update);
        // A refused or failed update never takes the feed away: this version goes on for this cycle, and the
        // next start (or the daily restart) offers the update again.
        connect(update, &updator::abandoned, this, [this, record, update] {
            m_updateNotice = update->failureText();
            configureAccount(record);
        });
        update->startDownload(record.latestVersionPath, record.latestVersion);
        return;
    }
    configureAccount(record);
}

void authDialog::configureAccount(const AccountDatabase::AccountRecord& record)
{
    using namespace AccountDatabase;
    const auto store = SettingsStore::open();

    if (!record.exists) {
        EventLog::warning("account", QStringLiteral("user ID %1 is not registered").arg(userIdentifier));
        writeFirstRunValues(*store);
        tellNotRegistered();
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
    logAccount(record);

    const Read<QString> message = readBroadcastMessage(*accountQuery, userIdentifier);
    if (!message) {
        EventLog::error("account", QStringLiteral("the broadcast message could not be read: ") + message.error);
        informAndQuit(mainWindow, QStringLiteral("the broadcast message could not be read"),
            QStringLiteral("Check Connection"),
            QStringLiteral("Cannot read the message from the Server.\nPlease Check Network Connection"));
    }
    broadcastMessage = message.value;

    const bool disableAutoBackfill5 = SettingsStore::read(*store, SettingsStore::disableAutoBackfill5);
    const FeroluxConfig& config = FeroluxConfig::current();
    EventLog::info("settings",
        SettingsStore::describeOptions(*store)
            + QStringLiteral(", gapFill %1 (gapSeconds %2, staleSeconds %3)")
                  .arg(config.gapFill ? QStringLiteral("on") : QStringLiteral("off"),
                      QString::number(config.gapSeconds), QString::number(config.staleSeconds)));

    connectionCheckTimer->start(connectionCheckIntervalMs);

    mainWindow->show();
    mainWindow->enableInterface(userIdentifier, daysbox, broadcastMessage);
    if (!m_updateNotice.isEmpty())
        mainWindow->showUpdateNotice(m_updateNotice);
    markGoodStart();

    backfillAtStartup(disableAutoBackfill5 ? 1 : 5);
}

void authDialog::markGoodStart()
{
    // The update script that started this version waits for this mark before it lets the old one go.
    QSaveFile mark(UpdateName::startedMarkFile());
    if (!mark.open(QIODevice::WriteOnly) || mark.write(Identity::version.toUtf8() + '\n') < 0 || !mark.commit())
        EventLog::warning(
            "update", QStringLiteral("the mark of a good start cannot be written: ") + mark.errorString());
}

void authDialog::logAccount(const AccountDatabase::AccountRecord& record)
{
    const FeroluxConfig& config = FeroluxConfig::current();
    const auto shown = [](const QString& text) { return text.isEmpty() ? QStringLiteral("(none)") : text; };
    EventLog::info("account",
        QStringLiteral("user ID %1 registered; live GET %2, live POST %3, backfill %4, support link %5, backfill file "
                       "server %6, probe %7:%8, account database %9")
            .arg(userIdentifier, shown(record.networkDataPathGet), shown(record.networkDataPathPost),
                shown(record.txtBackfillPath), shown(record.contactSupportLink), shown(config.backfillFileServer),
                config.probeHost, QString::number(config.probePort),
                QStringLiteral("%1:%2/%3%4")
                    .arg(config.databaseHost, QString::number(config.databasePort), config.databaseName,
                        config.databaseTls ? QStringLiteral(" (TLS)") : QString())));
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

void authDialog::tellNotRegistered()
{
    // The user cannot go on without the vendor registering the identifier, so it is shown and put on the
    // clipboard, ready to paste into a message, before the program ends.
    QGuiApplication::clipboard()->setText(UserDetails::text(userIdentifier), QClipboard::Clipboard);
    informAndEnd(mainWindow, QStringLiteral("Not Registered"),
        QStringLiteral("This computer is not yet registered.\n\nUser ID : %1\n\n"
                       "Your details have been copied to the clipboard. Send them to %2 to have this computer "
                       "registered, then start the program again.")
            .arg(userIdentifier, FeroluxConfig::current().vendorSite));
}

void authDialog::checkConnection()
{
    if (!m_probe) {
        m_probe = new ConnectionProbe(this);
        connect(m_probe, &ConnectionProbe::finished, this, [this](bool connected) {
            // Only a change of the probe's state goes into the log, never each attempt.
            if (m_probeState != int(connected)) {
                const FeroluxConfig& config = FeroluxConfig::current();
                const QString host = config.probeHost + QLatin1Char(':') + QString::number(config.probePort);
                if (connected)
                    EventLog::info("link", QStringLiteral("the probe reaches %1").arg(host));
                else
                    EventLog::warning("link", QStringLiteral("the probe does not reach %1").arg(host));
                m_probeState = int(connected);
            }
            if (mainWindow)
                mainWindow->showStatusMessage(FeedStatus::probeText(connected));
            // The next probe comes with the timer's next tick after this one has ended.
            if (connectionCheckTimer)
                connect(
                    connectionCheckTimer, &QTimer::timeout, this, &authDialog::checkConnection, Qt::UniqueConnection);
        });
    }
    // Never two at once: a host that drops packets holds an attempt for the whole time limit, as long as the
    // interval. The attempt runs on the event loop, so the window and the live feed go on meanwhile.
    if (m_probe->isRunning())
        return;
    if (connectionCheckTimer)
        disconnect(connectionCheckTimer, &QTimer::timeout, this, &authDialog::checkConnection);

    const FeroluxConfig& config = FeroluxConfig::current();
    m_probe->start(config.probeHost, static_cast<quint16>(config.probePort), probeTimeLimitMs);
}

void authDialog::backfillAtStartup(int days)
{
    const AccountDatabase::Read<AccountDatabase::BackfillSettings> settings = accountQuery
        ? AccountDatabase::readBackfillSettings(*accountQuery)
        : AccountDatabase::Read<AccountDatabase::BackfillSettings>();
    if (!settings)
        return;

    // A date or path that would not stand as one folder of the address leaves the end-of-day archives without
    // a base; the intraday backfill asks the backfill service, not the file server, and runs all the same.
    const FeroluxConfig& config = FeroluxConfig::current();
    const QString base = BackfillUrl::oneDayBase(config.serviceScheme, config.backfillFileServer,
        settings.value.todaysDateAtServer, settings.value.oneDayBackfillPath);
    if (!base.isEmpty()) {
        oneDayBackfillUrl = base;
        mainWindow->oneDayBackfillUrl = oneDayBackfillUrl;
    } else {
        qWarning("The backfill server's date or path cannot stand in an address; the end-of-day archives have "
                 "no base until the next start");
    }

    if (days == 5)
        mainWindow->do5DayBackfill();
}

void authDialog::restart()
{
    EventLog::info("restart", QStringLiteral("the daily restart"));
    // The daily restart saves what the window holds, as a close does, but AmiBroker keeps running.
    if (mainWindow)
        mainWindow->closeForDailyRestart();
    close();
    QCoreApplication::exit(Identity::restartCode);
}
