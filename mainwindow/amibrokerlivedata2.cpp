// The main window: construction, the configuration hand-over, small buttons and the close.
#include "mainwindow/amibrokerlivedata2.h"

#include "resources/resources.h"

#include "ui_amibrokerlivedata2.h"

#include "amibroker/livedataupdator.h"
#include "app/config.h"
#include "app/cycle.h"
#include "app/eventlog.h"
#include "app/identity.h"
#include "app/paths.h"
#include "app/settingsstore.h"
#include "app/singleinstance.h"
#include "app/userdetails.h"
#include "dialogs/fatalbox.h"
#include "dialogs/infobox.h"
#include "dialogs/settings.h"
#include "feed/segments.h"
#include "mainwindow/inertdocument.h"
#include "mainwindow/messagelog.h"
#include "mainwindow/progressthrottle.h"
#include "net/mydownloader.h"
#include "net/supportlink.h"
#include "platform/brokerautomation.h"
#include "platform/platform.h"
#include "platform/processrunner.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace {

// How long the single-instance check and ending AmiBroker wait for their commands.
constexpr int commandTimeoutMs = 30000;
// The pause between hiding the window and ending AmiBroker, so that AmiBroker finishes saving first.
constexpr int brokerQuitDelayMs = 2000;
constexpr int backfillRetryLimitMs = 10000;

} // namespace

amibrokerlivedata2::amibrokerlivedata2(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::amibrokerlivedata2)
{
    amibrokerDatabasePath = Paths::native(Paths::databaseFolder());
    contactSupportLink = FeroluxConfig::current().vendorSite;

    // The minimise hint goes on before the form is built: changing the flags of a built window makes the
    // children without a font of their own lose the window's font.
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
    registerResources(); // the window icon
    ui->setupUi(this);
    InertDocument::install(ui->messageBox);
    messages = new MessageLog(ui->messageBox, Paths::logsFolder());
    messages->clock = [this] { return feedNow(); };
    m_backfillProgress = new ProgressThrottle(ui->progressBarRT, this);
    setWindowTitle(
        FeroluxConfig::current().vendorSite + QStringLiteral(" (Ferolux ") + Identity::version + QStringLiteral(" M)"));
    // Hovering names the segment in full, with the exchange value it stands for.
    const QList<QRadioButton*> segments = segmentButtons();
    for (const Segments::Segment& segment : Segments::table())
        segments.at(segment.index)->setToolTip(segment.name);

    {
        ProcessRunner runner(this);
        if (Platform::anotherCopyRuns(runner, commandTimeoutMs, &SingleInstance::anotherCopyRuns)) {
            informAndQuit(this, QStringLiteral("another copy of Ferolux is running"), QStringLiteral("Already Running"),
                QStringLiteral("An Instance of Application is already Running...\n Close it to use here. Quiting!"));
        }
    }

    backfillDownloader = new MyDownloader(
        Paths::backfillFileName, QStringLiteral("symbolUrl"), Paths::backfillFolder() + QLatin1Char('/'), 0);
    Cycle::adopt(backfillDownloader);
    // A backfill server that keeps failing is asked again less and less often, up to every 10 s.
    backfillDownloader->retryBackoffLimitMs = backfillRetryLimitMs;
    backfillDownloader->start();

    settingsDialog = new settings(this);
    // "http" unless ferolux.ini's [services] scheme asks for https.
    urlScheme = FeroluxConfig::current().serviceScheme;

    importWorker = new liveDataUpdator();
    Cycle::adopt(importWorker);
    backfillRun = std::make_unique<BackfillRun>(importWorker->backfillQueue);
    connect(importWorker, &liveDataUpdator::backfillDone, this, &amibrokerlivedata2::backfillDone);
    connect(importWorker, &liveDataUpdator::updateDisplayTable, this, &amibrokerlivedata2::updateDisplayTable);
    connect(ui->displayTableWidget, &QuoteTableView::backfillClicked, this, &amibrokerlivedata2::backfillButtonClicked);
    connect(ui->displayTableWidget, &QuoteTableView::deleteClicked, this, &amibrokerlivedata2::closeButtonClicked);

    openAccountDatabase();

    for (QProgressBar* bar : { ui->progressBar, ui->progressBarRT }) {
        bar->setTextVisible(true);
        bar->setAlignment(Qt::AlignCenter);
    }

    loadSymbolList(currentExchange);

    watchForTheEndOfTheSession();
}

