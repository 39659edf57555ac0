// The real program's start-up under Xvfb.
#include "support/realprogram.h"
#include "support/tcpproxy.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"
#include "support/testfiles.h"
#include "support/testhttpserver.h"
#include "testsigner.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

const QString knownId = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
const QString vendorSite = QStringLiteral("www.vendor.example");
const QString mainWindowTitle = vendorSite + QStringLiteral(" (Ferolux 4.02 M)");
constexpr int windowTimeoutMs = startLimitMs;
constexpr int exitTimeoutMs = eventLimitMs;
constexpr int limitMs = eventLimitMs;

quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace

// The real program, started as a child process on a private X display, for each way a start can end.
class tst_startupprogram : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void configuredShowsTheMainWindow();
    void noAccountRecordTellsAndEnds();
    void databaseUnreachable_data();
    void databaseUnreachable();
    void failingQueryEnds_data();
    void failingQueryEnds();
    void signedUpdateIsInstalled();
    void unauthenticUpdateIsRefused_data();
    void unauthenticUpdateIsRefused();
    void hostileArchiveNameIsRefused_data();
    void hostileArchiveNameIsRefused();
    void sameVersionIsNotInstalled_data();
    void sameVersionIsNotInstalled();
    void unboundedAnswersAreGivenUp_data();
    void unboundedAnswersAreGivenUp();

private:
    QMap<QString, QString> configValues(int databasePort, const QByteArray& publicKey = {}) const;
    std::unique_ptr<QSettings> childSettings() const;
    void seedAccount(const QString& getPath = QString());
    void prepareUpdate(const QString& version, const QString& path = QStringLiteral("/releases/update45.zip"));
    void expectFailedUpdate();
    bool startProgram();

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TestHttpServer> m_http;
    std::unique_ptr<VirtualDisplay> m_display;
    std::unique_ptr<RealProgram> m_program;
    std::unique_ptr<QTemporaryDir> m_work; // the program's working folder
    TestSigner m_signer;
    QByteArray m_archive;
    QByteArray m_served; // what the server sends as the archive
    QByteArray m_signature; // what it sends as the .sig file; empty: 404
    std::atomic<int> m_liveRequests { 0 };
    std::atomic<qint64> m_endlessSent { 0 }; // bytes of the endless answer that went out
    std::atomic<bool> m_stop { false };
};

void tst_startupprogram::initTestCase()
{
    if (qEnvironmentVariable("FEROLUX_BINARY").isEmpty())
        QSKIP("FEROLUX_BINARY is not set");
    QVERIFY(m_signer.isValid());

    // The update archive: a script that leaves a marker in the working folder.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        QFile script(dir.filePath(QStringLiteral("FeroluxUpdator.sh")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho installed > updated.marker\n");
    }
    QProcess zip;
    zip.setWorkingDirectory(dir.path());
    zip.start(QStringLiteral("zip"),
        { QStringLiteral("-q"), QStringLiteral("update45.zip"), QStringLiteral("FeroluxUpdator.sh") });
    QVERIFY(zip.waitForFinished(limitMs));
    QCOMPARE(zip.exitCode(), 0);
    m_archive = readFile(dir.filePath(QStringLiteral("update45.zip")));
    QVERIFY(!m_archive.isEmpty());
}

