// Pictures of the main window, the dialogs and the banner, for looking at the forms: <build>/screenshots/*.png.
#include "amibroker/livedataupdator.h"
#include "app/cycle.h"
#include "app/paths.h"
#include "dialogs/settings.h"
#include "dialogs/updator.h"
#include "mainwindow/amibrokerlivedata2.h"
#include "net/mydownloader.h"
#include "startup/startupanimation.h"
#include "support/recordingbroker.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"
#include "support/windowfixture.h"

#include "ui_amibrokerlivedata2.h"

#include <QDir>
#include <QLabel>
#include <QtTest>

// Each picture slot puts one window into a fixed state, grabs it and saves a PNG. The checks cover
// showing and saving, not what the picture looks like, so a changed layout still passes.
class TestScreenshots : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void mainWindow();
    void settingsDialog();
    void updateDialog();
    void banner();

private:
    // The macro must expand to a string literal, because it is joined to "/screenshots" at compile
    // time.
    QString m_folder = QStringLiteral(FEROLUX_BINARY_DIR "/screenshots");
    // Members are destroyed in reverse order, so m_db goes before m_env.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDatabase> m_db;
};

void TestScreenshots::initTestCase()
{
    // An empty string means success; other text becomes the failure message, and a failure here
    // keeps the picture slots from running.
    const QString problem = WindowTests::setUp(m_env, m_db, false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // mkpath also succeeds when the folder exists. It is needed because saving a pixmap does not
    // create folders.
    QVERIFY(QDir().mkpath(m_folder));
}

void TestScreenshots::mainWindow()
{
    QStringList calls;
    Cycle cycle;
    auto* window = new amibrokerlivedata2;
    Cycle::adopt(window);
    // The broker gets the address of calls, which is declared before cycle and so outlives it.
    window->importWorker->amibroker = std::make_unique<RecordingBroker>(&calls);
    window->ui->machineIDLabel->setText(QStringLiteral("3F2A9C0D1E4B5A6978C1D2E3F4A5B6C7"));
    window->ui->messageBox->setText(QStringLiteral("Welcome"));
    window->feedStatus.setAnswer(true, QDateTime::currentDateTime());
    window->showProbeResult(true);
    window->importWorker->selectedSymbolsList = QStringList { "NIFTY-I", "BANKNIFTY-I", "RELIANCE-I" };
    window->importWorker->corrExchList = QStringList { "FUTURE", "FUTURE", "FUTURE" };
    window->addDisplayTable();
    window->liveDownloader
        = new MyDownloader(Paths::quoteFileName, QStringLiteral("http://127.0.0.1:9/"), Paths::dataRoot(), 0);
    Cycle::adopt(window->liveDownloader);
    // The quotes go straight into the buffer, so the picture needs no download. They cover two of
    // the three symbols; RELIANCE-I has no line here.
    window->liveDownloader->replyBuffer = "NFO,NIFTY-I,20261218,11:45:03,24510.25,75\n"
                                          "NFO,BANKNIFTY-I,20261218,11:45:03,52010.40,15\n";
    window->updateDisplayTable();
    window->updateProgress(QStringLiteral("100"), QStringLiteral("1.5 kB/s"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QString file = m_folder + QStringLiteral("/mainwindow.png");
    QVERIFY(window->grab().save(file));
    qInfo("%s", qPrintable(file));
}

void TestScreenshots::settingsDialog()
{
    settings dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QString file = m_folder + QStringLiteral("/settings.png");
    QVERIFY(dialog.grab().save(file));
    qInfo("%s", qPrintable(file));
}

void TestScreenshots::updateDialog()
{
    updator dialog; // shows itself, as it does when an update is due
    // 50 of 200 puts the progress at a quarter.
    dialog.downloadProgress(50, 200);
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QString file = m_folder + QStringLiteral("/updator.png");
    QVERIFY(dialog.grab().save(file));
    qInfo("%s", qPrintable(file));
}

void TestScreenshots::banner()
{
    startupAnimation animation;
    animation.showAnimation(); // returns when the bar is full
    // A failed check leaves the slot, so the label is not dereferenced below when it is null.
    QVERIFY(animation.bannerLabel);
    const QString file = m_folder + QStringLiteral("/banner.png");
    QVERIFY(animation.bannerLabel->grab().save(file));
    qInfo("%s", qPrintable(file));
}

// QTEST_MAIN supplies the application object that widgets need before they can be built.
QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