// The import worker and the downloaders have no parent; the start-up cycle stops and frees them.
amibrokerlivedata2::~amibrokerlivedata2()
{
    // What changed since the hole file was last written is kept before the window goes.
    keepHoles(true);
    delete ui;
}

void amibrokerlivedata2::enableInterface(QString MachineID, QStringList daysbox, QString message)
{
    ui->daysBox->clear();
    ui->daysBox->addItems(daysbox);
    // The broadcast message is the vendor's text: its markup is shown, but the box's document loads nothing
    // it names (no image, style sheet, file or share) and follows no link.
    ui->messageBox->setText(message);
    showEventLogNotice(EventLog::offNotice());
    connect(EventLog::notifier(), &EventLog::Notifier::switchedOff, this, &amibrokerlivedata2::showEventLogNotice);
    ui->machineIDLabel->setText(MachineID);
    m_configured = true;

    const QList<QRadioButton*> segments = segmentButtons();
    for (QRadioButton* button : segments)
        button->setEnabled(true);

    ui->connectButton->hide();
    ui->connectButton->click();

    restoreWatchList();

    std::array<bool, Segments::count> flags {};
    {
        const auto store = SettingsStore::open();
        for (int i = 0; i < Segments::count; ++i)
            flags[static_cast<size_t>(i)] = SettingsStore::read(*store, SettingsStore::segmentFlag(i));
    }
    for (int i = 0; i < Segments::count && i < segments.size(); ++i) {
        if (flags[static_cast<size_t>(i)])
            segments.at(i)->click();
    }

    on_addSelected_clicked();
    logWatchList();

    if (importWorker->selectedSymbolsList.isEmpty()) {
        informPlain(this, QStringLiteral("Select Symbols"),
            QStringLiteral("No Symbol Selected.\nPlease Add Symbols for Live Data!"));
    }
}

void amibrokerlivedata2::showStatusMessage(QString message) { showProbeResult(FeedStatus::isReachingText(message)); }

void amibrokerlivedata2::showProbeResult(bool reaches)
{
    feedStatus.setProbe(reaches);
    showFeedStatus();
}

void amibrokerlivedata2::showUpdateNotice(const QString& notice)
{
    messages->append(notice.simplified(), MessageLog::Tone::Warning);
}

void amibrokerlivedata2::showEventLogNotice(const QString& notice)
{
    if (!notice.isEmpty())
        messages->append(notice, MessageLog::Tone::Warning);
}

void amibrokerlivedata2::logWatchList()
{
    const QStringList& exchanges = importWorker->corrExchList;
    QStringList counts;
    for (const Segments::Segment& segment : Segments::table()) {
        if (const int count = int(exchanges.count(segment.exchange)))
            counts << QStringLiteral("%1 %2").arg(segment.exchange).arg(count);
    }
    EventLog::info("settings",
        QStringLiteral("watch list: %1 symbols (%2)")
            .arg(QString::number(exchanges.size()),
                counts.isEmpty() ? QStringLiteral("none") : counts.join(QStringLiteral(", "))));
}

void amibrokerlivedata2::startLiveSummary()
{
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &amibrokerlivedata2::logLiveSummary);
    timer->start(liveSummaryIntervalMs);
    m_liveSummaryPeriod.start();
}

void amibrokerlivedata2::logLiveSummary()
{
    if (!m_liveSummaryPeriod.isValid())
        return;
    const QuoteTableModel* model = ui->displayTableWidget->quoteModel();
    int stale = 0;
    for (int row = 0; row < model->rowCount(); ++row)
        stale += model->row(row).stale ? 1 : 0;
    EventLog::info("live",
        QStringLiteral("last %1 s: %2; %3 watched symbols, %4 stale rows")
            .arg(QString::number(m_liveSummaryPeriod.restart() / 1000), liveFigures.text(),
                QString::number(importWorker->selectedSymbolsList.size()), QString::number(stale)));
    liveFigures.reset();
}

void amibrokerlivedata2::on_copyIDButton_clicked()
{
    QGuiApplication::clipboard()->setText(UserDetails::text(ui->machineIDLabel->text()), QClipboard::Clipboard);
    informPlain(this, QStringLiteral("Software Details"),
        QStringLiteral("\nYour details copied to clipboard. Right click and Paste to Share\n"));
}