void tst_startupprogram::init()
{
    // What a row whose init() failed left behind goes first: a test environment replaced while it is still there
    // would give the data root back to the one before it.
    cleanup();
    m_env = std::make_unique<TestEnvironment>();
    m_env->installDataFiles();
    m_db = std::make_unique<TestDatabase>();
    QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());

    m_served = m_archive;
    m_signature = m_signer.signatureFile(m_archive, QStringLiteral("update45.zip"), QStringLiteral("4.10"));
    m_endlessSent = 0;
    m_stop = false;
    m_liveRequests = 0;
    m_http = std::make_unique<TestHttpServer>();
    m_http->server().Get("/live", [this](const httplib::Request&, httplib::Response& response) {
        ++m_liveRequests;
        response.set_content("", "text/plain");
    });
    m_http->server().Get("/releases/update45.zip", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(m_served.toStdString(), "application/zip");
    });
    m_http->server().Get("/releases/update45.zip.sig", [this](const httplib::Request&, httplib::Response& response) {
        if (m_signature.isEmpty())
            response.status = 404;
        else
            response.set_content(m_signature.toStdString(), "text/plain");
    });
    // An answer without end: 64 KiB chunks for as long as the program reads them.
    auto endless = [this](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/zip", [this](size_t, httplib::DataSink& sink) {
            static const std::string chunk(64 * 1024, 'z');
            if (m_stop || !sink.write(chunk.data(), chunk.size()))
                return false;
            m_endlessSent += static_cast<qint64>(chunk.size());
            return true;
        });
    };
    m_http->server().Get("/releases/endless.zip", endless);
    m_http->server().Get("/releases/endless-sig.zip", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(m_archive.toStdString(), "application/zip");
    });
    m_http->server().Get("/releases/endless-sig.zip.sig", endless);
    // An answer that sends a little and then nothing more.
    m_http->server().Get("/releases/stalled.zip", [this](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/zip", [this](size_t offset, httplib::DataSink& sink) {
            if (offset == 0)
                return sink.write("PK", 2);
            for (int i = 0; i < 300 && !m_stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return false;
        });
    });
    m_http->server().Get("/releases/trickling.zip", [this](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/zip", [this](size_t, httplib::DataSink& sink) {
            for (int i = 0; i < 10 && !m_stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return !m_stop && sink.write("z", 1);
        });
    });
    QVERIFY(m_http->start());

    m_display = std::make_unique<VirtualDisplay>();
    QVERIFY2(m_display->isReady(), qPrintable(m_display->error()));
    m_program = std::make_unique<RealProgram>(m_display->display());
}

void tst_startupprogram::cleanup()
{
    m_stop = true;
    if (m_program && QTest::currentTestFailed())
        qWarning("program output:\n%s", m_program->output().constData());
    m_program.reset(); // kills the program
    m_display.reset();
    m_http.reset();
    m_db.reset();
    m_env.reset();
    m_work.reset();
}

// The most memory the process has held at once, from /proc; -1 where there is none.
static qint64 peakResidentBytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

QMap<QString, QString> tst_startupprogram::configValues(int databasePort, const QByteArray& publicKey) const
{
    const FeroluxConfig c = m_db->config();
    QMap<QString, QString> values {
        { QStringLiteral("database/host"), c.databaseHost },
        { QStringLiteral("database/port"), QString::number(databasePort) },
        { QStringLiteral("database/name"), c.databaseName },
        { QStringLiteral("database/user"), c.databaseUser },
        { QStringLiteral("database/password"), c.databasePassword },
        { QStringLiteral("services/probeHost"), QStringLiteral("127.0.0.1") },
        { QStringLiteral("services/probePort"), QString::number(closedPort()) },
        { QStringLiteral("services/backfillFileServer"), m_http->hostPort() },
        { QStringLiteral("services/vendorSite"), vendorSite },
    };
    if (!publicKey.isEmpty())
        values.insert(QStringLiteral("update/publicKey"), QString::fromLatin1(publicKey.toBase64()));
    return values;
}

std::unique_ptr<QSettings> tst_startupprogram::childSettings() const
{
    // The program's native store on this platform: an INI file under XDG_CONFIG_HOME.
    return std::make_unique<QSettings>(
        m_env->settingsDir() + QStringLiteral("/Ferolux Company/Ferolux.conf"), QSettings::IniFormat);
}

