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
#include <QStandardPaths>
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

// How many processes run the program file at this path.
int runningCopies(const QString& program)
{
    int count = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget()
            == QFileInfo(program).canonicalFilePath())
            ++count;
    }
    return count;
}

// Listening without a port number lets the system pick a free one, and the server closes when it
// goes out of scope on return. The caller gets a port at which a connection is refused at once.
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
    // Qt Test calls this and cleanup() around each row of a _data function, not just once per test
    // function, so no row sees the database, folder or requests of the one before.
    void init();
    void cleanup();

    void configuredShowsTheMainWindow();
    void noAccountRecordTellsAndEnds();
    void databaseUnreachable_data();
    void databaseUnreachable();
    void failingQueryEnds_data();
    void failingQueryEnds();
    void badConfigurationEnds();
    void signedUpdateIsInstalled();
    void unauthenticUpdateIsRefused_data();
    void unauthenticUpdateIsRefused();
    void unwritableFolderKeepsTheFeed();
    void updateThatDoesNotStartIsRolledBack();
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
    // Answers "New Update", then the box that says why it was not installed; the main window and the live
    // feed of this version follow, and nothing of the update is left in the working folder.
    void expectFailedUpdate(const QString& reason);
    bool startProgram();
    // A copy of the real program in the working folder, started from there as an installed program is, so
    // that the update script replaces it; the log's lines.
    QString installProgram();
    QStringList logLines() const;
    void serveRelease(const QMap<QString, QByteArray>& release);

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TestHttpServer> m_http;
    std::unique_ptr<VirtualDisplay> m_display;
    std::unique_ptr<RealProgram> m_program;
    std::unique_ptr<QTemporaryDir> m_work; // the program's working folder
    TestSigner m_signer;
    QMap<QString, QByteArray> m_release; // the files of the update archive, as the release step lays them out
    QByteArray m_archive;
    QByteArray m_served; // what the server sends as the archive
    QByteArray m_signature; // what it sends as the .sig file; empty: 404
    std::atomic<int> m_liveRequests { 0 };
    std::atomic<int> m_updateRequests { 0 }; // every request but the live feed's
    std::atomic<qint64> m_endlessSent { 0 }; // bytes of the endless answer that went out
    std::atomic<bool> m_stop { false };
    QByteArray m_binary; // FEROLUX_BINARY as the test was given it
    QString m_programEntry; // the new program's path in the release
    QProcessEnvironment m_startEnvironment; // what startProgram() adds to the program's environment
};

namespace {

// The new version of a release: marks a good start as the program does once its main window is shown, and
// notes that it ran.
const QByteArray newProgram = "#!/bin/sh\nprintf '4.10\\n' > \"$FEROLUX_ROOT/FeroluxStarted.txt\"\n"
                              "echo \"4.10 ran\" > \"$FEROLUX_ROOT/new-version-ran.txt\"\n";

// The zip of these files, made by 7-Zip; empty when it could not be made.
QByteArray zipOf(const QMap<QString, QByteArray>& files, int limitMs)
{
    QTemporaryDir dir;
    QStringList names;
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString path = dir.filePath(it.key());
        if (!QDir().mkpath(QFileInfo(path).path()) || !writeFile(path, it.value()))
            return {};
        names.append(it.key());
    }
    QProcess zip;
    zip.setWorkingDirectory(dir.path());
    zip.start(QStringLiteral("7za"),
        QStringList { QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("archive.zip") } + names);
    if (!zip.waitForFinished(limitMs) || zip.exitCode() != 0)
        return {};
    return readFile(dir.filePath(QStringLiteral("archive.zip")));
}

} // namespace

