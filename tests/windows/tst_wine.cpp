// The Windows build under Wine, in a Wine prefix made for this run: the silent install of an installer built with
// a vendor's ferolux.ini and signed with a test certificate, the Authenticode signatures of what it installs, the
// automation bridge against the test automation server, the Windows-built unit tests, the installed program on a
// private X server against the test MariaDB server and vendor-sim, as a new Windows user would start it, the uninstall
// after a self-update, the installer's pages and the portable zip's first start. The cross build (tst_winbuild)
// provides everything; WINE_BUILD_DIR is its build folder.
#include "app/updatefiles.h"
#include "startup/testsigner.h"
#include "support/realprogram.h"
#include "support/testdatabase.h"
#include "support/testfiles.h"
#include "support/vendorsim.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUuid>
#include <QtEndian>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {

const QString buildDir = QStringLiteral(WINE_BUILD_DIR);
const QString toolchainDir = QStringLiteral(WINE_TOOLCHAIN_DIR);
const QString setupName = QStringLiteral("Ferolux-" FEROLUX_VERSION "-setup.exe");
const QString setupTitle = QStringLiteral("Ferolux " FEROLUX_VERSION " Setup");
const QString mainWindowTitle = QStringLiteral("\\(Ferolux 4\\.02 M\\)$");
const QString settingsKey = QStringLiteral("HKCU\\Software\\Ferolux Company\\Ferolux");
const QString uninstallKey = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ferolux");
constexpr int startTimeout = startLimitMs;
constexpr int limit = eventLimitMs;

struct Run {
    int exitCode = -1;
    QByteArray output;
};

QString newIdentifier() { return QUuid::createUuid().toString(QUuid::Id128).toUpper(); }

// How many pixels of the area have one of the colours.
int pixelsOf(const QImage& picture, const QRect& area, const QList<QRgb>& colours)
{
    int count = 0;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += colours.contains(picture.pixel(x, y) | 0xff000000u) ? 1 : 0;
    return count;
}

QString zPath(const QString& unixPath) { return QStringLiteral("Z:") + QDir::toNativeSeparators(unixPath); }

// The zip of these files (path and content), made by 7-Zip; empty when it could not be made.
QByteArray zipOf(const QMap<QString, QByteArray>& files)
{
    QTemporaryDir folder;
    for (auto it = files.begin(); it != files.end(); ++it)
        if (!writeFile(folder.filePath(it.key()), it.value()))
            return {};
    QProcess zip;
    zip.setWorkingDirectory(folder.path());
    zip.start(QStringLiteral("7za"),
        QStringList { QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("archive.zip") } + files.keys());
    if (!zip.waitForFinished(limit) || zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0)
        return {};
    return readFile(folder.filePath(QStringLiteral("archive.zip")));
}

// The SHA-256 digest of each file under the folder (and a mark for each folder), by relative path: two
// folders whose maps are equal hold the same files byte for byte.
QMap<QString, QByteArray> digestsOf(const QString& folder)
{
    QMap<QString, QByteArray> digests;
    for (const QString& path : treeOf(folder)) {
        QFile file(folder + QLatin1Char('/') + path);
        if (QFileInfo(file).isDir()) {
            digests.insert(path, "a folder");
            continue;
        }
        QCryptographicHash hash(QCryptographicHash::Sha256);
        digests.insert(
            path, file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result().toHex() : QByteArray("unread"));
    }
    return digests;
}

} // namespace

class TestWine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void installLaysOutProgramAndDataRoot();
    void releaseIsSigned();
    void updateScriptPutsProgramInPlace_data();
    void updateScriptPutsProgramInPlace();
    void installedProgramStreamsAndStoresOnClose();
    void installAgainOverwritesNoUserFile();
    void automationBridge();
    void windowsUnitTests_data();
    void windowsUnitTests();
    void missingClientLibraryIsNamed();
    void signedUpdateInstalls_data();
    void signedUpdateInstalls();
    void uninstallAfterUpdateRemovesProgramFolder();
    void installerPagesLeadToTemplateNote();
    void portableFirstStartNamesTemplate();

private:
    QProcessEnvironment wineEnvironment() const;
    // With environment, when it is given, in place of wineEnvironment().
    Run wine(const QStringList& arguments, int timeoutMs = 120000, const QString& workingDirectory = QString(),
        const QProcessEnvironment& environment = QProcessEnvironment());
    void endWine();
    // Runs a Windows-built test of the cross build's wine-tests folder, with the toolchain's DLLs on the path.
    Run windowsTest(const QString& name, const QStringList& arguments = {});
    QString cPath(const QString& windowsRelative) const
    {
        return m_prefix->path() + QStringLiteral("/drive_c/") + windowsRelative;
    }
    QString installDir() const { return cPath(QStringLiteral("users/%1/AppData/Local/Programs/Ferolux").arg(m_user)); }
    QString dataRoot() const { return cPath(QStringLiteral("Ferolux")); }
    QByteArray registryValue(const QString& name, const QString& key = settingsKey);
    // Sets a text value of the installer's entry in the list of installed programs.
    bool setUninstallValue(const QString& name, const QString& data)
    {
        return wine({ QStringLiteral("reg"), QStringLiteral("add"), uninstallKey, QStringLiteral("/v"), name,
                        QStringLiteral("/t"), QStringLiteral("REG_SZ"), QStringLiteral("/d"), data,
                        QStringLiteral("/f") })
                   .exitCode
            == 0;
    }
    bool setRegistryValue(const QString& name, const QString& type, const QString& data);
    // The installer with the vendor's file, ferolux.ini for the test database and vendor-sim, signed with the
    // test CA's code-signing certificate.
    bool buildConfiguredInstaller(const QString& setup);
    // Whether osslsigncode verifies the file's signature against the test CA.
    bool verifies(const QString& file);
    // wintext.exe (tests/windows/wine) against the windows on the display.
    Run wintext(const QStringList& arguments);
    QString windowText(const QStringList& arguments) // its output, empty when it failed
    {
        const Run run = wintext(arguments);
        return run.exitCode == 0 ? QString::fromUtf8(run.output).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                 : QString();
    }
    bool windowTextSucceeds(const QStringList& arguments) { return wintext(arguments).exitCode == 0; }

    // The Wine environment with the private X server's display.
    QProcessEnvironment onDisplay() const
    {
        QProcessEnvironment env = wineEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display->display());
        return env;
    }

    std::unique_ptr<QTemporaryDir> m_prefix;
    std::unique_ptr<VirtualDisplay> m_display;
    QString m_user;
    // The vendor's world, from the start to the end of the run: its database and services.
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<VendorSim> m_sim;
    QString m_userId;
    QString m_vendorIni; // its bytes as the vendor wrote them
    QTemporaryDir m_release; // the vendor's release
    QTemporaryDir m_ca; // the test CA and the code-signing certificate (tests/windows/test-ca.sh)
    std::unique_ptr<ChildProcess> m_timestamps; // a local RFC 3161 time-stamp server (tests/windows/tsa.py)
};