void tst_startupprogram::seedAccount(const QString& getPath)
{
    QVERIFY(m_db->addAccount(knownId, QStringLiteral("KEY"), getPath));
    QVERIFY(m_db->addBroadcast(QStringLiteral("Welcome")));
    auto store = childSettings();
    store->setValue(QStringLiteral("value"), knownId);
    store->setValue(QStringLiteral("selectedSymbolsList"), QStringList { QStringLiteral("ACC-I") });
    store->setValue(QStringLiteral("corrExchList"), QStringList { QStringLiteral("FUTURE") });
    store->sync();
}

void tst_startupprogram::prepareUpdate(const QString& version, const QString& path)
{
    seedAccount();
    QVERIFY(m_db->setUpdate(version, m_http->url(path)));
}

bool tst_startupprogram::startProgram() { return m_program->start(m_work->path()); }

void tst_startupprogram::configuredShowsTheMainWindow()
{
    m_env->writeConfigFile(configValues(m_db->config().databasePort));
    seedAccount(m_http->hostPort() + QStringLiteral("/live"));
    QVERIFY(m_db->setUpdate(QStringLiteral("4.02"), QString()));
    QVERIFY(startProgram());

    const QString window = m_program->waitForWindow(exactTitlePattern(mainWindowTitle), windowTimeoutMs);
    QVERIFY2(!window.isEmpty(), qPrintable(m_program->windowTitles().join(QLatin1Char('|'))));
    QCOMPARE(m_program->windowTitle(window), mainWindowTitle);
    // The live feed of the configured account is running.
    QTRY_VERIFY_WITH_TIMEOUT(m_liveRequests.load() > 0, limitMs);
    QVERIFY(m_program->isRunning());
}

void tst_startupprogram::noAccountRecordTellsAndEnds()
{
    m_env->writeConfigFile(configValues(m_db->config().databasePort));
    QVERIFY(m_db->setUpdate(QStringLiteral("4.02"), QString()));
    const QStringList symbols { QStringLiteral("SBIN"), QStringLiteral("ACC-I") };
    {
        auto store = childSettings();
        store->setValue(QStringLiteral("selectedSymbolsList"), symbols);
        store->setValue(
            QStringLiteral("corrExchList"), QStringList { QStringLiteral("CASH"), QStringLiteral("FUTURE") });
        store->setValue(QStringLiteral("saveLayout"), true);
    }
    QVERIFY(startProgram());

    const bool told = m_program->answerBox(exactTitlePattern(QStringLiteral("Not Registered")), windowTimeoutMs);
    QVERIFY2(told, qPrintable(m_program->windowTitles().join(QLatin1Char('|'))));
    QVERIFY(m_program->waitForExit(exitTimeoutMs));
    QCOMPARE(m_program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program->exitCode(), 0);
    QVERIFY(m_program->displayWindows(exactTitlePattern(mainWindowTitle)).isEmpty());

    // First-run values only where nothing was stored.
    auto store = childSettings();
    QCOMPARE(store->value(QStringLiteral("selectedSymbolsList")).toStringList(), symbols);
    QCOMPARE(store->value(QStringLiteral("saveLayout")).toBool(), true);
    QCOMPARE(store->value(QStringLiteral("Data Mode")).toInt(), 2);
    QCOMPARE(store->value(QStringLiteral("fastBackfill")).toBool(), true);
    QCOMPARE(store->value(QStringLiteral("value")).toString().size(), 32);
}

void tst_startupprogram::databaseUnreachable_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("nothing listens") << false;
    // Accepts the connection and never answers: the connect time-out of ferolux.ini ends each attempt.
    QTest::newRow("server never answers") << true;
}