void tst_startupprogram::initTestCase()
{
    if (qEnvironmentVariable("FEROLUX_BINARY").isEmpty())
        QSKIP("FEROLUX_BINARY is not set");
    QVERIFY(m_signer.isValid());

    m_binary = qgetenv("FEROLUX_BINARY");
    m_programEntry = QStringLiteral("update/") + QFileInfo(QString::fromLocal8Bit(m_binary)).fileName();
    // The update archive as the release step makes it: the update script beside the new program folder.
    m_release = { { QStringLiteral("FeroluxUpdator.sh"),
                      readFile(QStringLiteral(FEROLUX_SOURCE_DIR "/resources/update/FeroluxUpdator.sh")) },
        { m_programEntry, newProgram } };
    m_archive = zipOf(m_release, limitMs);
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
    m_signature = m_signer.signatureFile(m_archive, QStringLiteral("update45.zip"), QStringLiteral("4.10"), m_release);
    m_endlessSent = 0;
    m_stop = false;
    m_liveRequests = 0;
    m_updateRequests = 0;
    m_startEnvironment = QProcessEnvironment();
    m_http = std::make_unique<TestHttpServer>();
    m_http->server().set_logger([this](const httplib::Request& request, const httplib::Response&) {
        if (request.path != "/live")
            ++m_updateRequests;
    });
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
    qputenv("FEROLUX_BINARY", m_binary);
    m_display.reset();
    m_http.reset();
    m_db.reset();
    m_env.reset();
    m_work.reset();
}

// The most memory the process has held at once, from /proc; -1 where there is none.
static qint64 peakResidentBytes(qint64 pid)
{
    // The process must still be running when this is called, as the entry disappears with it. That
    // is why unboundedAnswersAreGivenUp measures before it answers the last box.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Read in one go because files under /proc report a size of zero, and a loop testing atEnd()
    // would stop before the first line.
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The label is six characters long and the figure is in kB: "VmHWM:   2048 kB" gives
        // "2048" and so 2097152 bytes.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

QMap<QString, QString> tst_startupprogram::configValues(int databasePort, const QByteArray& publicKey) const
{
    FeroluxConfig c = m_db->config();
    c.databasePort = databasePort;
    QMap<QString, QString> values = TestEnvironment::programConfig(c, closedPort(), m_http->hostPort(), vendorSite);
    if (!publicKey.isEmpty())
        values.insert(QStringLiteral("update/publicKey"), QString::fromLatin1(publicKey.toBase64()));
    return values;
}

// Returns a new object for each call. Its destructor writes pending changes, so a test that stores
// values must let it go, or call sync(), before it starts the program.
std::unique_ptr<QSettings> tst_startupprogram::childSettings() const
{
    // The program's native store on this platform: an INI file under XDG_CONFIG_HOME.
    return std::make_unique<QSettings>(
        m_env->settingsDir() + QStringLiteral("/Ferolux Company/Ferolux.conf"), QSettings::IniFormat);
}

// Makes the program a registered one. A failed check in here marks the test as failed but returns
// only from this function; the calling test carries on.
void tst_startupprogram::seedAccount(const QString& getPath)
{
    QVERIFY(m_db->addAccount(knownId, QStringLiteral("KEY"), getPath));
    QVERIFY(m_db->addBroadcast(QStringLiteral("Welcome")));
    auto store = childSettings();
    // The key under which the program keeps its identifier; the other tests look at the same key
    // to see whether one was stored.
    store->setValue(QStringLiteral("value"), knownId);
    store->setValue(QStringLiteral("selectedSymbolsList"), QStringList { QStringLiteral("ACC-I") });
    store->setValue(QStringLiteral("corrExchList"), QStringList { QStringLiteral("FUTURE") });
    store->sync();
}

void tst_startupprogram::prepareUpdate(const QString& version, const QString& path)
{
    // With a live service, so that a version that goes on shows its live feed.
    seedAccount(m_http->hostPort() + QStringLiteral("/live"));
    QVERIFY(m_db->setUpdate(version, m_http->url(path)));
}

bool tst_startupprogram::startProgram() { return m_program->start(m_work->path(), m_startEnvironment); }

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
    // A refused connection fails at once, without any time-out.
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
    QVERIFY2(!logLines()
                  .filter(QStringLiteral("the program ends at once with status 0: the account database could "
                                         "not be opened"))
                  .isEmpty(),
        qPrintable(logLines().join(QLatin1Char('\n'))));
}

void tst_startupprogram::failingQueryEnds_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("breakage");
    QTest::addColumn<QString>("why"); // as the log's last line names it
    QTest::newRow("account query") << "Cannot Verify User"
                                   << "DROP TABLE admin_ab28"
                                   << "the account record could not be read";
    // The broadcast statement fails when the table holds more than one message.
    QTest::newRow("broadcast query") << "Check Connection"
                                     << "INSERT INTO BroadcastMsg_AB (message) VALUES ('second')"
                                     << "the broadcast message could not be read";
}

