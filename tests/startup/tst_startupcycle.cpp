// One start-up cycle: the banner, the account check and the hand-over to the main window.
#include "amibroker/livedataupdator.h"
#include "app/cycle.h"
#include "app/paths.h"
#include "app/settingsstore.h"
#include "app/updatename.h"
#include "dialogs/updator.h"
#include "feed/feedstatus.h"
#include "mainwindow/amibrokerlivedata2.h"
#include "net/mydownloader.h"
#include "startup/authdialog.h"
#include "startup/startupanimation.h"

#include <QAbstractButton>

#include "net/connectionprobe.h"
#include "support/blackhole.h"
#include "support/modalcloser.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"
#include "support/testfiles.h"
#include "support/testhttpserver.h"

#include "ui_amibrokerlivedata2.h"

#include <QAbstractAnimation>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace Key = SettingsStore::Key;

namespace {

const QString knownId = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
const QString connectedText = QStringLiteral("<span style=\"color:#005605;\"><b>Connected</b></span>");
const QString disconnectedText = QStringLiteral("<span style=\"color:#ff0000;\"><b>Disconnected</b></span>");

// A port on which nothing listens.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace

// The start-up routine and the account configuration in this process, against the test database.
class tst_startupcycle : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void bannerFinalRect_data();
    void bannerFinalRect();
    void bannerAnimation();

    void firstStart();
    void existingDatabaseFolderGetsWhatItLacks();
    void noAccountRecordKeepsStoredValues();
    void configuredStart();
    void backfillSettingsWithoutRows();
    void probeShowsTheLink();
    void probeReconnectsOnce();
    void probeOfAHostDroppingPacketsDoesNotBlock();
    void closingTheUpdateDialogLeavesTheProgramRunning();
    void updateNotInstalledGoesOnWithTheFeed_data();
    void updateNotInstalledGoesOnWithTheFeed();

private:
    void seedConfiguredAccount();
    void startController();
    void expectNotRegisteredEnd(const QString& id);

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TestHttpServer> m_http;
    std::unique_ptr<Cycle> m_cycle;
    std::unique_ptr<authDialog> m_controller;
    std::unique_ptr<ModalCloser> m_closer;
};

void tst_startupcycle::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->installDataFiles();
    m_db = std::make_unique<TestDatabase>();
    QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
    FeroluxConfig::setCurrent(m_db->config());
    m_http = std::make_unique<TestHttpServer>();
    m_http->server().Get(
        "/live", [](const httplib::Request&, httplib::Response& response) { response.set_content("", "text/plain"); });
    QVERIFY(m_http->start());
}

void tst_startupcycle::init()
{
    TestEnvironment::clearSettings();
    QVERIFY(m_db->clear());
    QDir(Paths::amibrokerFolder()).removeRecursively();
    FeroluxConfig::setCurrent(m_db->config());
    m_cycle = std::make_unique<Cycle>();
    m_closer = std::make_unique<ModalCloser>();
}

void tst_startupcycle::cleanup()
{
    // An unregistered start asks the event loop to end as soon as it runs: let a loop run here, so that the
    // request ends this one and not a box of a later test.
    QTimer idle;
    connect(&idle, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    idle.start(100);
    QCoreApplication::exec();
    m_closer.reset();
    m_cycle.reset();
    m_controller.reset();
}

void tst_startupcycle::seedConfiguredAccount()
{
    QVERIFY(m_db->addAccount(knownId, QStringLiteral("SECRETKEY"), m_http->hostPort() + QStringLiteral("/live"),
        m_http->hostPort() + QStringLiteral("/livepost"), QStringLiteral("files.example/bf"),
        QStringLiteral("support.example/help")));
    QVERIFY(m_db->setUpdate(QStringLiteral("4.02"), QStringLiteral("http://127.0.0.1:9/update.zip")));
    QVERIFY(m_db->addBroadcast(QStringLiteral("Markets close early today")));
}

void tst_startupcycle::startController()
{
    m_controller = std::make_unique<authDialog>(nullptr);
    m_controller->startUp();
}

// The user was told, the identifier is on the clipboard as Copy ID puts it, and the event loop ends with 0 as
// soon as it runs.
void tst_startupcycle::expectNotRegisteredEnd(const QString& id)
{
    QStringList titles = m_closer->titles();
    titles.removeAll(QString()); // the banner's own dialog
    QCOMPARE(titles, QStringList { QStringLiteral("Not Registered") });
    const QString text = m_closer->boxes().last().text;
    QVERIFY2(text.startsWith(QStringLiteral("This computer is not yet registered.")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("User ID : ") + id), qPrintable(text));
    QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard),
        QStringLiteral("Software : Ferolux \nUser ID  : %1\nVersion  : 4.02").arg(id));
    QTimer fallback;
    fallback.setSingleShot(true);
    connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    fallback.start(5000);
    QCOMPARE(QCoreApplication::exec(), 0);
}