void tst_startupprogram::databaseUnreachable()
{
    QFETCH(bool, silent);
    const FeroluxConfig db = m_db->config();
    TcpProxy proxy(db.databaseHost, static_cast<quint16>(db.databasePort));
    QVERIFY(proxy.port());
    proxy.setMode(TcpProxy::Mode::Silent);
    QMap<QString, QString> values = configValues(silent ? proxy.port() : closedPort());
    values.insert(QStringLiteral("database/connectTimeout"), QStringLiteral("2"));
    m_env->writeConfigFile(values);
    QVERIFY(startProgram());

    const QString first
        = m_program->waitForWindow(exactTitlePattern(QStringLiteral("Unable to connect")), windowTimeoutMs);
    QVERIFY2(!first.isEmpty(), qPrintable(m_program->windowTitles().join(QLatin1Char('|'))));
    QVERIFY(m_program->displayWindows(exactTitlePattern(QStringLiteral("Error Details"))).isEmpty());
    QVERIFY(m_program->answerBox(exactTitlePattern(QStringLiteral("Unable to connect")), limitMs));
    QVERIFY(m_program->answerBox(exactTitlePattern(QStringLiteral("Error Details")), limitMs));
    QVERIFY(m_program->waitForExit(exitTimeoutMs));
    QCOMPARE(m_program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program->exitCode(), 0);

    const QByteArray output = m_program->output();
    QVERIFY2(output.contains(silent ? "Lost connection" : "Can't connect"), output.constData());
    QVERIFY(!output.contains(m_db->config().databasePassword.toUtf8()));
    // It ended inside the main window's construction: no identifier was stored, and the window never showed.
    QVERIFY(!childSettings()->contains(QStringLiteral("value")));
}

void tst_startupprogram::failingQueryEnds_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("breakage");
    QTest::newRow("account query") << "Cannot Verify User"
                                   << "DROP TABLE admin_ab28";
    // The broadcast statement fails when the table holds more than one message.
    QTest::newRow("broadcast query") << "Check Connection"
                                     << "INSERT INTO BroadcastMsg_AB (message) VALUES ('second')";
}

void tst_startupprogram::failingQueryEnds()
{
    QFETCH(QString, box);
    QFETCH(QString, breakage);
    m_env->writeConfigFile(configValues(m_db->config().databasePort));
    seedAccount(m_http->hostPort() + QStringLiteral("/live"));
    QVERIFY(m_db->setUpdate(QStringLiteral("4.02"), QString()));
    QVERIFY2(m_db->exec(breakage), qPrintable(m_db->error()));
    QVERIFY(startProgram());

    const bool answered = m_program->answerBox(exactTitlePattern(box), windowTimeoutMs);
    QVERIFY2(answered, qPrintable(m_program->windowTitles().join(QLatin1Char('|'))));
    QVERIFY(m_program->waitForExit(exitTimeoutMs));
    QCOMPARE(m_program->exitCode(), 0);
    QCOMPARE(m_liveRequests.load(), 0);
}

void tst_startupprogram::signedUpdateIsInstalled()
{
    m_env->writeConfigFile(configValues(m_db->config().databasePort, m_signer.publicKey()));
    prepareUpdate(QStringLiteral("4.10"));
    QVERIFY(startProgram());

    const bool noticed = m_program->answerBox(exactTitlePattern(QStringLiteral("New Update")), windowTimeoutMs);
    QVERIFY(noticed);
    QVERIFY(m_program->waitForExit(exitTimeoutMs));
    QCOMPARE(m_program->exitCode(), 0);
    // Kept under the program's own name for it, whatever the server calls it.
    QCOMPARE(readFile(m_work->filePath(QStringLiteral("FeroluxUpdate.zip"))), m_archive);
    QVERIFY(!QFile::exists(m_work->filePath(QStringLiteral("update45.zip"))));
    QVERIFY(QFile::exists(m_work->filePath(QStringLiteral("FeroluxUpdator.sh"))));
    QTRY_COMPARE_WITH_TIMEOUT(
        readFile(m_work->filePath(QStringLiteral("updated.marker"))), QByteArray("installed\n"), limitMs);
    QVERIFY(m_program->displayWindows(exactTitlePattern(mainWindowTitle)).isEmpty());
}