QProcessEnvironment TestWine::wineEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), m_prefix->path());
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // No Mono or Gecko installer dialogs in a fresh prefix.
    env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    // Nothing of the Linux-side tests' world may reach the Windows program.
    env.remove(QStringLiteral("FEROLUX_ROOT"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

Run TestWine::wine(const QStringList& arguments, int timeoutMs, const QString& workingDirectory,
    const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment.isEmpty() ? wineEnvironment() : environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(workingDirectory);
    process.start(QStringLiteral("wine"), arguments);
    Run run;
    if (!process.waitForStarted(limit))
        return run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(limit);
    }
    run.output = process.readAll();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

Run TestWine::windowsTest(const QString& name, const QStringList& arguments)
{
    QProcessEnvironment env = wineEnvironment();
    QStringList path;
    for (const char* folder : { "qt5/bin", "mingw-runtime", "openssl/bin", "mariadb-connector-c/bin" })
        path << zPath(toolchainDir + QLatin1Char('/') + QLatin1String(folder));
    env.insert(QStringLiteral("WINEPATH"), path.join(QLatin1Char(';')));
    QProcess test;
    test.setProcessEnvironment(env);
    test.setProcessChannelMode(QProcess::MergedChannels);
    test.setWorkingDirectory(buildDir + QStringLiteral("/wine-tests"));
    test.start(QStringLiteral("wine"), QStringList { name + QStringLiteral(".exe") } + arguments);
    Run run;
    if (!test.waitForFinished(120000))
        test.kill();
    test.waitForFinished(limit);
    run.output = test.readAll();
    run.exitCode = test.exitStatus() == QProcess::NormalExit ? test.exitCode() : -1;
    return run;
}

void TestWine::endWine()
{
    // -k asks the prefix's server to end; -w then waits until it has, so that the next Wine process starts a
    // session of its own (with the display it is given) instead of joining the one that is going.
    for (const QString& option : { QStringLiteral("-k"), QStringLiteral("-w") }) {
        QProcess server;
        server.setProcessEnvironment(wineEnvironment());
        server.start(QStringLiteral("wineserver"), { option });
        server.waitForFinished(limit);
    }
}

QByteArray TestWine::registryValue(const QString& name, const QString& key)
{
    const Run run = wine({ QStringLiteral("reg"), QStringLiteral("query"), key, QStringLiteral("/v"), name });
    return run.exitCode == 0 ? run.output : QByteArray();
}

bool TestWine::setRegistryValue(const QString& name, const QString& type, const QString& data)
{
    return wine({ QStringLiteral("reg"), QStringLiteral("add"), settingsKey, QStringLiteral("/v"), name,
                    QStringLiteral("/t"), type, QStringLiteral("/d"), data, QStringLiteral("/f") })
               .exitCode
        == 0;
}

void TestWine::initTestCase()
{
    QVERIFY2(QFile::exists(buildDir + QStringLiteral("/release/") + setupName), "the cross build made no installer");
    m_prefix = std::make_unique<QTemporaryDir>();
    QVERIFY(m_prefix->isValid());
    // Wine derives a file's access list from its mode bits: with this mask the files that the Windows programs
    // make are their user's alone, as files in a Windows user's folders are.
    ::umask(077);
    QDir(m_prefix->path()).removeRecursively(); // wineboot makes the prefix itself

    m_display = std::make_unique<VirtualDisplay>();
    QVERIFY2(m_display->isReady(), qPrintable(m_display->error()));
    qputenv("FEROLUX_BINARY", "wine"); // RealProgram starts "wine <program>"

    Run boot = wine({ QStringLiteral("wineboot"), QStringLiteral("-i") });
    QVERIFY2(boot.exitCode == 0, boot.output.constData());
    // Qt writes its messages to the debugger on Windows; the lane wants them on standard error.
    QCOMPARE(wine({ QStringLiteral("reg"), QStringLiteral("add"), QStringLiteral("HKCU\\Environment"),
                      QStringLiteral("/v"), QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("/t"),
                      QStringLiteral("REG_SZ"), QStringLiteral("/d"), QStringLiteral("1"), QStringLiteral("/f") })
                 .exitCode,
        0);
    const Run user = wine({ QStringLiteral("cmd"), QStringLiteral("/c"), QStringLiteral("echo %USERNAME%") });
    m_user = QString::fromLocal8Bit(user.output).trimmed();
    QVERIFY(!m_user.isEmpty());

    // The vendor's account database and services, with this user's record.
    m_db = std::make_unique<TestDatabase>();
    QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
    m_userId = newIdentifier();
    const QString key = QStringLiteral("K") + QUuid::createUuid().toString(QUuid::Id128).left(20);
    m_sim = std::make_unique<VendorSim>(QStringList { QStringLiteral("--port"), QStringLiteral("0"),
        QStringLiteral("--probe-port"), QStringLiteral("0"), QStringLiteral("--verbose"), QStringLiteral("--uid"),
        m_userId, QStringLiteral("--hash"), key, QStringLiteral("--around-the-clock") });
    QVERIFY(m_sim->isReady());
    QVERIFY(m_db->addAccount(QStringLiteral("OTHER,") + m_userId, key, m_sim->hostPort() + QStringLiteral("/rt/get"),
                m_sim->hostPort() + QStringLiteral("/rt/post"), m_sim->hostPort() + QStringLiteral("/backfill"))
        && m_db->setUpdate(QStringLiteral(FEROLUX_VERSION), QString())
        && m_db->addBroadcast(QStringLiteral("Hello from Wine"))
        && m_db->exec(QStringLiteral("INSERT INTO Brixel_settings VALUES (1, '20261217', 'oneday', 'fiveday')")));

    // The vendor's installer, in the silent mode, as an administrator would roll it out: nothing but /S.
    const QString setup = m_release.filePath(QStringLiteral("out/") + setupName);
    QVERIFY(buildConfiguredInstaller(setup));
    const Run install = wine({ zPath(setup), QStringLiteral("/S") });
    QVERIFY2(install.exitCode == 0, install.output.constData());
    endWine();
}

bool TestWine::buildConfiguredInstaller(const QString& setup)
{
    const FeroluxConfig c = m_db->config();
    m_vendorIni = QStringLiteral("; for the traders of Example Markets\n[database]\nhost = %1\nport = %2\nname = %3\n"
                                 "user = %4\npassword = %5\n[services]\nprobeHost = 127.0.0.1\nprobePort = %6\n"
                                 "backfillFileServer = %7\nvendorSite = www.example.com\n")
                      .arg(c.databaseHost)
                      .arg(c.databasePort)
                      .arg(c.databaseName, c.databaseUser, c.databasePassword)
                      .arg(m_sim->probePort())
                      .arg(m_sim->hostPort());
    const QString out = QFileInfo(setup).path();
    const QString vendorFile = QFileInfo(out).path() + QStringLiteral("/vendor.ini");
    if (!writeFile(vendorFile, m_vendorIni.toUtf8()))
        return false;
    QProcess ca;
    ca.setProcessChannelMode(QProcess::MergedChannels);
    ca.start(QStringLiteral("bash"), { QStringLiteral(FEROLUX_SOURCE_DIR "/tests/windows/test-ca.sh"), m_ca.path() });
    if (!ca.waitForFinished(limit) || ca.exitCode() != 0) {
        qWarning().noquote() << ca.readAll();
        return false;
    }
    const QByteArray signingPassword = readFile(m_ca.filePath(QStringLiteral("password"))).trimmed();
    m_timestamps = std::make_unique<ChildProcess>();
    m_timestamps->start(
        QStringLiteral("python3"), { QStringLiteral(FEROLUX_SOURCE_DIR "/tests/windows/tsa.py"), m_ca.path() });
    if (!m_timestamps->waitForReadyRead(limit)) {
        qWarning() << "the time-stamp server did not start";
        return false;
    }
    const QString timestampUrl
        = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(m_timestamps->readLine().trimmed());
    QProcess package;
    package.setProcessChannelMode(QProcess::MergedChannels);
    // The password from the environment, as a vendor's build machine may hold it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FEROLUX_SIGN_PASSWORD"), QString::fromUtf8(signingPassword));
    package.setProcessEnvironment(env);
    // Under the usual mask, which would leave new files readable by everyone, unless the packaging sees to it.
    const mode_t mask = ::umask(022);
    package.start(QStringLiteral("bash"),
        { QStringLiteral(FEROLUX_SOURCE_DIR "/tools/release/package.sh"), buildDir + QStringLiteral("/Ferolux.exe"),
            QStringLiteral(FEROLUX_VERSION), QStringLiteral("4.2.0.0"), toolchainDir,
            QStringLiteral(FEROLUX_SOURCE_DIR), out, vendorFile,
            QStringLiteral("FEROLUX_SIGN_PKCS12=") + m_ca.filePath(QStringLiteral("codesign.p12")),
            QStringLiteral("FEROLUX_SIGN_TIMESTAMP_URL=") + timestampUrl });
    const bool built = package.waitForFinished(300000) && package.exitStatus() == QProcess::NormalExit
        && package.exitCode() == 0 && QFile::exists(setup);
    ::umask(mask);
    const QByteArray output = package.readAll();
    if (!built)
        qWarning().noquote() << QByteArray(output).replace(c.databasePassword.toUtf8(), "<password>");
    // What a vendor's build leaves behind holds the password, and is the vendor's alone.
    for (const QString& file : QStringList { setup, out + QStringLiteral("/Ferolux-" FEROLUX_VERSION ".zip") }) {
        if (QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther)) {
            qWarning().noquote() << file << "may be read by others";
            return false;
        }
    }
    if (output.contains(c.databasePassword.toUtf8()) || QFile::exists(out + QStringLiteral("/vendor.ini"))) {
        qWarning() << "the vendor's file was shown or left behind";
        return false;
    }
    if (output.contains(signingPassword)) {
        qWarning() << "the signing password was shown";
        return false;
    }
    for (const char* signedFile : { "Ferolux.exe", "Uninstall.exe" }) {
        if (!output.contains(QByteArray("signing: signed and verified ") + signedFile)) {
            qWarning().noquote() << signedFile << "was not signed:" << output;
            return false;
        }
    }
    // The zip carries it beside the program, for the first start to take over.
    QProcess list;
    list.start(QStringLiteral("7za"),
        { QStringLiteral("l"), QStringLiteral("-slt"), out + QStringLiteral("/Ferolux-" FEROLUX_VERSION ".zip"),
            QStringLiteral("Ferolux-" FEROLUX_VERSION "/ferolux.ini") });
    if (!list.waitForFinished(limit) || !list.readAll().contains("Path = Ferolux-" FEROLUX_VERSION "/ferolux.ini")) {
        qWarning() << "the zip holds no ferolux.ini";
        return false;
    }
    return built;
}

bool TestWine::verifies(const QString& file)
{
    QProcess verify;
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.start(QStringLiteral("osslsigncode"),
        { QStringLiteral("verify"), QStringLiteral("-CAfile"), m_ca.filePath(QStringLiteral("ca.pem")),
            QStringLiteral("-TSA-CAfile"), m_ca.filePath(QStringLiteral("ca.pem")), QStringLiteral("-in"), file });
    const bool done = verify.waitForFinished(limit) && verify.exitStatus() == QProcess::NormalExit;
    const QByteArray output = verify.readAll();
    // The program's name and the vendor's site, as every signature of the release carries them, and the time
    // stamp of the lane's time-stamp server.
    return done && verify.exitCode() == 0 && output.contains("Signature verification: ok")
        && output.contains("Timestamp Server Signature verification: ok")
        && output.contains("Text description: Ferolux") && output.contains("URL description: https://www.example.com")
        && output.contains("Subject: /CN=Example Markets codesign");
}

Run TestWine::wintext(const QStringList& arguments)
{
    QProcess tool;
    tool.setProcessEnvironment(onDisplay());
    tool.start(QStringLiteral("wine"),
        QStringList { zPath(buildDir + QStringLiteral("/wine-tests/wintext.exe")) } + arguments);
    Run run;
    if (!tool.waitForFinished(limit)) {
        tool.kill();
        tool.waitForFinished(limit);
        return run;
    }
    run.output = tool.readAllStandardOutput();
    run.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    return run;
}

void TestWine::cleanupTestCase()
{
    if (m_timestamps) {
        m_timestamps->kill();
        m_timestamps->waitForFinished(limit);
    }
    if (m_prefix)
        endWine();
}

void TestWine::installLaysOutProgramAndDataRoot()
{
    const QString program = installDir();
    for (const char* file : { "Ferolux.exe", "Qt5Core.dll", "Qt5Gui.dll", "Qt5Widgets.dll", "Qt5Network.dll",
             "Qt5Sql.dll", "libgcc_s_seh-1.dll", "libstdc++-6.dll", "libwinpthread-1.dll", "libssl-3-x64.dll",
             "libcrypto-3-x64.dll", "libmariadb.dll", "7za.exe", "platforms/qwindows.dll",
             "styles/qwindowsvistastyle.dll", "imageformats/qjpeg.dll", "sqldrivers/qsqlmysql.dll", "Uninstall.exe" })
        QVERIFY2(QFile::exists(program + QLatin1Char('/') + QLatin1String(file)), file);

    // The data root gets the installed files, the same bytes as the repository's, and the template.
    const QString source = QStringLiteral(FEROLUX_SOURCE_DIR "/resources/installed");
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString from = it.next();
        QCOMPARE(readFile(dataRoot() + from.mid(source.size())), readFile(from));
        ++files;
    }
    QCOMPARE(files, 6);
    // The vendor's ferolux.ini, with Notepad's line ends, for the user alone; it never comes with the program.
    const QString ini = dataRoot() + QStringLiteral("/ferolux.ini");
    QCOMPARE(readFile(ini), m_vendorIni.toUtf8().replace("\n", "\r\n"));
    QCOMPARE(QFileInfo(ini).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
    QVERIFY(!QFile::exists(program + QStringLiteral("/ferolux.ini")));
    QVERIFY(QFile::exists(program + QStringLiteral("/ferolux.ini.template")));

    const QString startMenu
        = cPath(QStringLiteral("users/%1/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Ferolux/").arg(m_user));
    QVERIFY2(QFile::exists(startMenu + QStringLiteral("Ferolux.lnk")), qPrintable(startMenu));
    // The log folder's entry opens the folder, which is there from the start.
    const QByteArray logLink = readFile(startMenu + QStringLiteral("Ferolux log folder.lnk"));
    const QString logFolder = QStringLiteral("C:\\Ferolux\\logs");
    QVERIFY2(logLink.contains(logFolder.toLatin1())
            || logLink.contains(QByteArray(reinterpret_cast<const char*>(logFolder.utf16()), logFolder.size() * 2)),
        logLink.constData());
    QVERIFY(QFileInfo(dataRoot() + QStringLiteral("/logs")).isDir());
    const QByteArray version = registryValue(QStringLiteral("DisplayVersion"), uninstallKey);
    QVERIFY2(version.contains("REG_SZ    " FEROLUX_VERSION), version.constData());
}

void TestWine::releaseIsSigned()
{
    // The installer, and the program and uninstaller it installed, carry signatures that verify.
    const QString setup = m_release.filePath(QStringLiteral("out/") + setupName);
    const QString program = installDir() + QStringLiteral("/Ferolux.exe");
    for (const QString& file : QStringList { setup, program, installDir() + QStringLiteral("/Uninstall.exe") })
        QVERIFY2(verifies(file), qPrintable(file));

    // One byte changed after signing, and the signature no longer holds.
    const QString changed = m_release.filePath(QStringLiteral("changed.exe"));
    QByteArray bytes = readFile(program);
    bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 0x01);
    QVERIFY(writeFile(changed, bytes));
    QVERIFY(!verifies(changed));

    // The self-update archive carries the same signed program, beside the script that moves it into place.
    QProcess unzip;
    unzip.start(QStringLiteral("7za"),
        { QStringLiteral("x"),
            m_release.filePath(
                QStringLiteral("out/update") + QStringLiteral(FEROLUX_VERSION).remove(QLatin1Char('.')) + ".zip"),
            QStringLiteral("-o") + m_release.filePath(QStringLiteral("update")), QStringLiteral("-y") });
    QVERIFY(unzip.waitForFinished(limit) && unzip.exitCode() == 0);
    const QString updated = m_release.filePath(QStringLiteral("update/update/Ferolux.exe"));
    QVERIFY(verifies(updated));
    QCOMPARE(readFile(updated), readFile(program));
    QVERIFY(QFile::exists(m_release.filePath(QStringLiteral("update/FeroluxUpdator.bat"))));
    QVERIFY(!QFile::exists(m_release.filePath(QStringLiteral("update/update/ferolux.ini"))));
    // The release step's file list is that of the archive, file for file, as the program checks it.
    QList<UpdateSignature::FileEntry> files;
    QVERIFY(
        UpdateSignature::parseFileList(readFile(m_release.filePath(QStringLiteral("out/update")
                                           + QStringLiteral(FEROLUX_VERSION).remove(QLatin1Char('.')) + ".zip.files")),
            files));
    const UpdateFiles::Check check = UpdateFiles::check(m_release.filePath(QStringLiteral("update")), files);
    QVERIFY2(check.ok, qPrintable(check.why));
}