void tst_startupcycle::bannerFinalRect_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("1920x1080") << QSize(1920, 1080) << QRect(710, 478, 500, 124);
    QTest::newRow("odd halves round down") << QSize(1367, 769) << QRect(433, 322, 500, 124);
    QTest::newRow("smaller than the picture") << QSize(401, 101) << QRect(-49, -11, 500, 124);
}

void tst_startupcycle::bannerFinalRect()
{
    QFETCH(QSize, screen);
    QFETCH(QRect, expected);
    QCOMPARE(startupAnimation::finalRect(screen, QSize(500, 124)), expected);
    QCOMPARE(startupAnimation::startRect(QSize(500, 124)), QRect(100, 100, 100, 24));
}

void tst_startupcycle::bannerAnimation()
{
    m_closer.reset(); // the animation's own modal loop must run its full length here
    startupAnimation banner;
    QCOMPARE(banner.windowOpacity(), 0.0);
    QElapsedTimer clock;
    clock.start();
    banner.showAnimation();
    // About 1.3 s; only a loose lower bound, the machine may be slow.
    QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));

    QLabel* label = banner.bannerLabel;
    QVERIFY(label);
    QVERIFY(!label->parent());
    QVERIFY(label->isVisible());
    QCOMPARE(int(label->windowFlags()), 0x1803);
    QVERIFY(label->hasScaledContents());
    QCOMPARE(label->geometry(), startupAnimation::finalRect(QGuiApplication::primaryScreen()->size(), QSize(500, 124)));
    auto* bar = label->findChild<QProgressBar*>();
    QVERIFY(bar);
    QCOMPARE(bar->value(), 100);
    QVERIFY(!bar->isTextVisible());
    QCOMPARE(bar->geometry(), QRect(0, 0, 500, 20));
    // The group and its animations are gone once the banner has finished.
    QVERIFY(label->findChildren<QAbstractAnimation*>().isEmpty());
    QVERIFY(banner.findChildren<QAbstractAnimation*>().isEmpty());

    banner.hideBanner();
    QVERIFY(!label->isVisible());
}

void tst_startupcycle::firstStart()
{
    startController();

    for (const QString& name : Paths::emptyDatabaseFileNames())
        QCOMPARE(readFile(Paths::databaseFolder() + QLatin1Char('/') + name),
            readFile(Paths::dbFilesFolder() + QLatin1Char('/') + name));

    const QString id = m_controller->userIdentifier;
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(id).hasMatch(), qPrintable(id));
    const auto store = SettingsStore::open();
    QCOMPARE(store->value(Key::userIdentifier).toString(), id);

    // A new identifier has no account record: the first-run values, and the main window stays hidden.
    QCOMPARE(store->value(Key::selectedSymbolsList).toStringList(), m_controller->defaultSymbols);
    QCOMPARE(store->value(Key::corrExchList).toStringList(), m_controller->defaultExchanges);
    QCOMPARE(store->value(Key::dataMode).toInt(), 2);
    QCOMPARE(store->value(Key::fastBackfill).toBool(), true);
    QVERIFY(store->contains(Key::disableAutoBackfill5));
    QVERIFY(store->contains(Key::saveLayout));
    QVERIFY(store->contains(Key::controlAmibroker));
    QVERIFY(!m_controller->mainWindow->isVisible());
    QVERIFY(!m_controller->connectionCheckTimer->isActive());
    QVERIFY(m_controller->restartTimer->isActive());
    QCOMPARE(m_controller->restartTimer->interval(), 86400000);
    QVERIFY(!m_controller->startupSplash->bannerLabel->isVisible());
    expectNotRegisteredEnd(id);

    // The cycle owns what the routine built; the controller owns none of it.
    QPointer<amibrokerlivedata2> window = m_controller->mainWindow;
    QPointer<QTimer> timer = m_controller->restartTimer;
    m_controller.reset();
    QVERIFY(window && timer);
    m_cycle.reset();
    QVERIFY(!window && !timer);
}