void tst_startupprogram::unauthenticUpdateIsRefused_data()
{
    QTest::addColumn<QByteArray>("served");
    QTest::addColumn<bool>("withSignature");
    QTest::addColumn<bool>("keyConfigured");
    QTest::addColumn<QString>("signedVersion"); // the version the served statement names
    QTest::newRow("no signature") << QByteArray() << false << true << "4.10";
    QTest::newRow("tampered archive") << QByteArray("replaced by somebody else") << true << true << "4.10";
    QTest::newRow("no key configured") << QByteArray() << true << false << "4.10";
    QTest::newRow("rollback: an older signed release") << QByteArray() << true << true << "4.01";
}

void tst_startupprogram::unauthenticUpdateIsRefused()
{
    QFETCH(QByteArray, served);
    QFETCH(bool, withSignature);
    QFETCH(bool, keyConfigured);
    QFETCH(QString, signedVersion);
    m_signature = m_signer.signatureFile(m_archive, QStringLiteral("update45.zip"), signedVersion);
    if (!served.isEmpty())
        m_served = served; // the signature stays that of the real archive
    if (!withSignature)
        m_signature.clear();
    m_env->writeConfigFile(
        configValues(m_db->config().databasePort, keyConfigured ? m_signer.publicKey() : QByteArray()));
    prepareUpdate(QStringLiteral("4.10"));
    expectFailedUpdate();
}

void tst_startupprogram::expectFailedUpdate()
{
    QVERIFY(startProgram());
    const bool noticed = m_program->answerBox(exactTitlePattern(QStringLiteral("New Update")), windowTimeoutMs);
    QVERIFY(noticed);
    QVERIFY2(m_program->answerBox(exactTitlePattern(QStringLiteral("Check Connection")), windowTimeoutMs),
        qPrintable(m_program->windowTitles().join(QLatin1Char('|'))));
    QVERIFY(m_program->waitForExit(exitTimeoutMs));
    QCOMPARE(m_program->exitCode(), 0);
    // Nothing reached the working folder, so nothing was unpacked or run.
    QCOMPARE(QDir(m_work->path()).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void tst_startupprogram::hostileArchiveNameIsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("update script") << "FeroluxUpdator.bat";
    QTest::newRow("7-Zip") << "7za.exe";
    QTest::newRow("device") << "CON.zip";
    QTest::newRow("7-Zip switch") << "-aoa.zip";
    QTest::newRow("7-Zip list file") << "@list";
    QTest::newRow("double quote") << "a\"b.zip";
    QTest::newRow("query string") << "update45.zip?x=1";
}

void tst_startupprogram::hostileArchiveNameIsRefused()
{
    QFETCH(QString, name);
    m_env->writeConfigFile(configValues(m_db->config().databasePort, m_signer.publicKey()));
    prepareUpdate(QStringLiteral("4.10"), QStringLiteral("/releases/") + name);
    expectFailedUpdate();
    QCOMPARE(m_http->requestCount(), 0); // refused before anything was asked for
}

void tst_startupprogram::sameVersionIsNotInstalled_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("with a blank") << "4.02 ";
    QTest::newRow("with a line break") << "4.02\r\n";
    QTest::newRow("with a trailing zero") << "4.020";
    QTest::newRow("older") << "4.01";
}

void tst_startupprogram::sameVersionIsNotInstalled()
{
    QFETCH(QString, version);
    m_env->writeConfigFile(configValues(m_db->config().databasePort, m_signer.publicKey()));
    m_signature = m_signer.signatureFile(m_archive, QStringLiteral("update45.zip"), version);
    prepareUpdate(version);
    QVERIFY(startProgram());
    const QString window = m_program->waitForWindow(exactTitlePattern(mainWindowTitle), windowTimeoutMs);
    QVERIFY2(!window.isEmpty(), m_program->describe().constData());
    QVERIFY(m_program->windows(exactTitlePattern(QStringLiteral("New Update"))).isEmpty());
    QVERIFY(!QFile::exists(m_work->filePath(QStringLiteral("FeroluxUpdate.zip"))));
}