void TestWine::updateScriptPutsProgramInPlace_data()
{
    QTest::addColumn<bool>("newStarts"); // false: the new program ends at once, and never shows its window
    QTest::addColumn<QString>("startSeconds"); // what the new version has to show its main window
    QTest::newRow("the new version shows its main window") << true << "600";
    QTest::newRow("the new version ends at once") << false << "10";
}

void TestWine::updateScriptPutsProgramInPlace()
{
    QFETCH(bool, newStarts);
    QFETCH(QString, startSeconds);
    endWine(); // the registry reads before ran without a display, and their wineserver would fail X windows
    // An older program folder, and the release's update archive unpacked into its staging folder, as the program
    // leaves them before it starts the script. The version that starts finds an empty data root of its own, and
    // says so in its Configuration box.
    const QString folder = cPath(QStringLiteral("UpdateTest"));
    const QString root = cPath(QStringLiteral("UpdateRoot"));
    QDir(folder).removeRecursively();
    QDir(root).removeRecursively();
    QVERIFY(QDir().mkpath(root));
    const QString staging = folder + QStringLiteral("/FeroluxUpdate.staging");
    QProcess unzip;
    unzip.start(QStringLiteral("7za"),
        { QStringLiteral("x"),
            m_release.filePath(
                QStringLiteral("out/update") + QStringLiteral(FEROLUX_VERSION).remove(QLatin1Char('.')) + ".zip"),
            QStringLiteral("-o") + staging, QStringLiteral("-y") });
    QVERIFY(unzip.waitForFinished(limit) && unzip.exitCode() == 0);
    const QByteArray signedProgram = readFile(installDir() + QStringLiteral("/Ferolux.exe"));
    QMap<QString, QByteArray> before; // the old version's files
    if (newStarts) {
        before.insert(QStringLiteral("Ferolux.exe"), "the version before");
        before.insert(QStringLiteral("platforms/qwindows.dll"), "the version before's plugin");
    } else {
        // The old version is the whole installed program, which shows its Configuration box when it is back;
        // the new one is a Windows program that ends at once.
        QProcess cp;
        cp.start(QStringLiteral("cp"), { QStringLiteral("-r"), installDir() + QStringLiteral("/."), folder });
        QVERIFY(cp.waitForFinished(limit) && cp.exitCode() == 0);
        QVERIFY(QFile::remove(staging + QStringLiteral("/update/Ferolux.exe")));
        QVERIFY(QFile::copy(
            cPath(QStringLiteral("windows/system32/hostname.exe")), staging + QStringLiteral("/update/Ferolux.exe")));
    }
    for (auto it = before.begin(); it != before.end(); ++it) {
        QVERIFY(QDir().mkpath(QFileInfo(folder + QLatin1Char('/') + it.key()).path()));
        QVERIFY(writeFile(folder + QLatin1Char('/') + it.key(), it.value()));
    }
    QVERIFY(writeFile(folder + QStringLiteral("/FeroluxUpdate.zip"), "the archive"));
    QStringList oldTree;
    for (const QString& path : treeOf(folder))
        if (!path.startsWith(QLatin1String("FeroluxUpdate.")))
            oldTree.append(path);
    QMap<QString, QByteArray> oldFiles;
    for (const QString& path : oldTree)
        if (QFileInfo(folder + QLatin1Char('/') + path).isFile())
            oldFiles.insert(path, readFile(folder + QLatin1Char('/') + path));

    // Run as the program runs it, with the program's arguments; it returns at once and leaves the work to a
    // detached run of itself.
    QProcessEnvironment env = onDisplay();
    env.insert(QStringLiteral("FEROLUX_ROOT"), QStringLiteral("C:\\UpdateRoot"));
    QProcess script;
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.setWorkingDirectory(folder);
    script.start(QStringLiteral("wine"),
        { QStringLiteral("cmd"), QStringLiteral("/c"),
            QStringLiteral("C:\\UpdateTest\\FeroluxUpdate.staging\\FeroluxUpdator.bat"),
            QStringLiteral("C:\\UpdateTest"), QStringLiteral("C:\\UpdateTest\\FeroluxUpdate.staging"),
            QStringLiteral("Ferolux.exe"), QStringLiteral("4242"), QStringLiteral("4.10"),
            QStringLiteral("C:\\UpdateRoot\\FeroluxStarted.txt"),
            QStringLiteral("C:\\UpdateRoot\\FeroluxUpdateFailed.txt"), startSeconds,
            QStringLiteral("C:\\UpdateTest\\FeroluxUpdate.zip") });
    QVERIFY(script.waitForFinished(limit));
    QVERIFY2(script.exitCode() == 0, script.readAll().constData());

    // The version that runs shows its Configuration box.
    QString titles;
    QVERIFY2(waitUntil(
                 [&] {
                     titles = windowText({ QStringLiteral("titles") });
                     return titles.split(QLatin1Char('\n')).contains(QStringLiteral("Configuration"));
                 },
                 startTimeout),
        qPrintable(QStringLiteral("no version started; windows: ") + titles + QStringLiteral("; folder: ")
            + treeOf(folder).join(QLatin1Char(' '))));
    // The new one marks its good start once its main window is shown: here the test does, for the new
    // version that cannot get that far without a configuration.
    if (newStarts)
        QVERIFY(writeFile(root + QStringLiteral("/FeroluxStarted.txt"), "4.10\r\n"));
    QVERIFY2(waitUntil(
                 [&] {
                     return !QFileInfo::exists(staging)
                         && !QFileInfo::exists(folder + QStringLiteral("/FeroluxUpdate.old"))
                         && !QFileInfo::exists(folder + QStringLiteral("/FeroluxUpdate.zip"));
                 },
                 limit),
        qPrintable(treeOf(folder).join(QLatin1Char(' '))));
    QVERIFY(windowTextSucceeds({ QStringLiteral("close"), QStringLiteral("Configuration") }));
    endWine();
    if (newStarts) {
        // The release's files, the signed program among them; the old plugin went with its folder.
        QCOMPARE(readFile(folder + QStringLiteral("/Ferolux.exe")), signedProgram);
        QVERIFY(QFile::exists(folder + QStringLiteral("/sqldrivers/qsqlmysql.dll")));
        QVERIFY(readFile(folder + QStringLiteral("/platforms/qwindows.dll")) != "the version before's plugin");
        QVERIFY(!QFile::exists(root + QStringLiteral("/FeroluxUpdateFailed.txt")));
    } else {
        // Byte for byte the old version, and the note names the version that did not start.
        QCOMPARE(treeOf(folder), oldTree);
        for (auto it = oldFiles.begin(); it != oldFiles.end(); ++it)
            QVERIFY2(readFile(folder + QLatin1Char('/') + it.key()) == it.value(), qPrintable(it.key()));
        QCOMPARE(readFile(root + QStringLiteral("/FeroluxUpdateFailed.txt")).trimmed(), QByteArray("4.10"));
    }
    QDir(folder).removeRecursively();
    QDir(root).removeRecursively();
}