void tst_startupcycle::existingDatabaseFolderGetsWhatItLacks()
{
    QVERIFY(QDir().mkpath(Paths::databaseFolder()));
    const QString watch = Paths::databaseFolder() + QStringLiteral("/broker.watch");
    {
        QFile file(watch);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("AmiBroker's own watch lists");
    }
    startController();
    for (const char* name : { "/broker.master", "/broker.workspace" }) {
        QVERIFY2(QFile::exists(Paths::databaseFolder() + QLatin1String(name)), name);
        QCOMPARE(readFile(Paths::databaseFolder() + QLatin1String(name)),
            readFile(Paths::dbFilesFolder() + QLatin1String(name)));
    }
    QCOMPARE(readFile(watch), QByteArray("AmiBroker's own watch lists"));
}

void tst_startupcycle::noAccountRecordKeepsStoredValues()
{
    const QStringList symbols { QStringLiteral("ACC-I"), QStringLiteral("SBIN") };
    const QStringList exchanges { QStringLiteral("FUTURE"), QStringLiteral("CASH") };
    {
        const auto store = SettingsStore::open();
        store->setValue(Key::userIdentifier, knownId);
        store->setValue(Key::selectedSymbolsList, symbols);
        store->setValue(Key::corrExchList, exchanges);
        store->setValue(Key::saveLayout, true);
        store->setValue(Key::dataMode, 1);
    }
    // An update row but no account: the cross join has no row, which counts as no record.
    QVERIFY(m_db->setUpdate(QStringLiteral("4.02"), QString()));
    startController();

    const auto store = SettingsStore::open();
    QCOMPARE(store->value(Key::selectedSymbolsList).toStringList(), symbols);
    QCOMPARE(store->value(Key::corrExchList).toStringList(), exchanges);
    QCOMPARE(store->value(Key::saveLayout).toBool(), true);
    QCOMPARE(store->value(Key::dataMode).toInt(), 1);
    // Keys never stored get their first-run values.
    QCOMPARE(store->value(Key::fastBackfill).toBool(), true);
    QVERIFY(store->contains(Key::controlAmibroker));
    QVERIFY(!m_controller->mainWindow->isVisible());
    QVERIFY(m_controller->mainWindow->SecureKey.isEmpty());
    expectNotRegisteredEnd(knownId);
}

void tst_startupcycle::configuredStart()
{
    seedConfiguredAccount();
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO Brixel_settings VALUES (1, '2024-01-02', 'old', 'f1'), "
                                      "(7, '2024-05-17', 'oneday', 'fiveday')")));
    {
        const auto store = SettingsStore::open();
        store->setValue(Key::userIdentifier, knownId.toLower());
        store->setValue(Key::selectedSymbolsList, QStringList { QStringLiteral("ACC-I") });
        store->setValue(Key::corrExchList, QStringList { QStringLiteral("FUTURE") });
    }
    startController();

    QCOMPARE(m_controller->userIdentifier, knownId);
    QCOMPARE(SettingsStore::open()->value(Key::userIdentifier).toString(), knownId.toLower());

    amibrokerlivedata2* window = m_controller->mainWindow;
    QVERIFY(window->isVisible());
    QCOMPARE(window->SecureKey, QStringLiteral("SECRETKEY"));
    QCOMPARE(window->NetworkDataPathGet, m_http->hostPort() + QStringLiteral("/live"));
    QCOMPARE(window->NetworkDataPathPost, m_http->hostPort() + QStringLiteral("/livepost"));
    QCOMPARE(window->txtBackfillPath, QStringLiteral("files.example/bf"));
    QCOMPARE(window->contactSupportLink, QStringLiteral("support.example/help"));
    QCOMPARE(window->ui->machineIDLabel->text(), knownId);
    QCOMPARE(window->ui->messageBox->toPlainText(), QStringLiteral("Markets close early today"));
    QCOMPARE(window->ui->daysBox->count(), 10);
    QCOMPARE(window->ui->daysBox->itemText(9), QStringLiteral("180"));

    QVERIFY(m_controller->connectionCheckTimer->isActive());
    QCOMPARE(m_controller->connectionCheckTimer->interval(), 5000);
    // Before the first probe, the status line says what it waits for.
    QCOMPARE(window->ui->statusLabel->text(), FeedStatus::richText({ QStringLiteral("Checking the link") }));

    // The newest settings row gives the one-day base.
    const QString base = QStringLiteral("http://") + FeroluxConfig::current().backfillFileServer
        + QStringLiteral("/backfillS21/1/2024-05-17/oneday/");
    QCOMPARE(m_controller->oneDayBackfillUrl, base);
    QCOMPARE(window->oneDayBackfillUrl, base);
    // The five-day backfill of the restored watch list has begun: its one URL is on its way.
    QCOMPARE(window->ui->backfillButton->text(), QStringLiteral("Stop"));
    QVERIFY(window->importWorker->backfillQueue.isEmpty());
    QCOMPARE(window->backfillDownloader->url.toString(),
        QStringLiteral("http://files.example/bf?uid=%1&hash=SECRETKEY&d=5&send=ACC-I").arg(knownId));
    QVERIFY(window->backfillDownloader->pollTimer->isActive());
    QVERIFY(!m_controller->startupSplash->bannerLabel->isVisible());
    // No box was needed on the way.
    for (const ModalCloser::Box& box : m_closer->boxes())
        QVERIFY2(box.title.isEmpty(), qPrintable(box.title)); // only the banner's invisible dialog
}

