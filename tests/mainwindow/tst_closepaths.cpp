// Every way the main window can go saves what the user set up: the segment flags and the watch list in the
// settings store, and AmiBroker's layout and database through the broker; Escape does not close it.
#include "amibroker/livedataupdator.h"
#include "app/cycle.h"
#include "app/paths.h"
#include "app/settingsstore.h"
#include "mainwindow/amibrokerlivedata2.h"
#include "startup/authdialog.h"

#include "support/modalcloser.h"
#include "support/recordingbroker.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"
#include "support/windowfixture.h"

#include "ui_amibrokerlivedata2.h"

#include <QDir>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <memory>

namespace Key = SettingsStore::Key;

namespace {

const QString uid = QStringLiteral("FEDCBA9876543210FEDCBA9876543210");
const QStringList editedSymbols { QStringLiteral("GOLD-I"), QStringLiteral("M&M") };
const QStringList editedExchanges { QStringLiteral("MCX"), QStringLiteral("CASH") };

// What Qt emits when the desktop session is about to end (Windows: WM_QUERYENDSESSION at a log-off or
// shut-down). The session manager itself cannot be made outside Qt; the window's handler does not read it.
void emitCommitDataRequest()
{
    const QMetaMethod signal = QMetaMethod::fromSignal(&QGuiApplication::commitDataRequest);
    const int local = signal.methodIndex() - signal.enclosingMetaObject()->methodOffset();
    int placeholder = 0;
    void* arguments[] = { nullptr, &placeholder };
    QMetaObject::activate(qGuiApp, signal.enclosingMetaObject(), local, arguments);
}

} // namespace

class tst_closepaths : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyWayOutSaves_data();
    void everyWayOutSaves();
    void escapeKeepsTheWindowOpen();
    void unconfiguredWindowSavesNothingAtQuit();

private:
    amibrokerlivedata2* makeConfiguredWindow();

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<Cycle> m_cycle;
    amibrokerlivedata2* m_window = nullptr;
    QStringList m_calls;
};

void tst_closepaths::initTestCase()
{
    const QString problem = WindowTests::setUp(m_env, m_db);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_closepaths::init()
{
    TestEnvironment::clearSettings();
    m_calls.clear();
    m_cycle = std::make_unique<Cycle>();
}

void tst_closepaths::cleanup()
{
    m_cycle.reset();
    m_window = nullptr;
}

// A window as a configured start leaves it: the stored watch list restored, the feed started (against a port
// where nothing answers), then edited by the user.
amibrokerlivedata2* tst_closepaths::makeConfiguredWindow()
{
    {
        const auto store = SettingsStore::open();
        store->setValue(Key::selectedSymbolsList, QStringList { QStringLiteral("ACC-I") });
        store->setValue(Key::corrExchList, QStringList { QStringLiteral("FUTURE") });
        store->setValue(Key::saveLayout, true);
    }
    m_window = new amibrokerlivedata2;
    Cycle::adopt(m_window);
    m_window->importWorker->amibroker = std::make_unique<RecordingBroker>(&m_calls);
    m_window->NetworkDataPathGet = QStringLiteral("127.0.0.1:9/live");
    m_window->enableInterface(uid, { QStringLiteral("1") }, QString());
    m_window->show();

    m_window->segmentChecked = { false, false, false, true, false, false, false };
    m_window->importWorker->selectedSymbolsList = editedSymbols;
    m_window->importWorker->corrExchList = editedExchanges;
    m_calls.clear();
    return m_window;
}

void tst_closepaths::everyWayOutSaves_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("amibrokerEnded"); // with "Control Amibroker From DataFeed" on

    QTest::newRow("title-bar close or Alt+F4") << "window system close" << true;
    QTest::newRow("Restart button") << "restart button" << true;
    QTest::newRow("daily restart") << "daily restart" << false;
    QTest::newRow("event loop ends") << "event loop ends" << false;
    QTest::newRow("desktop quits the program") << "quit event" << true;
    QTest::newRow("log-off or shut-down asks to save") << "commit data" << false;
}

void tst_closepaths::everyWayOutSaves()
{
    QFETCH(QString, way);
    QFETCH(bool, amibrokerEnded);

    SettingsStore::open()->setValue(Key::controlAmibroker, true); // read by the settings dialog when it is built
    ModalCloser closer;
    amibrokerlivedata2* w = makeConfiguredWindow();

    if (way == QLatin1String("window system close")) {
        // What the platform window receives from the title bar's button or from Alt+F4.
        QCloseEvent close;
        QCoreApplication::sendEvent(w->windowHandle(), &close);
    } else if (way == QLatin1String("restart button")) {
        QTest::mouseClick(w->ui->restartButton, Qt::LeftButton);
    } else if (way == QLatin1String("daily restart")) {
        authDialog controller;
        controller.mainWindow = w;
        controller.restart();
    } else if (way == QLatin1String("event loop ends")) {
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCOMPARE(QCoreApplication::exec(), 0);
    } else if (way == QLatin1String("quit event")) {
        // What Qt sends the application when the platform ends it (Windows: WM_ENDSESSION).
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    } else {
        emitCommitDataRequest();
    }

    const QString layout = QStringLiteral("SaveLayout(%1)").arg(QDir::toNativeSeparators(Paths::layoutFile()));
    QStringList expected { layout, QStringLiteral("SaveDatabase()") };
    if (amibrokerEnded)
        expected << QStringLiteral("Quit(30000)");
    QCOMPARE(m_calls, expected);

    const auto store = SettingsStore::open();
    QCOMPARE(store->value(Key::selectedSymbolsList).toStringList(), editedSymbols);
    QCOMPARE(store->value(Key::corrExchList).toStringList(), editedExchanges);
    for (int i = 0; i < Segments::count; ++i)
        QCOMPARE(store->value(SettingsStore::segmentFlagKey(i)).toBool(), i == 3);
}

void tst_closepaths::escapeKeepsTheWindowOpen()
{
    amibrokerlivedata2* w = makeConfiguredWindow();
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->ui->symbolsListWidget->setFocus();

    // Through the window system, to the focused widget and up to the window, as a key press travels.
    QTest::keyClick(w->windowHandle(), Qt::Key_Escape);
    QTest::qWait(50);
    QVERIFY(w->isVisible());
    QCOMPARE(w->result(), 0);
    QCOMPARE(m_calls, QStringList());
    QCOMPARE(
        SettingsStore::open()->value(Key::selectedSymbolsList).toStringList(), QStringList { QStringLiteral("ACC-I") });

    // Other keys still reach the window's widgets.
    w->ui->cashBox->setFocus();
    QTest::keyClick(w->windowHandle(), Qt::Key_Space);
    QVERIFY(w->ui->cashBox->isChecked());
}

// A window that never got its configuration (no account record, an update due) holds an empty watch list;
// the end of the event loop must not write that over the stored one.
void tst_closepaths::unconfiguredWindowSavesNothingAtQuit()
{
    const QStringList stored { QStringLiteral("SBIN") };
    SettingsStore::open()->setValue(Key::selectedSymbolsList, stored);
    m_window = new amibrokerlivedata2;
    Cycle::adopt(m_window);
    m_window->importWorker->amibroker = std::make_unique<RecordingBroker>(&m_calls);

    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCOMPARE(QCoreApplication::exec(), 0);
    emitCommitDataRequest();

    QCOMPARE(m_calls, QStringList());
    QCOMPARE(SettingsStore::open()->value(Key::selectedSymbolsList).toStringList(), stored);
}

QTEST_MAIN(tst_closepaths)
#include "tst_closepaths.moc"