void TestWine::installAgainOverwritesNoUserFile()
{
    const QString ini = dataRoot() + QStringLiteral("/ferolux.ini");
    const QString format = dataRoot() + QStringLiteral("/dataFormatRT.dll");
    const QByteArray oldFormat = readFile(format);
    QVERIFY(writeFile(ini, "[database]\nhost = mine\n"));
    QVERIFY(writeFile(format, "edited by the user\n"));
    QVERIFY(QFile::remove(dataRoot() + QStringLiteral("/dbfiles/broker.watch")));

    const Run install = wine({ zPath(buildDir + QStringLiteral("/release/") + setupName), QStringLiteral("/S") });
    QVERIFY2(install.exitCode == 0, install.output.constData());
    endWine();
    QCOMPARE(readFile(ini), QByteArray("[database]\nhost = mine\n"));
    QCOMPARE(readFile(format), QByteArray("edited by the user\n"));
    QVERIFY(QFile::exists(dataRoot() + QStringLiteral("/dbfiles/broker.watch"))); // a missing one comes back
    QVERIFY(writeFile(format, oldFormat));
}

void TestWine::automationBridge()
{
    const QString tests = buildDir + QStringLiteral("/wine-tests");
    QFile::remove(tests + QStringLiteral("/brokerserver.journal"));
    const Run registered
        = wine({ QStringLiteral("regsvr32"), QStringLiteral("/s"), QStringLiteral("brokerserver.dll") }, 60000, tests);
    QCOMPARE(registered.exitCode, 0);

    const Run withServer = windowsTest(QStringLiteral("tst_combroker"),
        { QStringLiteral("callsReachTheServer"), QStringLiteral("quitEndsBrokerByImageName") });
    QVERIFY2(withServer.exitCode == 0 && withServer.output.contains("Totals: 4 passed, 0 failed"),
        withServer.output.constData());

    QCOMPARE(wine({ QStringLiteral("regsvr32"), QStringLiteral("/s"), QStringLiteral("/u"),
                      QStringLiteral("brokerserver.dll") },
                 60000, tests)
                 .exitCode,
        0);
    const Run withoutServer
        = windowsTest(QStringLiteral("tst_combroker"), { QStringLiteral("callsDoNothingWithoutServer") });
    QVERIFY2(withoutServer.exitCode == 0 && withoutServer.output.contains("Totals: 3 passed, 0 failed"),
        withoutServer.output.constData());
}