void tst_startupcycle::backfillSettingsWithoutRows()
{
    seedConfiguredAccount();
    {
        const auto store = SettingsStore::open();
        store->setValue(Key::userIdentifier, knownId);
        store->setValue(Key::disableAutoBackfill5, true);
    }
    startController();
    QVERIFY(m_controller->mainWindow->isVisible());
    QVERIFY(m_controller->oneDayBackfillUrl.endsWith(QStringLiteral("/backfillS21/1///")));
    // Switched off: the base is set, nothing is requested.
    QCOMPARE(m_controller->mainWindow->ui->backfillButton->text(), QStringLiteral("Backfill"));
    QVERIFY(!m_controller->mainWindow->backfillDownloader->pollTimer->isActive());

    // A server date or path that would not stand as one folder of the address, as it stands or once the client
    // and the server have decoded it, gives no base; the five-day backfill runs all the same.
    amibrokerlivedata2* window = m_controller->mainWindow;
    window->importWorker->selectedSymbolsList = QStringList { QStringLiteral("ACC-I") };
    window->importWorker->corrExchList = QStringList { QStringLiteral("FUTURE") };
    window->addDisplayTable();
    const QStringList refused { QStringLiteral("../../etc"), QStringLiteral("2024/05/17"), QStringLiteral("x?y"),
        QStringLiteral("x#y"), QStringLiteral("a\\b"), QStringLiteral("a\nb"), QStringLiteral("%2e%2e"),
        QStringLiteral(".%2E"), QStringLiteral("a%2Fb"), QStringLiteral("%252e%252e"), QStringLiteral("%2e") };
    for (const QString& value : refused) {
        for (const char* insert : { "INSERT INTO Brixel_settings VALUES (1, ?, 'oneday', 'five')",
                 "INSERT INTO Brixel_settings VALUES (1, '20240517', ?, 'five')" }) {
            QVERIFY(m_db->exec(QStringLiteral("DELETE FROM Brixel_settings")));
            QVERIFY(m_db->exec(QString::fromLatin1(insert), { value }));
            window->oneDayBackfillUrl = QStringLiteral("kept");
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^The backfill server's date")));
            m_controller->backfillAtStartup(5);
            QVERIFY2(window->oneDayBackfillUrl == QStringLiteral("kept"), qPrintable(value));
            QCOMPARE(window->ui->backfillButton->text(), QStringLiteral("Stop"));
            QVERIFY(window->backfillDownloader->url.toString().endsWith(QStringLiteral("&d=5&send=ACC-I")));
            window->on_backfillButton_clicked(); // stops the run
            QCOMPARE(window->ui->backfillButton->text(), QStringLiteral("Backfill"));
        }
    }
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM Brixel_settings")));

    // A failing settings query leaves the base as it was.
    QVERIFY(m_db->exec(QStringLiteral("DROP TABLE Brixel_settings")));
    m_controller->mainWindow->oneDayBackfillUrl = QStringLiteral("kept");
    m_controller->backfillAtStartup(5);
    QCOMPARE(m_controller->mainWindow->oneDayBackfillUrl, QStringLiteral("kept"));
    QVERIFY(m_db->exec(QStringLiteral("CREATE TABLE Brixel_settings (ID INT PRIMARY KEY, TodaysDateAtServer "
                                      "VARCHAR(32), oneDayBackfillPath TEXT, fiveDayBackfillPath TEXT)")));
}