void tst_startupprogram::failingQueryEnds()
{
    QFETCH(QString, box);
    QFETCH(QString, breakage);
    QFETCH(QString, why);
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
    const QStringList log = logLines();
    QVERIFY2(!log.filter(QStringLiteral("the program ends at once with status 0: ") + why).isEmpty(),
        qPrintable(log.join(QLatin1Char('\n'))));
}

// A ferolux.ini that lacks a value: the box names it, and the log says why the program ended.
void tst_startupprogram::badConfigurationEnds()
{
    QMap<QString, QString> values = configValues(m_db->config().databasePort);
    values.insert(QStringLiteral("database/port"), QStringLiteral("not a port"));
    m_env->writeConfigFile(values);
    QVERIFY(startProgram());

    QVERIFY2(m_program->answerBox(exactTitlePattern(QStringLiteral("Configuration")), windowTimeoutMs),
        qPrintable(m_program->windowTitles().join(QLatin1Char('|'))));
    QVERIFY(m_program->waitForExit(exitTimeoutMs));
    QCOMPARE(m_program->exitCode(), 0);
    const QStringList log = logLines();
    QVERIFY2(!log.filter(QStringLiteral("the program ends at once with status 0: the configuration could not be read"))
                  .isEmpty(),
        qPrintable(log.join(QLatin1Char('\n'))));
    QVERIFY(!log.filter(QStringLiteral("lacks a valid value for: ")).isEmpty());
}

QString tst_startupprogram::installProgram()
{
    const QString installed = m_work->filePath(QFileInfo(QString::fromLocal8Bit(m_binary)).fileName());
    if (!QFile::copy(QString::fromLocal8Bit(m_binary), installed))
        return QString();
    qputenv("FEROLUX_BINARY", QFile::encodeName(installed));
    return installed;
}