void amibrokerlivedata2::on_contactSupportButton_clicked()
{
    // The link comes from the account database: only a web or mail address is handed to the desktop, never a
    // file, a share or a registered program handler that one click would run.
    const QUrl url = SupportLink::openableUrl(contactSupportLink);
    if (url.isEmpty()) {
        informPlain(this, QStringLiteral("Contact Support"),
            QStringLiteral("The support link is not a web or mail address and was not opened:\n") + contactSupportLink);
        return;
    }
    const bool opened = openSupportUrl ? openSupportUrl(url) : QDesktopServices::openUrl(url);
    if (opened)
        return;
    // No browser or mail program took it: the trader still needs the address.
    const QString address
        = url.scheme() == QLatin1String("mailto") ? url.path() : url.toDisplayString(QUrl::RemoveUserInfo);
    EventLog::warning("support", QStringLiteral("the desktop could not open %1").arg(url.toDisplayString()));
    informPlain(this, QStringLiteral("Contact Support"),
        QStringLiteral("No web browser or mail program could be started to open the support address.\nPlease open "
                       "it yourself:\n")
            + address);
}

void amibrokerlivedata2::on_amibrokerPathButton_clicked()
{
    settingsDialog->loadSettings();
    settingsDialog->exec();
}

void amibrokerlivedata2::on_restartButton_clicked()
{
    EventLog::info("restart", QStringLiteral("the Restart button"));
    close();
    QCoreApplication::exit(Identity::restartCode);
}

void amibrokerlivedata2::watchForTheEndOfTheSession()
{
    // Ending the event loop without closing the window (an exit from code, a platform's quit) and a desktop
    // session that ends (Windows log-off or shut-down) must not lose what the user set up. A window never handed
    // its configuration holds no watch list of the user's, and saving it would wipe the stored one.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        if (m_configured && !m_closed)
            saveSession();
    });
#ifndef QT_NO_SESSIONMANAGER
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this] {
        if (m_configured)
            saveSession();
    });
#endif
}

void amibrokerlivedata2::storeWatchList()
{
    using namespace SettingsStore;
    const auto store = SettingsStore::open();
    for (int i = 0; i < Segments::count; ++i)
        write(*store, segmentFlag(i), segmentChecked[static_cast<size_t>(i)]);
    write(*store, selectedSymbolsList, importWorker->selectedSymbolsList);
    write(*store, corrExchList, importWorker->corrExchList);
    store->sync();
}

void amibrokerlivedata2::storeEdit()
{
    // A window never handed its configuration holds no watch list of the user's: storing it would wipe the
    // stored one.
    if (m_configured)
        storeWatchList();
}

void amibrokerlivedata2::saveSession()
{
    storeWatchList();
    bool saveLayout = false;
    {
        const auto store = SettingsStore::open();
        saveLayout = SettingsStore::read(*store, SettingsStore::saveLayout);
    }

    if (BrokerAutomation* broker = importWorker->amibroker.get()) {
        if (saveLayout)
            broker->saveLayout(Paths::native(Paths::layoutFile()));
        broker->saveDatabase();
    }
}

void amibrokerlivedata2::closeForDailyRestart()
{
    m_keepAmibroker = true;
    close();
    m_keepAmibroker = false;
}

void amibrokerlivedata2::closeEvent(QCloseEvent* event)
{
    logLiveSummary();
    saveSession();
    m_closed = true;
    const bool endBroker = settingsDialog->controlAmibrokerSetting && !m_keepAmibroker;
    EventLog::info("close",
        QStringLiteral("the main window closes: segments and watch list of %1 symbols saved; %2")
            .arg(QString::number(importWorker->selectedSymbolsList.size()),
                !importWorker->amibroker ? QStringLiteral("no AmiBroker to save")
                    : endBroker          ? QStringLiteral("AmiBroker asked to save its database, then ended")
                                         : QStringLiteral("AmiBroker asked to save its database and left running")));

    if (settingsDialog->controlAmibrokerSetting && !m_keepAmibroker) {
        hide();
        // Blocking on purpose: no live answer may reach AmiBroker between saving and ending it.
        QThread::msleep(brokerQuitDelayMs);
        if (BrokerAutomation* broker = importWorker->amibroker.get())
            broker->quit(commandTimeoutMs);
    }

    event->accept();
}

void amibrokerlivedata2::keyPressEvent(QKeyEvent* event)
{
    // A dialog ends on Escape without a close event, so nothing would be saved; the main window is left only
    // through its close button or the Restart button.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