void tst_startupcycle::probeShowsTheLink()
{
    seedConfiguredAccount();
    SettingsStore::open()->setValue(Key::userIdentifier, knownId);
    startController();
    QLabel* status = m_controller->mainWindow->ui->statusLabel;

    QTcpServer probeHost;
    QVERIFY(probeHost.listen(QHostAddress::LocalHost));
    FeroluxConfig config = m_db->config();
    config.probeHost = QStringLiteral("localhost");
    config.probePort = probeHost.serverPort();
    FeroluxConfig::setCurrent(config);
    m_controller->checkConnection();
    QTRY_COMPARE(status->text(), connectedText);

    config.probeHost = QStringLiteral("127.0.0.1");
    config.probePort = closedPort();
    FeroluxConfig::setCurrent(config);
    m_controller->checkConnection();
    QTRY_COMPARE(status->text(), disconnectedText);

    status->clear();
    config.probeHost = QStringLiteral("no-such-host.invalid");
    FeroluxConfig::setCurrent(config);
    m_controller->checkConnection();
    QTRY_COMPARE(status->text(), disconnectedText);
}

void tst_startupcycle::probeReconnectsOnce()
{
    seedConfiguredAccount();
    SettingsStore::open()->setValue(Key::userIdentifier, knownId);
    startController();
    QLabel* status = m_controller->mainWindow->ui->statusLabel;

    QTcpServer probeHost;
    QVERIFY(probeHost.listen(QHostAddress::LocalHost));
    int connections = 0;
    connect(&probeHost, &QTcpServer::newConnection, &probeHost, [&] {
        while (QTcpSocket* socket = probeHost.nextPendingConnection()) {
            ++connections;
            socket->deleteLater();
        }
    });
    FeroluxConfig config = m_db->config();
    config.probeHost = QStringLiteral("127.0.0.1");
    config.probePort = probeHost.serverPort();
    FeroluxConfig::setCurrent(config);

    for (int i = 1; i <= 3; ++i) {
        status->clear();
        m_controller->checkConnection();
        QTRY_COMPARE(status->text(), connectedText);
        QTRY_COMPARE(connections, i);
    }

    // One tick of the timer is one probe: every probe leaves exactly one connection behind it.
    QTimer* timer = m_controller->connectionCheckTimer;
    timer->stop();
    timer->setSingleShot(true);
    timer->start(0);
    QTRY_COMPARE(connections, 4);
    QTest::qWait(300);
    QCOMPARE(connections, 4);
}

// A host that drops packets holds a probe for the whole 5 s: meanwhile the event loop runs on, the timer's
// ticks start no second probe, and the status line turns red when the time is up.
void tst_startupcycle::probeOfAHostDroppingPacketsDoesNotBlock()
{
    seedConfiguredAccount();
    SettingsStore::open()->setValue(Key::userIdentifier, knownId);
    startController();
    QLabel* status = m_controller->mainWindow->ui->statusLabel;
    // A probe that reached its host, and the live answers that came (with nothing watched, any answer will do).
    m_controller->mainWindow->showProbeResult(true);
    QTRY_COMPARE(status->text(), connectedText);

    BlackholePort blackhole;
    QVERIFY(blackhole.port());
    FeroluxConfig config = m_db->config();
    config.probeHost = QStringLiteral("127.0.0.1");
    config.probePort = blackhole.port();
    FeroluxConfig::setCurrent(config);

    QTimer* timer = m_controller->connectionCheckTimer;
    timer->start(100); // ticks far closer together than the time limit
    QElapsedTimer clock;
    clock.start();
    m_controller->checkConnection();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    auto* probe = m_controller->findChild<ConnectionProbe*>();
    QVERIFY(probe && probe->isRunning());

    int attempts = 0;
    connect(probe, &ConnectionProbe::finished, this, [&] { ++attempts; });
    QTest::qWait(4000);
    QCOMPARE(status->text(), connectedText);
    QCOMPARE(attempts, 0);
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), disconnectedText, 3000);
    QCOMPARE(attempts, 1);
    timer->stop();
}