QStringList tst_startupprogram::logLines() const
{
    return QString::fromUtf8(readFile(m_env->root() + QStringLiteral("/logs/ferolux.log")))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void tst_startupprogram::serveRelease(const QMap<QString, QByteArray>& release)
{
    m_served = zipOf(release, limitMs);
    QVERIFY(!m_served.isEmpty());
    m_signature = m_signer.signatureFile(m_served, QStringLiteral("update45.zip"), QStringLiteral("4.10"), release);
}

void tst_startupprogram::signedUpdateIsInstalled()
{
    const QString installed = installProgram();
    QVERIFY(!installed.isEmpty());
    m_env->writeConfigFile(configValues(m_db->config().databasePort, m_signer.publicKey()));
    prepareUpdate(QStringLiteral("4.10"));
    QVERIFY(startProgram());

    const bool noticed = m_program->answerBox(exactTitlePattern(QStringLiteral("New Update")), windowTimeoutMs);
    QVERIFY(noticed);
    QVERIFY(m_program->waitForExit(exitTimeoutMs));
    QCOMPARE(m_program->exitCode(), 0);
    // The script put the new program in place of the old and started it, and it marked its good start; then
    // the script left nothing of the update behind.
    QTRY_COMPARE_WITH_TIMEOUT(
        readFile(m_env->root() + QStringLiteral("/new-version-ran.txt")), QByteArray("4.10 ran\n"), limitMs);
    QTRY_COMPARE_WITH_TIMEOUT(QDir(m_work->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { QFileInfo(installed).fileName() }, limitMs);
    QCOMPARE(readFile(installed), newProgram);
    QVERIFY(!QFile::exists(m_env->root() + QStringLiteral("/FeroluxUpdateFailed.txt")));
    QVERIFY(m_program->displayWindows(exactTitlePattern(mainWindowTitle)).isEmpty());
    QCOMPARE(logLines().filter(QStringLiteral("version 4.10 unpacked and checked (2 files as listed)")).size(), 1);
}

void tst_startupprogram::unauthenticUpdateIsRefused_data()
{
    QTest::addColumn<QString>("breakage");
    QTest::addColumn<QString>("reason"); // the start of what the trader is told, after "The update to 4.10 "
    QTest::addColumn<QString>("logged"); // what the log says of the refusal
    const QString notPublisher = QStringLiteral("was refused: it is not the publisher's release.");
    const QString damaged = QStringLiteral("was refused: its files are damaged or incomplete.");
    QTest::newRow("no signature") << "no signature"
                                  << "could not be downloaded: the connection to the update server failed."
                                  << "the signed statement did not come";
    QTest::newRow("another key") << "another key" << notPublisher << "signature refused";
    QTest::newRow("tampered archive") << "tampered" << notPublisher << "signature refused";
    QTest::newRow("no key configured") << "no key" << notPublisher << "signature refused";
    QTest::newRow("rollback: an older signed release") << "older" << notPublisher << "signature refused";
    QTest::newRow("statement without a file list")
        << "unlisted" << notPublisher << "the signed statement lists no files";
    // Signed as it is, so the statement matches: 7-Zip cannot unpack it whole.
    QTest::newRow("cut archive, signed as it is") << "cut" << damaged << "7-Zip ended with status 2";
    // The release's program changed after the list was made, and the archive signed over it.
    QTest::newRow("a file not as listed")
        << "changed file" << damaged << "the unpacked files are not those of the statement: update/";
    QTest::newRow("a file more than listed")
        << "extra file" << damaged
        << "the unpacked files are not those of the statement: update/extra.so is not in the list";
    // The archive is the signed one, and 7-Zip unpacks it whole; then one byte of the staged program changes
    // before the program looks at it. It is the staged file that is checked, not the archive's own record of it.
    QTest::newRow("a staged file changed after unpacking")
        << "changed in staging" << damaged << "the unpacked files are not those of the statement: update/";
}

void tst_startupprogram::unauthenticUpdateIsRefused()
{
    QFETCH(QString, breakage);
    QFETCH(QString, reason);
    QFETCH(QString, logged);
    QByteArray key = m_signer.publicKey();
    if (breakage == "no signature")
        m_signature.clear();
    if (breakage == "another key")
        key = TestSigner().publicKey();
    if (breakage == "tampered")
        m_served = QByteArray("replaced by somebody else"); // the signature stays that of the real archive
    if (breakage == "no key")
        key.clear();
    if (breakage == "older")
        m_signature
            = m_signer.signatureFile(m_archive, QStringLiteral("update45.zip"), QStringLiteral("4.01"), m_release);
    if (breakage == "unlisted")
        m_signature = m_signer.signatureFile(m_archive, QStringLiteral("update45.zip"), QStringLiteral("4.10"));
    if (breakage == "cut") {
        m_served = m_archive.left(m_archive.size() * 2 / 3);
        m_signature
            = m_signer.signatureFile(m_served, QStringLiteral("update45.zip"), QStringLiteral("4.10"), m_release);
    }
    QTemporaryDir shim;
    if (breakage == "changed in staging") {
        // The program starts 7-Zip by name: the 7za it finds first runs the real one, then changes the byte.
        const QString real = QStandardPaths::findExecutable(QStringLiteral("7za"));
        QVERIFY(!real.isEmpty());
        const QString script = shim.filePath(QStringLiteral("7za"));
        QVERIFY(writeFile(script,
            QStringLiteral("#!/bin/sh\n\"%1\" \"$@\" || exit $?\nfor a; do case $a in -o*) out=${a#-o};; esac; done\n"
                           "printf X | dd of=\"$out/%2\" bs=1 seek=2 conv=notrunc 2>/dev/null\n")
                .arg(real, m_programEntry)
                .toUtf8()));
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_startEnvironment.insert(
            QStringLiteral("PATH"), shim.path() + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    }
    if (breakage == "changed file" || breakage == "extra file") {
        QMap<QString, QByteArray> release = m_release;
        if (breakage == "extra file")
            release.insert(QStringLiteral("update/extra.so"), "planted");
        else
            release[m_programEntry] += "echo changed\n";
        m_served = zipOf(release, limitMs);
        m_signature
            = m_signer.signatureFile(m_served, QStringLiteral("update45.zip"), QStringLiteral("4.10"), m_release);
    }
    m_env->writeConfigFile(configValues(m_db->config().databasePort, key));
    prepareUpdate(QStringLiteral("4.10"));
    expectFailedUpdate(reason);
    QVERIFY2(!logLines().filter(QStringLiteral("version 4.10 not installed after")).filter(logged).isEmpty(),
        qPrintable(logLines().join(QLatin1Char('\n'))));
    QVERIFY(!QFile::exists(m_env->root() + QStringLiteral("/new-version-ran.txt")));

    // The next start offers the update again.
    const QString window = m_program->waitForWindow(exactTitlePattern(mainWindowTitle), limitMs);
    QVERIFY(m_program->closeWindow(window));
    QVERIFY(m_program->waitForExit(exitTimeoutMs));
    QVERIFY(startProgram());
    QVERIFY(m_program->waitForWindow(exactTitlePattern(QStringLiteral("New Update")), windowTimeoutMs).size());
}

void tst_startupprogram::unwritableFolderKeepsTheFeed()
{
    m_env->writeConfigFile(configValues(m_db->config().databasePort, m_signer.publicKey()));
    prepareUpdate(QStringLiteral("4.10"));
    QVERIFY(startProgram());
    // The working folder goes while the notice is shown, before the download begins: nothing can be written
    // there, whoever the program runs as.
    QVERIFY(!m_program->waitForWindow(exactTitlePattern(QStringLiteral("New Update")), windowTimeoutMs).isEmpty());
    QVERIFY(QDir(m_work->path()).removeRecursively());
    const bool noticed = m_program->answerBox(exactTitlePattern(QStringLiteral("New Update")), windowTimeoutMs);
    QVERIFY(noticed);
    QVERIFY(m_program->answerBox(exactTitlePattern(QStringLiteral("Update Not Installed")), windowTimeoutMs));
    QVERIFY(!m_program->waitForWindow(exactTitlePattern(mainWindowTitle), windowTimeoutMs).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(m_liveRequests.load() > 0, limitMs);
    QVERIFY(!logLines()
                 .filter(QStringLiteral("the user is told: The update to 4.10 cannot be installed: the program folder "
                                        "cannot be written ("))
                 .isEmpty());
    QVERIFY(QDir().mkpath(m_work->path())); // for the temporary folder's own removal
}

void tst_startupprogram::updateThatDoesNotStartIsRolledBack()
{
    const QString installed = installProgram();
    QVERIFY(!installed.isEmpty());
    const QByteArray oldProgram = readFile(installed);
    QMap<QString, QByteArray> release = m_release;
    release[m_programEntry] = "#!/bin/sh\nexit 1\n"; // a new version that ends at once
    serveRelease(release);
    QMap<QString, QString> config = configValues(m_db->config().databasePort, m_signer.publicKey());
    m_env->writeConfigFile(config);
    prepareUpdate(QStringLiteral("4.10"));
    QVERIFY(startProgram());
    QVERIFY(m_program->answerBox(exactTitlePattern(QStringLiteral("New Update")), windowTimeoutMs));
    QVERIFY(m_program->waitForExit(exitTimeoutMs));

    // The script put the old version back and started it: it tells why, and goes on with the live feed. It is
    // another process than the one this test started, so its windows are found on the display.
    QString box;
    QVERIFY(waitUntil(
        [&] {
            const QStringList found
                = m_program->displayWindows(exactTitlePattern(QStringLiteral("Update Not Installed")));
            box = found.value(0);
            return !box.isEmpty();
        },
        windowTimeoutMs));
    QVERIFY(m_program->pressKey(box, QStringLiteral("Return")));
    QString window;
    QVERIFY(waitUntil(
        [&] {
            window = m_program->displayWindows(exactTitlePattern(mainWindowTitle)).value(0);
            return !window.isEmpty();
        },
        windowTimeoutMs));
    QTRY_VERIFY_WITH_TIMEOUT(m_liveRequests.load() > 0, limitMs);
    QCOMPARE(readFile(installed), oldProgram);
    QCOMPARE(QDir(m_work->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { QFileInfo(installed).fileName() });
    QVERIFY(!logLines().filter(QStringLiteral("The update to 4.10 did not start; Ferolux 4.02 goes on.")).isEmpty());
    QVERIFY(!logLines().filter(QStringLiteral("offered 4.10: not offered again, its update did not start")).isEmpty());
    QVERIFY(m_program->displayWindows(exactTitlePattern(QStringLiteral("New Update"))).isEmpty());

    // Closed, it ends by itself; the next start does not offer 4.10 again and says nothing more of it.
    QVERIFY(m_program->closeWindow(window));
    QVERIFY(waitUntil(
        [&] { return m_program->displayWindows(exactTitlePattern(mainWindowTitle)).isEmpty(); }, exitTimeoutMs));
    QVERIFY(waitUntil([&] { return runningCopies(installed) == 0; }, exitTimeoutMs));
    m_liveRequests = 0;
    QVERIFY(startProgram());
    QVERIFY(!m_program->waitForWindow(exactTitlePattern(mainWindowTitle), windowTimeoutMs).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(m_liveRequests.load() > 0, limitMs);
    QVERIFY(m_program->windows(exactTitlePattern(QStringLiteral("New Update|Update Not Installed"))).isEmpty());
    QCOMPARE(logLines().filter(QStringLiteral("The update to 4.10 did not start")).size(), 1);
}

void tst_startupprogram::expectFailedUpdate(const QString& reason)
{
    QVERIFY(startProgram());
    const bool noticed = m_program->answerBox(exactTitlePattern(QStringLiteral("New Update")), windowTimeoutMs);
    QVERIFY(noticed);
    QVERIFY2(m_program->answerBox(exactTitlePattern(QStringLiteral("Update Not Installed")), windowTimeoutMs),
        m_program->describe().constData());
    // This version goes on: its main window and the live feed.
    QVERIFY2(!m_program->waitForWindow(exactTitlePattern(mainWindowTitle), windowTimeoutMs).isEmpty(),
        m_program->describe().constData());
    QTRY_VERIFY_WITH_TIMEOUT(m_liveRequests.load() > 0, limitMs);
    QVERIFY(m_program->isRunning());
    QVERIFY2(!logLines()
                  .filter(QStringLiteral("the user is told: The update to 4.10 ") + reason
                      + QStringLiteral(" Ferolux 4.02 goes on. The update is offered again at the next start."))
                  .isEmpty(),
        qPrintable(logLines().join(QLatin1Char('\n'))));
    // Nothing of the update was kept, unpacked or run.
    QCOMPARE(QDir(m_work->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void tst_startupprogram::hostileArchiveNameIsRefused_data()
{
    QTest::addColumn<QString>("name");
    // Names that are dangerous only on Windows are listed as well: the same rule has to hold on
    // the platform where this test runs.
    QTest::newRow("update script") << "FeroluxUpdator.bat";
    QTest::newRow("7-Zip") << "7za.exe";
    QTest::newRow("device") << "CON.zip";
    QTest::newRow("7-Zip switch") << "-aoa.zip";
    QTest::newRow("7-Zip list file") << "@list";
    QTest::newRow("double quote") << "a\"b.zip";
    // The server has a route for this path and would deliver the sound archive, so the refusal has
    // to come from the name alone.
    QTest::newRow("query string") << "update45.zip?x=1";
}

void tst_startupprogram::hostileArchiveNameIsRefused()
{
    QFETCH(QString, name);
    m_env->writeConfigFile(configValues(m_db->config().databasePort, m_signer.publicKey()));
    prepareUpdate(QStringLiteral("4.10"), QStringLiteral("/releases/") + name);
    expectFailedUpdate(QStringLiteral("was refused: it is not the publisher's release."));
    QCOMPARE(m_updateRequests.load(), 0); // refused before anything was asked for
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
    const QString box = m_program->waitForWindow(exactTitlePattern(QStringLiteral("Update Not Installed")), limitMs);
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
    // This version goes on, and nothing of the download is left.
    QVERIFY2(!m_program->waitForWindow(exactTitlePattern(mainWindowTitle), windowTimeoutMs).isEmpty(),
        m_program->describe().constData());
    QCOMPARE(QDir(m_work->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

QTEST_MAIN(tst_startupprogram)
#include "tst_startupprogram.moc"