void tst_startupprogram::unboundedAnswersAreGivenUp_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("measureMemory");
    QTest::addColumn<QString>("rateSeconds"); // empty: the default minimum rate
    // Only the stalled row is meant to end by a stall; the others allow a minute without a byte, far more than a
    // busy machine may hold either end up, so that they end by the rule they are about.
    QTest::addColumn<QString>("stallSeconds");
    QTest::newRow("endless archive") << "/releases/endless.zip" << true << ""
                                     << "60";
    QTest::newRow("endless signature") << "/releases/endless-sig.zip" << false << ""
                                       << "60";
    QTest::newRow("stalled archive") << "/releases/stalled.zip" << false << ""
                                     << "2";
    // A byte every second never stalls; less than 1 KiB in 3 s ends it.
    QTest::newRow("trickling archive") << "/releases/trickling.zip" << false << "3"
                                       << "60";
}

void tst_startupprogram::unboundedAnswersAreGivenUp()
{
    QFETCH(QString, path);
    QFETCH(bool, measureMemory);
    QFETCH(QString, rateSeconds);
    QFETCH(QString, stallSeconds);
    constexpr qint64 limit = qint64(256) << 20;
    QMap<QString, QString> config = configValues(m_db->config().databasePort, m_signer.publicKey());
    config.insert(QStringLiteral("limits/updateBytes"), QString::number(limit));
    config.insert(QStringLiteral("limits/updateStallSeconds"), stallSeconds);
    if (!rateSeconds.isEmpty()) {
        config.insert(QStringLiteral("limits/updateRateBytes"), QStringLiteral("1024"));
        config.insert(QStringLiteral("limits/updateRateSeconds"), rateSeconds);
    }
    m_env->writeConfigFile(config);
    prepareUpdate(QStringLiteral("4.10"), path);
    // Built with AddressSanitizer, freed memory is held back in a quarantine of 256 MiB, which would count as
    // the program's; a small one leaves what the program itself keeps.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
        qEnvironmentVariable("ASAN_OPTIONS")
            + QStringLiteral(":quarantine_size_mb=4:thread_local_quarantine_size_kb=64"));
    QVERIFY(m_program->start(m_work->path(), environment));
    const bool noticed = m_program->answerBox(exactTitlePattern(QStringLiteral("New Update")), windowTimeoutMs);
    QVERIFY(noticed);
    const QString box = m_program->waitForWindow(exactTitlePattern(QStringLiteral("Check Connection")), limitMs);
    QVERIFY2(!box.isEmpty(), m_program->describe().constData());
    if (measureMemory) {
        // Aborted at the limit, and never held whole: the process stayed below the limit all along.
        const qint64 peak = peakResidentBytes(m_program->pid());
        qInfo("sent %lld bytes; the program's peak resident memory: %lld bytes", m_endlessSent.load(), peak);
        // Between the server's writes and the program's count lie the socket buffers of both ends and what Qt's
        // network thread has read ahead, more of it the slower the program runs (a sanitizer build on two
        // cores went 17 MiB past the limit): an endless answer would go on for ever, so a bound well above the
        // limit still shows the abort.
        QVERIFY(m_endlessSent.load() >= limit - (qint64(1) << 20));
        QVERIFY2(m_endlessSent.load() < limit + (qint64(64) << 20), qPrintable(QString::number(m_endlessSent.load())));
        QVERIFY(peak > 0);
        QVERIFY2(peak < limit, qPrintable(QString::number(peak)));
    }
    QVERIFY(m_program->pressKey(box, QStringLiteral("Return")));
    QVERIFY(m_program->waitForExit(exitTimeoutMs));
    QCOMPARE(m_program->exitCode(), 0);
    QCOMPARE(QDir(m_work->path()).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

QTEST_MAIN(tst_startupprogram)
#include "tst_startupprogram.moc"