void tst_startupcycle::closingTheUpdateDialogLeavesTheProgramRunning()
{
    // While an update downloads, its dialog is the only window on the screen. Its OK and Cancel close it and
    // nothing more: the event loop must not end with it, or the download would be dropped half-way.
    // Qt ends a loop on the last window's close only inside exec(), so the check runs in one.
    for (QWidget* window : QApplication::topLevelWidgets())
        window->hide();
    auto* dialog = new updator();
    Cycle::adopt(dialog);
    QVERIFY(dialog->isVisible());
    QTimer::singleShot(
        0, dialog, [dialog] { dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click(); });
    QTimer::singleShot(300, qApp, [] { QCoreApplication::exit(42); });
    QCOMPARE(QApplication::exec(), 42);
    QVERIFY(!dialog->isVisible());
}

void tst_startupcycle::updateNotInstalledGoesOnWithTheFeed_data()
{
    QTest::addColumn<QByteArray>("note"); // what an update script that put this version back left; empty: none
    QTest::addColumn<QStringList>("titles"); // the boxes shown, in order
    QTest::addColumn<QString>("told"); // what the last box, the log and Messages say
    QTest::newRow("the download fails")
        << QByteArray() << QStringList { QStringLiteral("New Update"), QStringLiteral("Update Not Installed") }
        << "The update to 4.10 could not be downloaded: the connection to the update server failed.\n\nFerolux "
           "4.02 goes on. The update is offered again at the next start.";
    QTest::newRow("the update to it did not start")
        << QByteArray("4.10\r\n") << QStringList { QStringLiteral("Update Not Installed") }
        << "The update to 4.10 did not start; Ferolux 4.02 goes on.";
}

void tst_startupcycle::updateNotInstalledGoesOnWithTheFeed()
{
    QFETCH(QByteArray, note);
    QFETCH(QStringList, titles);
    QFETCH(QString, told);
    seedConfiguredAccount();
    QVERIFY(
        m_db->setUpdate(QStringLiteral("4.10"), QStringLiteral("http://127.0.0.1:%1/update45.zip").arg(closedPort())));
    const QString notePath = UpdateName::rollbackNoteFile();
    QFile::remove(notePath);
    if (!note.isEmpty())
        QVERIFY(writeFile(notePath, note));
    {
        const auto store = SettingsStore::open();
        store->setValue(Key::userIdentifier, knownId);
        store->setValue(Key::selectedSymbolsList, QStringList { QStringLiteral("ACC-I") });
        store->setValue(Key::corrExchList, QStringList { QStringLiteral("FUTURE") });
    }
    QFile::remove(UpdateName::startedMarkFile());
    startController();

    // This version goes on: the account's addresses, the main window, the probe and the live feed.
    amibrokerlivedata2* window = m_controller->mainWindow;
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 60000);
    QCOMPARE(window->NetworkDataPathGet, m_http->hostPort() + QStringLiteral("/live"));
    QVERIFY(m_controller->connectionCheckTimer->isActive());
    QVERIFY(window->liveDownloader->pollTimer->isActive());
    QStringList shown = m_closer->titles();
    shown.removeAll(QString()); // the banner's own dialog
    QCOMPARE(shown, titles);
    QCOMPARE(m_closer->boxes().last().text, told);
    QVERIFY2(window->ui->messageBox->toPlainText().contains(told.simplified()),
        qPrintable(window->ui->messageBox->toPlainText()));
    // The version whose update did not start was not offered again (no "New Update" above); the note remembers
    // that the trader was told, so the next start says nothing more of it.
    if (!note.isEmpty())
        QCOMPARE(readFile(notePath), QByteArray("4.10\ntold\n"));
    // The shown window is the mark an update script waits for.
    QCOMPARE(readFile(UpdateName::startedMarkFile()), QByteArray("4.02\n"));
    QFile::remove(notePath);
}

QTEST_MAIN(tst_startupcycle)
#include "tst_startupcycle.moc"