void TestWine::windowsUnitTests_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : { "tst_winconfig", "tst_installedfiles", "tst_firststart", "tst_singleinstancecount",
             "tst_liveurl", "tst_quotelines", "tst_watchlistfile" })
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestWine::windowsUnitTests()
{
    QFETCH(QString, name);
    const Run run = windowsTest(name);
    const bool passed = QRegularExpression(QStringLiteral("\\nTotals: [1-9][0-9]* passed, 0 failed"))
                            .match(QString::fromUtf8(run.output))
                            .hasMatch();
    QVERIFY2(run.exitCode == 0 && passed, run.output.constData());
}

void TestWine::installedProgramStreamsAndStoresOnClose()
{
    // The installed ferolux.ini is the vendor's, as it stands: the trader only installs and starts.
    const QString userId = m_userId;

    // The stand-in for AmiBroker, registered in this prefix; it journals beside itself.
    const QString server = cPath(QStringLiteral("brokertest"));
    QVERIFY(QDir().mkpath(server));
    QFile::remove(server + QStringLiteral("/brokerserver.dll"));
    QVERIFY(QFile::copy(
        buildDir + QStringLiteral("/wine-tests/brokerserver.dll"), server + QStringLiteral("/brokerserver.dll")));
    QCOMPARE(
        wine({ QStringLiteral("regsvr32"), QStringLiteral("/s"), QStringLiteral("C:\\brokertest\\brokerserver.dll") })
            .exitCode,
        0);
    const QString journal = server + QStringLiteral("/brokerserver.journal");
    QFile::remove(journal);

    // A known user with a watch list of two symbols, and no backfill at start.
    QVERIFY(setRegistryValue(QStringLiteral("value"), QStringLiteral("REG_SZ"), userId));
    QVERIFY(setRegistryValue(
        QStringLiteral("selectedSymbolsList"), QStringLiteral("REG_MULTI_SZ"), QStringLiteral("NIFTY-I\\0CRUDEOIL-I")));
    QVERIFY(setRegistryValue(
        QStringLiteral("corrExchList"), QStringLiteral("REG_MULTI_SZ"), QStringLiteral("FUTURE\\0MCX")));
    QVERIFY(setRegistryValue(QStringLiteral("disableAutoBackfill5"), QStringLiteral("REG_SZ"), QStringLiteral("true")));
    // As a self-update leaves it: the installer's entry names the version it installed.
    QVERIFY(setUninstallValue(QStringLiteral("DisplayVersion"), QStringLiteral("4.01")));
    const QByteArray publisher = registryValue(QStringLiteral("Publisher"), uninstallKey);
    QVERIFY(publisher.contains("Ferolux Company"));
    endWine();

    RealProgram program(m_display->display());
    // Started as the Start-menu entry starts it: in the program's folder.
    QVERIFY(program.start(installDir(), onDisplay(),
        { QStringLiteral("C:\\users\\%1\\AppData\\Local\\Programs\\Ferolux\\Ferolux.exe").arg(m_user) }));

    const QString window = program.waitForWindow(mainWindowTitle, startTimeout);
    QVERIFY2(!window.isEmpty(), program.describe().constData());
    // The running version is in the entry now, and nothing else of it has changed.
    const QByteArray version = registryValue(QStringLiteral("DisplayVersion"), uninstallKey);
    QVERIFY2(version.contains("REG_SZ    " FEROLUX_VERSION), version.constData());
    QCOMPARE(registryValue(QStringLiteral("Publisher"), uninstallKey), publisher);

    // Live quotes reach the test server through Import, with the installed import definition.
    const QString importCall = QStringLiteral("Import(0,C:\\Ferolux\\rtimport.txt,C:\\Ferolux\\dataFormatRT.dll)");
    QVERIFY2(waitUntil([&] { return QString::fromUtf8(readFile(journal)).contains(importCall); }, limit),
        readFile(journal).constData());
    const QStringList calls = QString::fromUtf8(readFile(journal)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(calls.value(0), QStringLiteral("LoadDatabase(C:\\Ferolux\\Amibroker\\FLX1000)"));
    QCOMPARE(calls.value(calls.indexOf(importCall) + 1), QStringLiteral("RefreshAll()"));
    const QByteArray imported = readFile(dataRoot() + QStringLiteral("/rtimport.txt"));
    QVERIFY2(imported.contains(",NIFTY-I,") && imported.contains(",CRUDEOIL-I,"), imported.constData());
    // The quote table shows the prices: a cell's first price colours it as a rise (light blue), a fall pink.
    const QRect table(222, 160, 509, 265);
    QVERIFY2(waitUntil(
                 [&] {
                     return pixelsOf(windowPicture(m_display->display(), window), table,
                                { qRgb(173, 216, 230), qRgb(255, 192, 203) })
                         > 1000;
                 },
                 limit),
        "the quote table shows no price cells");
    for (const char* name : { "broker.master", "broker.watch", "broker.workspace" })
        QVERIFY2(QFile::exists(dataRoot() + QStringLiteral("/Amibroker/FLX1000/") + QLatin1String(name)), name);

    // The watch list and the segment flags are in the registry while the program runs (the start's Add Symbol
    // stored them, as every edit does), and a close stores them again: the list, taken away meanwhile, is back.
    QVERIFY2(registryValue(QStringLiteral("selectedSymbolsList")).contains("NIFTY-I\\0CRUDEOIL-I"),
        registryValue(QStringLiteral("selectedSymbolsList")).constData());
    QVERIFY(!registryValue(QStringLiteral("checkbox0")).isEmpty());
    QCOMPARE(wine({ QStringLiteral("reg"), QStringLiteral("delete"), settingsKey, QStringLiteral("/v"),
                      QStringLiteral("selectedSymbolsList"), QStringLiteral("/f") })
                 .exitCode,
        0);
    QVERIFY(program.closeWindow(window));
    QVERIFY2(program.waitForExit(limit), program.describe().constData());
    QVERIFY(waitUntil([&] { return readFile(journal).contains("SaveDatabase()"); }, limit));
    // The event log is in the data root's logs folder and names the Windows paths the program used.
    const QByteArray log = readFile(dataRoot() + QStringLiteral("/logs/ferolux.log"));
    QVERIFY2(log.contains("data root C:\\Ferolux") && log.contains(" close "), log.constData());
    const QByteArray symbols = registryValue(QStringLiteral("selectedSymbolsList"));
    QVERIFY2(symbols.contains("REG_MULTI_SZ    NIFTY-I\\0CRUDEOIL-I"), symbols.constData());
    QVERIFY(!registryValue(QStringLiteral("checkbox0")).isEmpty());
    endWine();
}

void TestWine::missingClientLibraryIsNamed()
{
    endWine(); // the unit tests ran without a display, and a wineserver of theirs would fail X windows
    // A copy of the program that lacks libmariadb.dll, as one put together by hand often does: the MySQL driver
    // cannot load, and the user is told so instead of being sent to the network.
    const QString copy = cPath(QStringLiteral("FeroluxCopy"));
    QDir(copy).removeRecursively();
    QProcess cp;
    cp.start(QStringLiteral("cp"), { QStringLiteral("-r"), installDir(), copy });
    QVERIFY(cp.waitForFinished(limit) && cp.exitCode() == 0);
    QVERIFY(QFile::remove(copy + QStringLiteral("/libmariadb.dll")));
    QVERIFY(writeFile(dataRoot() + QStringLiteral("/ferolux.ini"),
        "[database]\r\nhost = 127.0.0.1\r\nport = 9\r\nname = accounts\r\nuser = reader\r\npassword = s3cr3t\r\n"
        "[services]\r\nprobeHost = 127.0.0.1\r\nbackfillFileServer = 127.0.0.1:9\r\nvendorSite = www.example.com\r\n"));

    RealProgram program(m_display->display());
    QVERIFY(program.start(copy, onDisplay(), { QStringLiteral("C:\\FeroluxCopy\\Ferolux.exe") }));
    const QString box = program.waitForWindow(QStringLiteral("^Database Driver$"), startTimeout);
    QVERIFY2(!box.isEmpty(), program.describe().constData());
    QVERIFY(program.windows(QStringLiteral("^Unable to connect$")).isEmpty());
    QVERIFY(program.answerBox(QStringLiteral("^Database Driver$"), limit));
    QVERIFY2(program.waitForExit(limit), program.describe().constData());
    endWine();
}

void TestWine::signedUpdateInstalls_data()
{
    QTest::addColumn<QString>("breakage"); // what is wrong with the update; empty: nothing
    QTest::addColumn<QString>("told"); // what the box says after "The update to 4.10 "
    QTest::addColumn<QString>("logged"); // the log's reason for not installing it
    const QString notPublisher = QStringLiteral("was refused: it is not the publisher's release.");
    const QString refused = QStringLiteral("signature refused: the statement does not sign this archive as 4.10");
    // First the refusals, which leave the program folder as it was for the update that follows.
    QTest::newRow("signed with another key") << "another key" << notPublisher << refused;
    QTest::newRow("a byte of the program changed after the statement") << "program changed" << notPublisher << refused;
    QTest::newRow("the archive cut after the statement") << "cut" << notPublisher << refused;
    QTest::newRow("the update script replaced after the statement") << "script replaced" << notPublisher << refused;
    QTest::newRow("a program folder that cannot be written")
        << "unwritable"
        << "cannot be installed: the program folder cannot be written ("
        << "the working folder cannot be written: ";
    QTest::newRow("no archive at the address (404)")
        << "missing"
        << "could not be downloaded: the connection to the update server failed."
        << "the archive did not come: ";
    // The release's own update archive, cut and then signed as it is: 7-Zip unpacks part of it and fails.
    QTest::newRow("the release cut and signed as it is") << "cut and signed"
                                                         << "was refused: its files are damaged or incomplete."
                                                         << "7-Zip ended with status 2";
    // Signed and listed as it is, but the new program's Authenticode signature does not hold, while the running
    // program's does.
    QTest::newRow("a new program whose Authenticode signature does not verify")
        << "authenticode" << notPublisher << "the Authenticode signature of the new Ferolux.exe does not verify";
    QTest::newRow("signed by the publisher: installed") << QString() << QString() << QString();
}

void TestWine::signedUpdateInstalls()
{
    QFETCH(QString, breakage);
    QFETCH(QString, told);
    QFETCH(QString, logged);
    // The vendor's signed release is the one installed, so that a new program must carry a signature that
    // verifies too (an earlier test installed the unsigned build's installer over it).
    const QString installedProgram = installDir() + QStringLiteral("/Ferolux.exe");
    if (!verifies(installedProgram)) {
        const Run install
            = wine({ zPath(m_release.filePath(QStringLiteral("out/") + setupName)), QStringLiteral("/S") });
        QVERIFY2(install.exitCode == 0, install.output.constData());
        QVERIFY(verifies(installedProgram));
        endWine(); // a session without the display would fail the program's windows
    }
    // The publisher's release: the update script beside the new program folder, with the signed program. Its
    // script only notes that it ran.
    const QString programEntry = QStringLiteral("update/Ferolux.exe");
    QMap<QString, QByteArray> files { { QStringLiteral("FeroluxUpdator.bat"),
                                          "@echo off\r\necho installed> update-ran.txt\r\n" },
        { programEntry, readFile(installedProgram) } };
    QTemporaryDir release;
    if (breakage == "authenticode") {
        // One byte of the DOS stub's message, before the PE header: the program still loads, but its
        // Authenticode digest is another one.
        QByteArray& program = files[programEntry];
        QVERIFY(program.startsWith("MZ") && qFromLittleEndian<quint32>(program.constData() + 0x3c) > 0x50);
        program[0x50] = char(program.at(0x50) ^ 0x20);
        QVERIFY(writeFile(release.filePath(QStringLiteral("stub.exe")), program));
        QVERIFY(!verifies(release.filePath(QStringLiteral("stub.exe"))));
    }
    const QByteArray archive = zipOf(files);
    QVERIFY(!archive.isEmpty());
    // Signed as release-signer signs a release: a statement of the archive's name, version, digest and files.
    const TestSigner signer;
    QVERIFY(signer.isValid());
    QByteArray statement
        = signer.signatureFile(archive, QStringLiteral("update410.zip"), QStringLiteral("4.10"), files);
    // What the server holds as the archive, after the statement was made.
    QByteArray served = archive;
    QMap<QString, QByteArray> changed = files;
    if (breakage == "program changed") {
        QByteArray& program = changed[programEntry];
        program[program.size() / 2] = char(program.at(program.size() / 2) ^ 0x01);
        served = zipOf(changed);
    }
    if (breakage == "script replaced") {
        changed[QStringLiteral("FeroluxUpdator.bat")] = "@echo off\r\necho replaced> update-ran.txt\r\n";
        served = zipOf(changed);
    }
    if (breakage == "cut")
        served = archive.left(archive.size() * 2 / 3);
    if (breakage == "cut and signed") {
        const QString name = QStringLiteral("out/update") + QStringLiteral(FEROLUX_VERSION).remove(QLatin1Char('.'))
            + QStringLiteral(".zip");
        QList<UpdateSignature::FileEntry> listed;
        QVERIFY(UpdateSignature::parseFileList(readFile(m_release.filePath(name + QStringLiteral(".files"))), listed));
        const QByteArray whole = readFile(m_release.filePath(name));
        served = whole.left(whole.size() * 2 / 3);
        statement = signer.signatureFile(served, QStringLiteral("update410.zip"), QStringLiteral("4.10"), listed);
    }
    QVERIFY(!served.isEmpty());
    QVERIFY(writeFile(release.filePath(QStringLiteral("update410.zip")), served));
    QVERIFY(writeFile(release.filePath(QStringLiteral("update410.zip.sig")), statement));
    const QByteArray rawPublicKey = breakage == "another key" ? TestSigner().publicKey() : signer.publicKey();

    TestDatabase db;
    QVERIFY2(db.isReady(), qPrintable(db.error()));
    const QString userId = newIdentifier();
    VendorSim sim({ QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--probe-port"), QStringLiteral("0"),
        QStringLiteral("--verbose"), QStringLiteral("--uid"), userId, QStringLiteral("--update-dir"), release.path(),
        QStringLiteral("--around-the-clock") });
    QVERIFY(sim.isReady());
    const QString archiveName
        = breakage == "missing" ? QStringLiteral("missing410.zip") : QStringLiteral("update410.zip");
    QVERIFY(db.addAccount(userId, QStringLiteral("KEY"), sim.hostPort() + QStringLiteral("/rt/get"),
                sim.hostPort() + QStringLiteral("/rt/post"), sim.hostPort() + QStringLiteral("/backfill"))
        && db.setUpdate(
            QStringLiteral("4.10"), QStringLiteral("http://%1/update/%2").arg(sim.hostPort(), archiveName)));
    const FeroluxConfig c = db.config();
    QVERIFY(writeFile(dataRoot() + QStringLiteral("/ferolux.ini"),
        QStringLiteral("[database]\r\nhost = %1\r\nport = %2\r\nname = %3\r\nuser = %4\r\npassword = %5\r\n"
                       "[services]\r\nprobeHost = 127.0.0.1\r\nprobePort = %6\r\nbackfillFileServer = %7\r\n"
                       "vendorSite = www.example.com\r\n[update]\r\npublicKey = %8\r\n")
            .arg(c.databaseHost)
            .arg(c.databasePort)
            .arg(c.databaseName, c.databaseUser, c.databasePassword)
            .arg(sim.probePort())
            .arg(sim.hostPort(), QString::fromLatin1(rawPublicKey.toBase64()))
            .toUtf8()));
    // With the display: the Wine session that this starts serves the program's windows.
    QCOMPARE(
        wine({ QStringLiteral("reg"), QStringLiteral("add"), settingsKey, QStringLiteral("/v"), QStringLiteral("value"),
                 QStringLiteral("/t"), QStringLiteral("REG_SZ"), QStringLiteral("/d"), userId, QStringLiteral("/f") },
            limit, QString(), onDisplay())
            .exitCode,
        0);
    const QString marker = installDir() + QStringLiteral("/update-ran.txt");
    QFile::remove(marker);

    const QString logFile = dataRoot() + QStringLiteral("/logs/ferolux.log");
    const qint64 logStart = QFileInfo(logFile).size();
    const QMap<QString, QByteArray> before = digestsOf(installDir());
    const QStringList startArguments {
        QStringLiteral("C:\\users\\%1\\AppData\\Local\\Programs\\Ferolux\\Ferolux.exe").arg(m_user)
    };
    const QString aside = installDir() + QStringLiteral(".aside");
    const auto putBack = qScopeGuard([&] {
        if (QFileInfo::exists(aside))
            QDir().rename(aside, installDir());
    });
    RealProgram program(m_display->display());
    QVERIFY(program.start(installDir(), onDisplay(), startArguments));
    if (breakage == "unwritable") {
        // The program folder goes aside while the trader reads the notice: nothing can be written there, whoever
        // the program runs as. It is back before the box that says why, for the rest of the run.
        QVERIFY2(!program.waitForWindow(QStringLiteral("^New Update$"), startTimeout).isEmpty(),
            program.describe().constData());
        QVERIFY(QDir().rename(installDir(), aside));
    }
    QVERIFY2(program.answerBox(QStringLiteral("^New Update$"), startTimeout), program.describe().constData());
    if (breakage.isEmpty()) {
        // Verified, unpacked by the packaged 7za.exe into the staging folder, checked (the new program's
        // Authenticode signature too), and the script run from there.
        QVERIFY2(program.waitForExit(limit), program.describe().constData());
        QVERIFY2(waitUntil([&] { return QFile::exists(marker); }, limit), program.describe().constData());
        QCOMPARE(readFile(marker).trimmed(), QByteArray("installed"));
        QVERIFY(QFile::exists(installDir() + QStringLiteral("/FeroluxUpdate.staging/FeroluxUpdator.bat")));
        endWine();
        return;
    }
    if (breakage == "unwritable") {
        QVERIFY2(!program.waitForWindow(QStringLiteral("^Update Not Installed$"), limit).isEmpty(),
            program.describe().constData());
        QVERIFY(QDir().rename(aside, installDir()));
    }
    // The box names the reason, and this version goes on: its main window and its live feed.
    QVERIFY2(program.answerBox(QStringLiteral("^Update Not Installed$"), limit), program.describe().constData());
    const QString window = program.waitForWindow(mainWindowTitle, startTimeout);
    QVERIFY2(!window.isEmpty(), program.describe().constData());
    QVERIFY2(waitUntil([&] { return !sim.requestLog().filter(QStringLiteral("/rt/")).isEmpty(); }, limit),
        program.describe().constData());
    const QStringList log
        = QString::fromUtf8(readFile(logFile).mid(logStart)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString logText = log.join(QLatin1Char('\n'));
    QVERIFY2(
        !log.filter(QStringLiteral("version 4.10 not installed after")).filter(logged).isEmpty(), qPrintable(logText));
    QVERIFY2(
        !log.filter(QStringLiteral("the user is told: The update to 4.10 ") + told).isEmpty(), qPrintable(logText));
    QVERIFY2(!log.filter(QStringLiteral("Ferolux " FEROLUX_VERSION " goes on. The update is offered again at the next "
                                        "start."))
                  .isEmpty(),
        qPrintable(logText));
    QVERIFY(registryValue(QStringLiteral("DisplayVersion"), uninstallKey).contains("REG_SZ    " FEROLUX_VERSION));
    // Ended, as a shutdown ends it (the close is the test of another case), and started again: the next start
    // offers the update again. The test ends that one at the notice.
    program.kill();
    QVERIFY(!program.isRunning());
    RealProgram again(m_display->display());
    QVERIFY(again.start(installDir(), onDisplay(), startArguments));
    QVERIFY2(
        !again.waitForWindow(QStringLiteral("^New Update$"), startTimeout).isEmpty(), again.describe().constData());
    again.kill();
    // Byte for byte the installed release, and nothing of the update beside it.
    QVERIFY(!QFile::exists(marker));
    const QMap<QString, QByteArray> after = digestsOf(installDir());
    QCOMPARE(after.keys(), before.keys());
    for (auto it = before.begin(); it != before.end(); ++it)
        QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
}

void TestWine::uninstallAfterUpdateRemovesProgramFolder()
{
    // The update of the test before has left its archive, its script and what it unpacked in the program folder.
    const QString program = installDir();
    for (const char* file : { "FeroluxUpdate.zip", "FeroluxUpdate.staging/FeroluxUpdator.bat", "update-ran.txt" })
        QVERIFY2(QFile::exists(program + QLatin1Char('/') + QLatin1String(file)), file);
    QVERIFY(!registryValue(QStringLiteral("value")).isEmpty());

    const Run uninstall = wine({ zPath(program + QStringLiteral("/Uninstall.exe")), QStringLiteral("/S") });
    QCOMPARE(uninstall.exitCode, 0);
    // The uninstaller runs on from a copy of itself; wineserver -w waits for it.
    QProcess server;
    server.setProcessEnvironment(wineEnvironment());
    server.start(QStringLiteral("wineserver"), { QStringLiteral("-w") });
    QVERIFY(server.waitForFinished(limit));

    QVERIFY2(!QFileInfo::exists(program),
        qPrintable(QDir(program).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(QLatin1Char(' '))));
    QVERIFY(QFile::exists(dataRoot() + QStringLiteral("/ferolux.ini")));
    QVERIFY(QFile::exists(dataRoot() + QStringLiteral("/dataFormatRT.dll")));
    QVERIFY(!registryValue(QStringLiteral("value")).isEmpty());
    QVERIFY(!QFileInfo::exists(
        cPath(QStringLiteral("users/%1/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Ferolux").arg(m_user))));
    endWine();
}

void TestWine::installerPagesLeadToTemplateNote()
{
    // A trader's own install with the template, shown page by page on the display.
    QVERIFY(QFile::remove(dataRoot() + QStringLiteral("/ferolux.ini")));
    QProcess setup;
    setup.setProcessEnvironment(onDisplay());
    setup.setProcessChannelMode(QProcess::MergedChannels);
    setup.start(QStringLiteral("wine"), { zPath(buildDir + QStringLiteral("/release/") + setupName) });
    auto page = [&](const QString& expected) {
        QString controls;
        waitUntil(
            [&] {
                controls = windowText({ QStringLiteral("list"), setupTitle });
                return controls.contains(expected);
            },
            limit);
        return controls;
    };
    auto press = [&](const QString& button) {
        return windowTextSucceeds({ QStringLiteral("click"), setupTitle, button });
    };

    const QString welcome = page(QStringLiteral("Welcome to the Ferolux " FEROLUX_VERSION " Setup"));
    QVERIFY2(welcome.contains(QStringLiteral("This installs Ferolux " FEROLUX_VERSION ", the market-data feed")),
        qPrintable(welcome));
    QVERIFY2(press(QStringLiteral("&Next >")), qPrintable(welcome));

    const QString folder = page(QStringLiteral("Choose Install Location"));
    const QString target = QStringLiteral("C:\\users\\%1\\AppData\\Local\\Programs\\Ferolux").arg(m_user);
    QVERIFY2(folder.contains(QStringLiteral("Edit\t-\t") + target), qPrintable(folder));
    QVERIFY2(press(QStringLiteral("&Install")), qPrintable(folder));

    const QString progress = page(QStringLiteral("Installation Complete"));
    QVERIFY2(progress.contains(QStringLiteral("Completed")), qPrintable(progress));
    QVERIFY2(press(QStringLiteral("&Next >")), qPrintable(progress));

    const QString finish = page(QStringLiteral("Ferolux " FEROLUX_VERSION " is installed"));
    // Not ticked while the configuration still has to be filled in.
    QVERIFY2(finish.contains(QStringLiteral("Button\t0\tStart Ferolux")), qPrintable(finish));
    QVERIFY2(finish.contains(QStringLiteral("C:\\Ferolux\\ferolux.ini must be filled in")), qPrintable(finish));
    QVERIFY(press(QStringLiteral("Open ferolux.ini in Notepad")));
    QString notepad;
    QVERIFY(waitUntil(
        [&] {
            const QStringList titles = windowText({ QStringLiteral("titles") }).split(QLatin1Char('\n'));
            for (const QString& title : titles)
                if (title.contains(QStringLiteral("ferolux.ini"), Qt::CaseInsensitive))
                    notepad = title;
            return !notepad.isEmpty();
        },
        limit));
    QVERIFY(windowTextSucceeds({ QStringLiteral("close"), notepad }));

    QVERIFY(press(QStringLiteral("&Finish")));
    QVERIFY(setup.waitForFinished(limit));
    QCOMPARE(setup.exitCode(), 0);
    QVERIFY(readFile(dataRoot() + QStringLiteral("/ferolux.ini")).startsWith("; Ferolux configuration"));
    QVERIFY(QFile::exists(installDir() + QStringLiteral("/Ferolux.exe")));
    endWine();
}

void TestWine::portableFirstStartNamesTemplate()
{
    // The zip unpacked on a machine that has never seen Ferolux: no data root at all.
    QVERIFY(QDir(dataRoot()).removeRecursively());
    const QString portable = cPath(QStringLiteral("Portable"));
    QDir(portable).removeRecursively();
    QProcess unzip;
    unzip.start(QStringLiteral("7za"),
        { QStringLiteral("x"), buildDir + QStringLiteral("/release/Ferolux-" FEROLUX_VERSION ".zip"),
            QStringLiteral("-o") + portable, QStringLiteral("-y") });
    QVERIFY(unzip.waitForFinished(limit) && unzip.exitCode() == 0);
    const QString folder = portable + QStringLiteral("/Ferolux-" FEROLUX_VERSION);
    // The folder says, in Notepad's line ends, where the event log is and what it never holds.
    const QByteArray readme = readFile(folder + QStringLiteral("/README.txt"));
    QVERIFY2(readme.contains("C:\\Ferolux\\logs\\ferolux.log") && readme.contains("never holds the database password")
            && readme.contains("\r\n"),
        readme.constData());
    // The installed copy's entry is not this copy's to change.
    QVERIFY(setUninstallValue(QStringLiteral("DisplayVersion"), QStringLiteral("4.01")));
    endWine();

    RealProgram program(m_display->display());
    QVERIFY(program.start(
        folder, onDisplay(), { QStringLiteral("C:\\Portable\\Ferolux-" FEROLUX_VERSION "\\Ferolux.exe") }));
    const QString box = program.waitForWindow(QStringLiteral("^Configuration$"), startTimeout);
    QVERIFY2(!box.isEmpty(), program.describe().constData());
    QVERIFY(QFileInfo(dataRoot()).isDir());
    // The box's text as a user copies it (Ctrl+C in a message box), read from the desktop's clipboard.
    QString text;
    QVERIFY(program.pressKey(box, QStringLiteral("ctrl+c")));
    waitUntil(
        [&] {
            QProcess xclip;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DISPLAY"), m_display->display());
            xclip.setProcessEnvironment(env);
            xclip.start(QStringLiteral("xclip"),
                { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o") });
            xclip.waitForFinished(limit);
            text = QString::fromUtf8(xclip.readAllStandardOutput());
            return text.contains(QStringLiteral("ferolux.ini"));
        },
        limit);
    for (const QString& part : { QStringLiteral("C:\\Ferolux\\ferolux.ini does not exist yet"),
             QStringLiteral(
                 "Copy ferolux.ini.template from the program folder, C:\\Portable\\Ferolux-" FEROLUX_VERSION ",") })
        QVERIFY2(text.contains(part), qPrintable(text));
    QVERIFY(program.answerBox(QStringLiteral("^Configuration$"), limit));
    QVERIFY2(program.waitForExit(limit), program.describe().constData());
    QVERIFY(!QFile::exists(dataRoot() + QStringLiteral("/ferolux.ini")));
    const QByteArray version = registryValue(QStringLiteral("DisplayVersion"), uninstallKey);
    QVERIFY2(version.contains("REG_SZ    4.01"), version.constData());
    endWine();
}

QTEST_GUILESS_MAIN(TestWine)
#include "tst_wine.moc"
