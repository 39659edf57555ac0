// The automation bridge against the test automation server (brokerserver.dll beside this executable). The Wine
// lane registers the server with regsvr32 before running callsReachTheServer and removes it again before
// callsDoNothingWithoutServer, so each case is run on its own, by name.
#include "platform/brokerautomation.h"
#include "platform/platform.h"
#include "platform/processrunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QtTest>

namespace {

QString journalPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/brokerserver.journal"); }

QStringList journalLines()
{
    QFile file(journalPath());
    if (!file.open(QIODevice::ReadOnly))
        return { QStringLiteral("<no journal>") };
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class tst_combroker : public QObject {
    Q_OBJECT
private slots:
    void init();
    void callsReachTheServer();
    void callsDoNothingWithoutServer();
    void quitEndsBrokerByImageName();
};

void tst_combroker::init() { QFile::remove(journalPath()); }

void tst_combroker::callsReachTheServer()
{
    const auto broker = Platform::createBrokerAutomation();
    QVERIFY2(broker->isConnected(), "Broker.Application could not be created: is brokerserver.dll registered?");

    broker->loadDatabase(QStringLiteral("C:\\Ferolux\\Amibroker\\FLX1000"));
    broker->import(0, QStringLiteral("C:\\Ferolux\\rtimport.txt"), QStringLiteral("C:\\Ferolux\\dataFormatRT.dll"));
    broker->refreshAll();
    // A user folder with letters outside ASCII goes through as it is.
    broker->saveLayout(QStringLiteral("C:\\Users\\J\u00fcrgen\\Ferolux\\Amibroker\\FLX1000\\Layouts\\Default.awl"));
    broker->saveDatabase();

    QCOMPARE(journalLines(),
        QStringList({ QStringLiteral("LoadDatabase(C:\\Ferolux\\Amibroker\\FLX1000)"),
            QStringLiteral("Import(0,C:\\Ferolux\\rtimport.txt,C:\\Ferolux\\dataFormatRT.dll)"),
            QStringLiteral("RefreshAll()"),
            QStringLiteral("SaveLayout(C:\\Users\\J\u00fcrgen\\Ferolux\\Amibroker\\FLX1000\\Layouts\\Default.awl)"),
            QStringLiteral("SaveDatabase()") }));
}

void tst_combroker::callsDoNothingWithoutServer()
{
    const auto broker = Platform::createBrokerAutomation();
    QVERIFY(!broker->isConnected());
    broker->loadDatabase(QStringLiteral("C:\\Ferolux\\Amibroker\\FLX1000"));
    broker->import(0, QStringLiteral("C:\\Ferolux\\rtimport.txt"), QStringLiteral("C:\\Ferolux\\dataFormatRT.dll"));
    broker->refreshAll();
    broker->saveLayout(QStringLiteral("C:\\Ferolux\\Amibroker\\FLX1000\\Layouts\\Default.awl"));
    broker->saveDatabase();
    broker->activateWindow(); // no window titled "AmiBroker" exists either
    QVERIFY(!QFile::exists(journalPath()));
}

void tst_combroker::quitEndsBrokerByImageName()
{
    // Wine's taskkill refuses /T (the whole process tree), which Windows' takes, so the effect cannot be seen
    // here: the test checks the command line that would end AmiBroker.
    QList<QStringList> commands;
    ProcessRunner::setObserver([&](const QString& program, const QStringList& arguments) {
        commands << (QStringList { program } + arguments);
    });
    const auto broker = Platform::createBrokerAutomation();
    broker->quit(5000);
    broker->saveDatabase(); // the object was let go before ending AmiBroker: nothing is called on it any more
    ProcessRunner::setObserver(nullptr);
    QCOMPARE(commands,
        QList<QStringList>({ { QStringLiteral("taskkill"), QStringLiteral("/F"), QStringLiteral("/IM"),
            QStringLiteral("Broker.exe"), QStringLiteral("/T") } }));
    QVERIFY(!journalLines().contains(QStringLiteral("SaveDatabase()")));
}

QTEST_GUILESS_MAIN(tst_combroker)
#include "tst_combroker.moc"
