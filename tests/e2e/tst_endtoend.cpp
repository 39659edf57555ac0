// The real program, started as a user starts it, on a private X server, against the test MariaDB server and
// vendor-sim. Every case has its own data root, settings store, database and ports.
#include "app/paths.h"
#include "support/realprogram.h"
#include "support/smallfilesystem.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"
#include "support/vendorsim.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

const QString mainWindowTitle = QStringLiteral("\\(Ferolux 4\\.02 M\\)$");
const QString vendorSite = QStringLiteral("www.example.com");
constexpr int startTimeout = startLimitMs;
constexpr int limit = eventLimitMs;

// Id128 leaves out braces and dashes, which gives 32 hexadecimal digits. In capitals they have the
// form that firstStartWithoutAccount expects of an identifier the program makes itself.
QString newIdentifier() { return QUuid::createUuid().toString(QUuid::Id128).toUpper(); }

QSettings::SettingsMap readSettings(const TestEnvironment& env)
{
    // A fresh reader each time: the program writes the file from another process.
    QSettings settings(env.settingsDir() + QStringLiteral("/Ferolux Company/Ferolux.conf"), QSettings::IniFormat);
    // Stays empty as long as there is no settings file, so a caller may poll for a key before the
    // program has written anything.
    QSettings::SettingsMap map;
    for (const QString& key : settings.allKeys())
        map.insert(key, settings.value(key));
    return map;
}

// Meant to be called before the program starts, so that it finds these values at start-up. Keys
// not named in values keep what the file holds; nothing is cleared first.
void writeSettings(const TestEnvironment& env, const QVariantMap& values)
{
    QSettings settings(env.settingsDir() + QStringLiteral("/Ferolux Company/Ferolux.conf"), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
}

// How many pixels of the area have exactly this colour.
int pixelsOf(const QImage& picture, const QRect& area, QRgb colour)
{
    int count = 0;
    // Clipping keeps pixel() within the picture. A picture that could not be taken is null, its
    // intersection is empty and the loops do not run, so the count is 0 and a polling caller
    // simply tries again. QRect's bottom() and right() are the last pixels inside, hence the <= in
    // the loops.
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += (picture.pixel(x, y) & 0xffffff) == (colour & 0xffffff) ? 1 : 0;
    return count;
}

// How many pixels of the area are near this colour, as the cores of anti-aliased letters in it are.
int pixelsNear(const QImage& picture, const QRect& area, QColor colour)
{
    int count = 0;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            count += qAbs(pixel.red() - colour.red()) + qAbs(pixel.green() - colour.green())
                        + qAbs(pixel.blue() - colour.blue())
                    <= 60
                ? 1
                : 0;
        }
    }
    return count;
}

// The status line and the Messages box of the real window, and the colours of their texts: a warning's (a gap,
// "No quotes since ..."; "Link lost" in Messages) and the probe's green "Connected".
const QRect statusLine(441, 518, 290, 31);
const QRect messagesBox(100, 518, 331, 54);
const QColor warningText(0xb3, 0x47, 0x00);
const QColor connectedText(0x00, 0x56, 0x05);

// Pixels of the real window's quote table in the colours of a rising or a falling cell; a table of zeros has none.
int priceCellPixels(const QString& display, const QString& window)
{
    const QImage picture = windowPicture(display, window);
    // In the window's own coordinates: columns 222 to 730 and rows 160 to 424, which is 134885
    // pixels. The callers' thresholds of 1000 and 500 are therefore a small part of the table. If
    // the table moves or its two cell colours change, this rectangle and the colours below have to
    // follow.
    const QRect table(222, 160, 509, 265);
    return pixelsOf(picture, table, qRgb(173, 216, 230)) + pixelsOf(picture, table, qRgb(255, 192, 203));
}

// A file that cannot be opened reads as no lines, which lets the waits below start before the
// program has created its journal. Blank lines are dropped, so an index in the list is not a line
// number of the file.
QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Whether what the feed's own start did to history is done. A start counts as an answer, so a start slower than
// gapSeconds to its first answer opens a gap of its own; once such a gap's fill has ended and every history
// request vendor-sim answered has been imported, the case can count what follows from there.
bool startSettled(const QString& root, VendorSim& sim, const QString& intradayImport)
{
    const QStringList log = fileLines(root + QStringLiteral("/logs/ferolux.log"));
    const bool gapOpened = !log.filter(QStringLiteral(" Gap began at ")).isEmpty();
    const bool fillEnded = !log.filter(QRegularExpression(QStringLiteral(" fill     Gap (not )?filled"))).isEmpty();
    const int imported = fileLines(root + QStringLiteral("/broker-calls.log")).count(intradayImport);
    return (!gapOpened || fillEnded) && sim.requestLog().filter(QStringLiteral("GET /backfill ")).size() == imported;
}

// ticker -> number of rows, from the stand-in broker's quote store.
QMap<QString, int> storedTickers(const QString& root, const QString& where = QString())
{
    // QMap keeps its keys sorted, so keys() comes out in alphabetical order and the lists it is
    // compared with must be written in that order. The where argument goes into the SQL as it is
    // and has to bring its own WHERE keyword.
    QMap<QString, int> tickers;
    const QString file = root + QStringLiteral("/Amibroker/FLX1000/quotes.db");
    // SQLite creates a missing database file when it is opened. Without this check the reader
    // itself would put a quotes.db into the data root, where the program has not made one.
    if (!QFile::exists(file))
        return tickers;
    // Connections are registered under their name for the whole process, and this function is
    // called again and again while waiting, so each call takes a name of its own.
    const QString name = QStringLiteral("reader-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        // The inner block makes the connection object and its query go out of scope before
        // removeDatabase() below, which otherwise warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        // The store is written by another process at the same time. A read that meets its lock
        // waits up to two seconds instead of failing at once. Should it still fail, the map stays
        // empty, which looks the same as a store without rows.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT ticker, COUNT(*) FROM quotes ") + where
                    + QStringLiteral(" GROUP BY ticker")))
                while (q.next())
                    tickers.insert(q.value(0).toString(), q.value(1).toInt());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return tickers;
}

// The desktop's clipboard as another program reads it.
QString clipboardText(const QString& display)
{
    QProcess xclip;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    xclip.setProcessEnvironment(environment);
    xclip.start(
        QStringLiteral("xclip"), { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o") });
    if (!xclip.waitForFinished(limit) || xclip.exitCode() != 0)
        return QStringLiteral("<xclip failed: %1>").arg(QString::fromLocal8Bit(xclip.readAllStandardError()));
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

int freePort()
{
    QTcpServer server;
    // Port 0 asks the system to choose a port that is free at the moment.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort(); // closed again when the server goes: nothing listens there
}

// One case's world: data root and settings, a database of its own, vendor-sim on free ports. The market trades
// around the clock, so that prices move whatever the hour the case runs at.
struct World {
    explicit World(const QStringList& simArguments = {})
        : userId(newIdentifier())
        , key(QStringLiteral("K") + QUuid::createUuid().toString(QUuid::Id128).left(20))
    {
        env.installDataFiles();
        sim = std::make_unique<VendorSim>(
            QStringList { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--probe-port"),
                QStringLiteral("0"), QStringLiteral("--verbose"), QStringLiteral("--uid"), userId,
                QStringLiteral("--hash"), key, QStringLiteral("--around-the-clock") }
            + simArguments);
    }

    QMap<QString, QString> config(int databasePort = 0) const
    {
        FeroluxConfig c = db.config();
        if (databasePort)
            c.databasePort = databasePort;
        QMap<QString, QString> values
            = TestEnvironment::programConfig(c, sim->probePort(), sim->hostPort(), vendorSite);
        // No gap on a slow start (the start counts as an answer): a case that tests gaps sets its own.
        values.insert(QStringLiteral("backfill/gapSeconds"), QStringLiteral("86400"));
        return values;
    }

    // The account record, the update row, a broadcast message and the server's backfill settings.
    bool seedAccount(const QString& version = QStringLiteral("4.02"), const QString& updatePath = QString(),
        const QString& broadcast = QStringLiteral("Demo broadcast"))
    {
        return db.addAccount(QStringLiteral("OTHER,") + userId, key, sim->hostPort() + QStringLiteral("/rt/get"),
                   sim->hostPort() + QStringLiteral("/rt/post"), sim->hostPort() + QStringLiteral("/backfill"))
            && db.setUpdate(version, updatePath) && db.addBroadcast(broadcast)
            && db.exec(QStringLiteral("INSERT INTO Brixel_settings VALUES (1, '20261217', 'oneday', 'fiveday')"));
    }

    // Live requests that vendor-sim answered with quotes.
    QStringList liveRequests(const QString& method) const
    {
        QStringList out;
        // For "GET" the prefix is "GET /rt/get ", and its closing space keeps longer paths out.
        // Status and hash verdict are not looked at here; they stay in the lines, so that a caller
        // can filter for "hash=ok" or "hash=wrong" itself.
        const QString prefix = method + QStringLiteral(" /rt/") + method.toLower() + QLatin1Char(' ');
        for (const QString& line : sim->requestLog())
            if (line.startsWith(prefix))
                out << line;
        return out;
    }

    TestEnvironment env; // also the environment RealProgram hands the program: FEROLUX_ROOT, XDG_CONFIG_HOME
    TestDatabase db;
    QString userId;
    QString key;
    // As the last member it is destroyed first, so vendor-sim goes while the database and the data
    // root are still there.
    std::unique_ptr<VendorSim> sim;
};

// update410.zip, whose update script leaves update-ran.txt in the working folder, signed for version 4.10 as a
// release is (release-signer's key pair and its statement of name, version and hash); authentic false: changed
// after signing. The private key is kept in memory, to look for it, and is not among the served files.
struct SignedRelease {
    // A constructor has no return value, so a failed step is left in error. Callers check it
    // before they use the keys or the address, which may be empty or half made otherwise.
    explicit SignedRelease(bool authentic) { error = make(authentic); }
    // Valid only for a vendor-sim started with --update-dir set to this release's folder; the file
    // name has to be the one make() gives the archive.
    QString url(const VendorSim& sim) const
    {
        return QStringLiteral("http://%1/update/update410.zip").arg(sim.hostPort());
    }

    // Removed with this object. The cases therefore declare the release before their World, so
    // that vendor-sim, which serves the folder, ends first.
    QTemporaryDir folder;
    QByteArray publicKey; // 32 raw bytes
    QByteArray privateKeyPem;
    QByteArray signatureFile; // the .sig as served
    QString error; // empty when made

private:
    QString make(bool authentic)
    {
        const QString archive = folder.filePath(QStringLiteral("update410.zip"));
        const QByteArray scriptText = "echo installed > update-ran.txt\n";
        {
            QTemporaryDir content;
            QFile script(content.filePath(QStringLiteral("FeroluxUpdator.sh")));
            if (!script.open(QIODevice::WriteOnly))
                return QStringLiteral("cannot write the update script");
            script.write(scriptText);
            script.close();
            QProcess zip;
            zip.setWorkingDirectory(content.path());
            zip.start(QStringLiteral("7za"),
                { QStringLiteral("a"), QStringLiteral("-tzip"), archive, QStringLiteral("FeroluxUpdator.sh") });
            if (!zip.waitForFinished(limit) || zip.exitCode() != 0)
                return QStringLiteral("7za could not make the archive");
        }
        auto signer = [&](const QStringList& arguments, QByteArray* output = nullptr) {
            QProcess p;
            p.start(QStringLiteral(FEROLUX_BINARY_DIR "/tools/release-signer/release-signer"), arguments);
            const bool ok = p.waitForFinished(limit) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
            if (output)
                *output = p.readAllStandardOutput();
            return ok;
        };
        const QString privateKey = folder.filePath(QStringLiteral("key.pem"));
        QByteArray keyLine;
        if (!signer({ QStringLiteral("keygen"), privateKey }, &keyLine) || !keyLine.startsWith("publicKey = "))
            return QStringLiteral("release-signer keygen failed: ") + QString::fromLatin1(keyLine);
        publicKey = QByteArray::fromBase64(keyLine.mid(12).trimmed());
        if (publicKey.size() != 32)
            return QStringLiteral("the public key is not 32 bytes");
        // The list of the archive's files, as the release step writes it beside the archive.
        QFile list(archive + QStringLiteral(".files"));
        if (!list.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the file list");
        list.write(QByteArray::number(scriptText.size()) + ' '
            + QCryptographicHash::hash(scriptText, QCryptographicHash::Sha256).toHex() + " FeroluxUpdator.sh\n");
        list.close();
        if (!signer({ QStringLiteral("sign"), privateKey, archive, QStringLiteral("4.10") }))
            return QStringLiteral("release-signer sign failed");
        QFile::remove(list.fileName());
        QFile key(privateKey);
        if (!key.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read the private key");
        privateKeyPem = key.readAll();
        key.close();
        // The update folder is served: the key must not be among its files.
        if (!QFile::remove(privateKey))
            return QStringLiteral("cannot remove the private key");
        QFile statement(archive + QStringLiteral(".sig"));
        if (!statement.open(QIODevice::ReadOnly))
            return QStringLiteral("no signed statement");
        signatureFile = statement.readAll();
        if (!authentic) {
            QFile tampered(archive);
            if (!tampered.open(QIODevice::Append))
                return QStringLiteral("cannot change the archive");
            tampered.write("appended by somebody else");
        }
        return QString();
    }
};

} // namespace

// Qt Test runs the private slots in the order of their declaration, with initTestCase before the
// others and updateDue once for each row of updateDue_data. The display is the one thing the cases
// share. The rest lives in a World local to the case, so a case neither needs nor disturbs what
// another one left behind.
class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void firstStartWithoutAccount();
    void configuredStartStreamsAndSavesOnClose();
    void longWatchListGoesByPost();
    void startupBackfillAndEndOfDayImport();
    void outageIsFilled();
    void databaseUnreachable();
    void secondInstanceQuits();
    void fullDiskLosesNoStoredData();
    void brokerAbsent();
    void updateDue_data();
    void updateDue();
    void eventLogHoldsNoSecret();

private:
    // Started once in initTestCase and kept until the test object goes. Programs of different
    // cases come and go on it, which is why windows are looked up through the RealProgram that
    // owns them.
    std::unique_ptr<VirtualDisplay> m_display;
};

void TestEndToEnd::initTestCase()
{
    // A failure in initTestCase makes Qt Test skip the cases, so a missing variable, database
    // server or X server is reported once and not as a row of timeouts.
    if (qEnvironmentVariable("FEROLUX_BINARY").isEmpty())
        QFAIL("FEROLUX_BINARY is not set");
    {
        // Only tries whether a database can be had. The block drops it again at once, since each
        // World makes its own.
        TestDatabase probe;
        if (!probe.isReady())
            QFAIL(qPrintable(probe.error()));
    }
    m_display = std::make_unique<VirtualDisplay>();
    QVERIFY2(m_display->isReady(), "Xvfb did not start");
}

void TestEndToEnd::firstStartWithoutAccount()
{
    World w;
    QVERIFY(w.sim->isReady());
    QVERIFY(w.db.isReady());
    QVERIFY(w.db.setUpdate(QStringLiteral("4.02"), QString()));
    w.env.writeConfigFile(w.config());
    QVERIFY(!QFileInfo::exists(w.env.root() + QStringLiteral("/Amibroker")));

    RealProgram program(m_display->display());
    QVERIFY(program.start());
    QVERIFY2(waitUntil([&] { return readSettings(w.env).contains(QStringLiteral("fastBackfill")); }, startTimeout),
        program.describe().constData());

    const QSettings::SettingsMap s = readSettings(w.env);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$"))
                .match(s.value(QStringLiteral("value")).toString())
                .hasMatch());
    QCOMPARE(s.value(QStringLiteral("selectedSymbolsList")).toStringList(),
        QStringList(
            { "BANKNIFTY-I", "CRUDEOIL-I", "GOLDM-I", "SILVERM-I", "USDINR-I", "INDIAVIX", "ICICIBANK", "NIFTY-I" }));
    QCOMPARE(s.value(QStringLiteral("corrExchList")).toStringList(),
        QStringList({ "FUTURE", "MCX", "MCX", "MCX", "CURRENCY", "SPOTINDEX", "CASH", "FUTURE" }));
    QCOMPARE(s.value(QStringLiteral("Data Mode")).toInt(), 2);
    QCOMPARE(s.value(QStringLiteral("fastBackfill")).toBool(), true);
    QCOMPARE(s.value(QStringLiteral("disableAutoBackfill5")).toBool(), false);

    const QString database = w.env.root() + QStringLiteral("/Amibroker/FLX1000");
    for (const char* name : { "broker.master", "broker.watch", "broker.workspace" })
        QVERIFY2(QFile::exists(database + QLatin1Char('/') + QLatin1String(name)), name);

    // The user is told, with the identifier to give the vendor, which is on the clipboard while the box is up;
    // after OK the program ends, having shown no main window and asked the vendor for nothing.
    const QString box = program.waitForWindow(QStringLiteral("^Not Registered$"), startTimeout);
    QVERIFY2(!box.isEmpty(), program.describe().constData());
    const QString id = s.value(QStringLiteral("value")).toString();
    QCOMPARE(clipboardText(m_display->display()),
        QStringLiteral("Software : Ferolux \nUser ID  : %1\nVersion  : 4.02").arg(id));
    QVERIFY(program.windows(mainWindowTitle).isEmpty());
    QVERIFY(program.pressKey(box, QStringLiteral("Return")));
    QVERIFY2(program.waitForExit(limit), program.describe().constData());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(w.liveRequests(QStringLiteral("GET")).isEmpty());
    QVERIFY(w.liveRequests(QStringLiteral("POST")).isEmpty());
}

void TestEndToEnd::configuredStartStreamsAndSavesOnClose()
{
    World w;
    QVERIFY(w.sim->isReady());
    QVERIFY(w.db.isReady());
    QVERIFY(w.seedAccount());
    QVERIFY(w.db.addContracts(QStringLiteral("FUTURE"), { "NIFTY-I", "BANKNIFTY-I" }));
    w.env.writeConfigFile(w.config());
    const QStringList symbols { "NIFTY-I", "M&M", "CRUDEOIL-I", "USDINR-I", "NOSUCH-X" };
    const QStringList exchanges { "FUTURE", "CASH", "MCX", "CURRENCY", "CASH" };
    writeSettings(w.env,
        { { QStringLiteral("value"), w.userId }, { QStringLiteral("selectedSymbolsList"), symbols },
            { QStringLiteral("corrExchList"), exchanges }, { QStringLiteral("checkbox1"), true },
            { QStringLiteral("disableAutoBackfill5"), true } });

    RealProgram program(m_display->display());
    QVERIFY(program.start());
    const QString window = program.waitForWindow(mainWindowTitle, startTimeout);
    QVERIFY2(!window.isEmpty(), program.describe().constData());
    QCOMPARE(program.windowTitle(window), vendorSite + QStringLiteral(" (Ferolux 4.02 M)"));

    // The restored watch list goes out with the user's identifier and key ("&" escaped on the wire).
    const QString expected
        = QStringLiteral("GET /rt/get uid=%1 send=%2 hash=ok -> 200").arg(w.userId, symbols.join(QLatin1Char('|')));
    QVERIFY2(waitUntil([&] { return w.liveRequests(QStringLiteral("GET")).filter(expected).size() >= 3; }, limit),
        qPrintable(w.liveRequests(QStringLiteral("GET")).join(QLatin1Char('\n'))));
    QVERIFY(w.liveRequests(QStringLiteral("GET")).filter(QStringLiteral("hash=wrong")).isEmpty());

    // Watched quotes land in the broker's database; the unknown symbol and unwatched ones do not.
    const QStringList known { "CRUDEOIL-I", "M&M", "NIFTY-I", "USDINR-I" };
    QVERIFY2(waitUntil([&] { return storedTickers(w.env.root()).keys() == known; }, limit),
        qPrintable(QStringList(storedTickers(w.env.root()).keys()).join(QLatin1Char(','))));
    const QStringList journal = fileLines(w.env.root() + QStringLiteral("/broker-calls.log"));
    const QString root = Paths::native(w.env.root());
    QVERIFY(journal.contains(QStringLiteral("LoadDatabase(%1/Amibroker/FLX1000)").arg(root)));
    QVERIFY(journal.contains(QStringLiteral("Import(0,%1/rtimport.txt,%1/dataFormatRT.dll)").arg(root)));
    QVERIFY(journal.contains(QStringLiteral("RefreshAll()")));
    for (const QString& line : fileLines(w.env.root() + QStringLiteral("/rtimport.txt")))
        QVERIFY2(known.contains(line.section(QLatin1Char(','), 1, 1)), qPrintable(line));
    // The quote table shows the prices: a cell that receives its first price turns the colour of a rise
    // (light blue), and a later fall turns it pink; a table of zeros has neither. Seen in the real window.
    QVERIFY2(waitUntil([&] { return priceCellPixels(m_display->display(), window) > 1000; }, limit),
        "the quote table shows no price cells");

    // With the start-up backfill switched off, nothing asks for history.
    QVERIFY(w.sim->requestLog().filter(QStringLiteral("GET /backfill")).isEmpty());

    // Escape, which ends a dialog, leaves the main window where it is.
    QVERIFY(program.pressKey(window, QStringLiteral("Escape")));
    QTest::qWait(1000);
    QVERIFY2(program.isRunning(), program.describe().constData());
    QCOMPARE(program.windows(mainWindowTitle), QStringList { window });

    QVERIFY(program.closeWindow(window));
    QVERIFY2(program.waitForExit(limit), "the program did not end after its window was closed");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    QVERIFY(fileLines(w.env.root() + QStringLiteral("/broker-calls.log")).contains(QStringLiteral("SaveDatabase()")));
    const QSettings::SettingsMap s = readSettings(w.env);
    QCOMPARE(s.value(QStringLiteral("selectedSymbolsList")).toStringList(), symbols);
    QCOMPARE(s.value(QStringLiteral("corrExchList")).toStringList(), exchanges);
    for (int i = 0; i < 7; ++i) {
        const QString flag = QStringLiteral("checkbox%1").arg(i);
        QVERIFY2(s.contains(flag), qPrintable(flag));
        QCOMPARE(s.value(flag).toBool(), i == 1);
    }
}

void TestEndToEnd::longWatchListGoesByPost()
{
    // Enough symbols for the request to outgrow a GET address.
    QTemporaryDir dir;
    QFile catalogue(dir.filePath(QStringLiteral("catalogue.csv")));
    QVERIFY(catalogue.open(QIODevice::WriteOnly));
    QStringList symbols, exchanges;
    for (int i = 0; i < 200; ++i) {
        symbols << QStringLiteral("FUTSYM%1-I").arg(i, 3, 10, QLatin1Char('0'));
        exchanges << QStringLiteral("FUTURE");
        catalogue.write((symbols.last() + QStringLiteral(",FUTURE\n")).toLatin1());
    }
    catalogue.close();

    World w({ QStringLiteral("--symbols"), catalogue.fileName() });
    QVERIFY(w.sim->isReady());
    QVERIFY(w.db.isReady());
    QVERIFY(w.seedAccount());
    w.env.writeConfigFile(w.config());
    writeSettings(w.env,
        { { QStringLiteral("value"), w.userId }, { QStringLiteral("selectedSymbolsList"), symbols },
            { QStringLiteral("corrExchList"), exchanges }, { QStringLiteral("disableAutoBackfill5"), true } });

    RealProgram program(m_display->display());
    QVERIFY(program.start());
    QVERIFY2(!program.waitForWindow(mainWindowTitle, startTimeout).isEmpty(), program.describe().constData());

    const QString expected
        = QStringLiteral("POST /rt/post uid=%1 send=%2 hash=ok -> 200").arg(w.userId, symbols.join(QLatin1Char('|')));
    QVERIFY2(waitUntil([&] { return !w.liveRequests(QStringLiteral("POST")).filter(expected).isEmpty(); }, limit),
        qPrintable(w.sim->requestLog().mid(0, 5).join(QLatin1Char('\n'))));
    QVERIFY2(waitUntil([&] { return storedTickers(w.env.root()).size() >= 150; }, // no backfill runs: live bars only
                 limit),
        "live quotes of the long watch list did not reach the broker");
}

void TestEndToEnd::startupBackfillAndEndOfDayImport()
{
    World w;
    QVERIFY(w.sim->isReady());
    QVERIFY(w.db.isReady());
    QVERIFY(w.seedAccount());
    w.env.writeConfigFile(w.config());
    const QStringList symbols { "ACC", "M&M", "SBIN" };
    writeSettings(w.env,
        { { QStringLiteral("value"), w.userId }, { QStringLiteral("selectedSymbolsList"), symbols },
            { QStringLiteral("corrExchList"), QStringList({ "CASH", "CASH", "CASH" }) } });

    RealProgram program(m_display->display());
    QVERIFY(program.start());
    const QString window = program.waitForWindow(mainWindowTitle, startTimeout);
    QVERIFY2(!window.isEmpty(), program.describe().constData());

    // The five-day backfill at start: one request per watched symbol, in order, each imported.
    const QString root = Paths::native(w.env.root());
    const QString intraday = QStringLiteral("Import(0,%1/autobackfill.txt,%1/dataFormat.dll)").arg(root);
    QVERIFY2(
        waitUntil(
            [&] { return fileLines(w.env.root() + QStringLiteral("/broker-calls.log")).count(intraday) == 3; }, limit),
        qPrintable(w.sim->requestLog().join(QLatin1Char('\n'))));
    // vendor-sim logs a request once it has answered it; its last line may still be on its way.
    QVERIFY(waitUntil([&] { return w.sim->requestLog().filter(QStringLiteral("GET /backfill ")).size() >= 3; }, limit));
    QStringList backfills;
    for (const QString& line : w.sim->requestLog().filter(QStringLiteral("GET /backfill ")))
        backfills << line.section(QLatin1String(" -> "), 0, 0);
    QCOMPARE(backfills,
        QStringList({ QStringLiteral("GET /backfill uid=%1 d=5 send=ACC hash=ok").arg(w.userId),
            QStringLiteral("GET /backfill uid=%1 d=5 send=M&M hash=ok").arg(w.userId),
            QStringLiteral("GET /backfill uid=%1 d=5 send=SBIN hash=ok").arg(w.userId) }));
    // The stand-in journals an import when it is called; its bars are in the store a moment later.
    QMap<QString, int> minuteBars;
    const auto eachHasBars = [&] {
        minuteBars = storedTickers(w.env.root(), QStringLiteral("WHERE time <> ''"));
        return std::all_of(
            symbols.cbegin(), symbols.cend(), [&](const QString& symbol) { return minuteBars.value(symbol) > 300; });
    };
    QVERIFY2(waitUntil(eachHasBars, limit),
        qPrintable(QStringLiteral("SBIN %1, ACC %2, M&M %3")
                       .arg(minuteBars.value(QStringLiteral("SBIN")))
                       .arg(minuteBars.value(QStringLiteral("ACC")))
                       .arg(minuteBars.value(QStringLiteral("M&M")))));

    // One end-of-day import through the dialog, as a user clicks it: "EOD", then the dialog's "Backfill" with
    // the first feed (CASH), the first period and the watch-list box ticked.
    const QString eodTitle = exactTitlePattern(QStringLiteral("Brixel EOD"));
    QVERIFY2(program.clickUntil(
                 window, 544 + 40, 20 + 35, [&] { return !program.windows(eodTitle).isEmpty(); }, limit),
        program.describe().constData());
    const QString dialog = program.waitForWindow(eodTitle, limit);
    QVERIFY2(!dialog.isEmpty(), program.describe().constData());
    QVERIFY2(
        program.clickUntil(
            dialog, 60 + 240 + 55, 50 + 99 + 22, [&] { return !program.windows(eodTitle).contains(dialog); }, limit),
        program.describe().constData());
    const QString eod = QStringLiteral("Import(0,%1/Backfill/%2.txt,%1/dataFormatEod.dll)");
    QVERIFY2(waitUntil(
                 [&] {
                     const QStringList journal = fileLines(w.env.root() + QStringLiteral("/broker-calls.log"));
                     return journal.contains(eod.arg(root, QStringLiteral("SBIN")));
                 },
                 limit),
        qPrintable(w.sim->requestLog().join(QLatin1Char('\n'))));
    const QStringList journal = fileLines(w.env.root() + QStringLiteral("/broker-calls.log"));
    QCOMPARE(journal.filter(QStringLiteral("dataFormatEod")),
        QStringList({ eod.arg(root, QStringLiteral("ACC")), eod.arg(root, QStringLiteral("M&M")),
            eod.arg(root, QStringLiteral("SBIN")) }));
    QVERIFY(waitUntil([&] { return !w.sim->requestLog().filter(QStringLiteral("/backfillS21/")).isEmpty(); }, limit));
    QCOMPARE(w.sim->requestLog().filter(QStringLiteral("/backfillS21/")).size(), 1);
    QVERIFY(w.sim->requestLog()
                .filter(QStringLiteral("/backfillS21/"))
                .first()
                .startsWith(QStringLiteral("GET /backfillS21/e/20261217/oneday/CASH-1.zip -> 200")));
    QVERIFY2(
        waitUntil([&] { return storedTickers(w.env.root(), QStringLiteral("WHERE time = ''")).size() >= 3; }, limit),
        "the day bars did not reach the store");
    QCOMPARE(storedTickers(w.env.root(), QStringLiteral("WHERE time = ''")).keys(), symbols);
    QVERIFY(QDir(w.env.root() + QStringLiteral("/Backfill")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));

    QVERIFY(program.closeWindow(window));
    QVERIFY2(program.waitForExit(limit), "the program did not end after its window was closed");
}

void TestEndToEnd::outageIsFilled()
{
    World w;
    QVERIFY(w.sim->isReady());
    QVERIFY(w.db.isReady());
    // A broadcast that fills the Messages box before any line of the program's own comes.
    QVERIFY(w.seedAccount(QStringLiteral("4.02"), QString(),
        QStringLiteral("Welcome to the Ferolux demo.<br>Quotes come every second.<br>History is filled after every "
                       "outage.<br>Call us on any trading day.")));
    QMap<QString, QString> config = w.config();
    config.insert(QStringLiteral("backfill/gapSeconds"), QStringLiteral("5"));
    w.env.writeConfigFile(config);
    const QStringList symbols { "ACC", "SBIN" };
    writeSettings(w.env,
        { { QStringLiteral("value"), w.userId }, { QStringLiteral("selectedSymbolsList"), symbols },
            { QStringLiteral("corrExchList"), QStringList({ "CASH", "CASH" }) },
            { QStringLiteral("disableAutoBackfill5"), true } });

    RealProgram program(m_display->display());
    QVERIFY(program.start());
    const QString window = program.waitForWindow(mainWindowTitle, startTimeout);
    QVERIFY2(!window.isEmpty(), program.describe().constData());
    QVERIFY(waitUntil([&] { return w.liveRequests(QStringLiteral("GET")).size() >= 3; }, limit));
    const QString root = Paths::native(w.env.root());
    const QString intraday = QStringLiteral("Import(0,%1/autobackfill.txt,%1/dataFormat.dll)").arg(root);
    QVERIFY2(
        waitUntil([&] { return startSettled(w.env.root(), *w.sim, intraday); }, limit), program.describe().constData());
    // With the start-up backfill off, only a gap of the start itself asks for history before the outage.
    const int requestsBefore = w.sim->requestLog().filter(QStringLiteral("GET /backfill ")).size();
    const int importsBefore = fileLines(w.env.root() + QStringLiteral("/broker-calls.log")).count(intraday);
    const bool startGap = !fileLines(w.env.root() + QStringLiteral("/logs/ferolux.log"))
                               .filter(QStringLiteral(" Gap began at "))
                               .isEmpty();
    if (!startGap)
        QCOMPARE(requestsBefore, 0);

    // With the probe reaching its host and quotes coming, the status line is the probe's green "Connected".
    QVERIFY2(waitUntil(
                 [&] {
                     const QImage picture = windowPicture(m_display->display(), window);
                     return pixelsNear(picture, statusLine, connectedText) > 20
                         && pixelsNear(picture, statusLine, warningText) == 0
                         && (startGap || pixelsNear(picture, messagesBox, warningText) == 0);
                 },
                 limit),
        "the status line does not say \"Connected\" in green");

    // Thirty seconds without live quotes, then the fill: one request per symbol for today, each imported.
    const QTime outageStart = QTime::currentTime();
    QVERIFY(w.sim->startOutage(30));
    // While the gap is open, the window tells it: the status line in the warning's colour, and the newest line of
    // Messages, below the broadcast that filled the box, is the warning's "Link lost".
    QVERIFY2(waitUntil(
                 [&] {
                     const QImage picture = windowPicture(m_display->display(), window);
                     return pixelsNear(picture, statusLine, warningText) > 20
                         && pixelsNear(picture, statusLine, connectedText) == 0
                         && pixelsNear(picture, messagesBox, warningText) > 20;
                 },
                 limit),
        "the open gap is not in the status line and in Messages");
    QVERIFY(QDir().mkpath(QStringLiteral(FEROLUX_BINARY_DIR "/screenshots")));
    QVERIFY(windowPicture(m_display->display(), window)
                .save(QStringLiteral(FEROLUX_BINARY_DIR "/screenshots/e2e-outage.png")));
    QVERIFY2(waitUntil(
                 [&] {
                     return fileLines(w.env.root() + QStringLiteral("/broker-calls.log")).count(intraday)
                         == importsBefore + 2;
                 },
                 limit),
        qPrintable(w.sim->requestLog().filter(QStringLiteral("/backfill")).join(QLatin1Char('\n'))));
    QVERIFY(waitUntil(
        [&] { return w.sim->requestLog().filter(QStringLiteral("GET /backfill ")).size() >= requestsBefore + 2; },
        limit));
    QStringList backfills;
    for (const QString& line : w.sim->requestLog().filter(QStringLiteral("GET /backfill ")).mid(requestsBefore))
        backfills << line.section(QLatin1String(" -> "), 0, 0);
    QCOMPARE(backfills,
        QStringList({ QStringLiteral("GET /backfill uid=%1 d=1 send=ACC hash=ok").arg(w.userId),
            QStringLiteral("GET /backfill uid=%1 d=1 send=SBIN hash=ok").arg(w.userId) }));
    const QStringList backfillImports
        = fileLines(w.env.root() + QStringLiteral("/broker-calls.log")).filter(QStringLiteral("autobackfill.txt"));
    QCOMPARE(backfillImports.size(), importsBefore + 2);
    QCOMPARE(backfillImports.count(intraday), importsBefore + 2);

    // Every minute of today up to the outage that had trades has its bar in the store, the fill's: the live
    // quotes alone stamp at most a couple of them on the full minute.
    const QDate today = QDate::currentDate();
    QMap<QString, int> minutesWithTrades;
    for (const QString& symbol : symbols)
        minutesWithTrades[symbol] = w.sim
                                        ->trueBars({ symbol }, QDateTime(today, QTime(0, 0)),
                                            QDateTime(today, QTime(outageStart.hour(), outageStart.minute())))
                                        .size();
    QMap<QString, int> minuteBars;
    QVERIFY2(waitUntil(
                 [&] {
                     minuteBars = storedTickers(w.env.root(),
                         QStringLiteral("WHERE time LIKE '%:00' AND time < '%1'")
                             .arg(outageStart.toString(QStringLiteral("HH:mm:00"))));
                     return std::all_of(symbols.cbegin(), symbols.cend(),
                         [&](const QString& symbol) { return minuteBars.value(symbol) >= minutesWithTrades[symbol]; });
                 },
                 limit),
        qPrintable(QStringLiteral("ACC %1 of %2, SBIN %3 of %4 minutes with trades")
                       .arg(minuteBars.value(QStringLiteral("ACC")))
                       .arg(minutesWithTrades.value(QStringLiteral("ACC")))
                       .arg(minuteBars.value(QStringLiteral("SBIN")))
                       .arg(minutesWithTrades.value(QStringLiteral("SBIN")))));
    QVERIFY(program.isRunning());
    QVERIFY(program.closeWindow(window));
    QVERIFY2(program.waitForExit(limit), "the program did not end after its window was closed");
}

void TestEndToEnd::databaseUnreachable()
{
    World w;
    QVERIFY(w.sim->isReady());
    w.env.writeConfigFile(w.config(freePort()));

    RealProgram program(m_display->display());
    QVERIFY(program.start());
    const QString first = program.waitForWindow(QStringLiteral("^Unable to connect$"), startTimeout);
    QVERIFY2(!first.isEmpty(), program.describe().constData());
    QVERIFY(program.windows(mainWindowTitle).isEmpty());
    QVERIFY(program.pressKey(first, QStringLiteral("Return")));
    const QString second = program.waitForWindow(QStringLiteral("^Error Details$"), limit);
    QVERIFY2(!second.isEmpty(), program.describe().constData());
    QVERIFY(program.pressKey(second, QStringLiteral("Return")));
    QVERIFY(program.waitForExit(limit));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    QVERIFY(!readSettings(w.env).contains(QStringLiteral("selectedSymbolsList")));
    const QByteArray output = program.output();
    QVERIFY(!output.contains(w.db.config().databasePassword.toUtf8()));
}

void TestEndToEnd::secondInstanceQuits()
{
    World w;
    QVERIFY(w.sim->isReady());
    QVERIFY(w.db.isReady());
    QVERIFY(w.seedAccount());
    w.env.writeConfigFile(w.config());
    writeSettings(w.env,
        { { QStringLiteral("value"), w.userId }, { QStringLiteral("selectedSymbolsList"), QStringList { "SBIN" } },
            { QStringLiteral("corrExchList"), QStringList { "CASH" } },
            { QStringLiteral("disableAutoBackfill5"), true } });
    QVERIFY(w.db.addContracts(QStringLiteral("CASH"), { "SBIN", "INFY" }));

    RealProgram first(m_display->display());
    QVERIFY(first.start());
    QVERIFY2(!first.waitForWindow(mainWindowTitle, startTimeout).isEmpty(), first.describe().constData());

    RealProgram second(m_display->display());
    QVERIFY(second.start());
    const QString box = second.waitForWindow(QStringLiteral("^Already Running$"), startTimeout);
    QVERIFY2(!box.isEmpty(), second.describe().constData());
    QVERIFY(second.windows(mainWindowTitle).isEmpty());
    QVERIFY(second.pressKey(box, QStringLiteral("Return")));
    QVERIFY(second.waitForExit(limit));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(first.isRunning(), "the first copy must keep running");
    const QString window = first.windows(mainWindowTitle).value(0);
    QVERIFY(!window.isEmpty());
    // The refused copy's last line in the log says why it ended.
    const QString log = w.env.root() + QStringLiteral("/logs/ferolux.log");
    QVERIFY2(!fileLines(log)
                  .filter(QStringLiteral("the program ends at once with status 0: another copy of Ferolux is running"))
                  .isEmpty(),
        qPrintable(fileLines(log).join(QLatin1Char('\n'))));

    // An edit is kept when it is made: INFY added from the cash segment (CASH, Select All, Add Symbol), then the
    // copy killed as a crash or a power cut ends it. The next start streams INFY.
    QVERIFY(first.click(window, 20 + 8 + 7, 100 + 20 + 8));
    QVERIFY(first.click(window, 20 + 47, 403 + 16));
    const QStringList edited { "SBIN", "INFY" };
    const auto stored
        = [&] { return readSettings(w.env).value(QStringLiteral("selectedSymbolsList")).toStringList() == edited; };
    QVERIFY2(first.clickUntil(window, 20 + 98, 436 + 16, stored, limit), first.describe().constData());
    first.kill();
    QCOMPARE(first.exitStatus(), QProcess::CrashExit);

    const QString streamed
        = QStringLiteral("GET /rt/get uid=%1 send=%2 hash=ok -> 200").arg(w.userId, edited.join(QLatin1Char('|')));
    const int before = w.liveRequests(QStringLiteral("GET")).filter(streamed).size();
    RealProgram next(m_display->display());
    QVERIFY(next.start());
    QVERIFY2(!next.waitForWindow(mainWindowTitle, startTimeout).isEmpty(), next.describe().constData());
    QVERIFY2(waitUntil([&] { return w.liveRequests(QStringLiteral("GET")).filter(streamed).size() > before; }, limit),
        qPrintable(w.liveRequests(QStringLiteral("GET")).mid(0, 5).join(QLatin1Char('\n'))));
    QCOMPARE(readSettings(w.env).value(QStringLiteral("corrExchList")).toStringList(), QStringList({ "CASH", "CASH" }));
}

// The data root (and with it the settings store) on a small file system that fills up while quotes come in:
// the program goes on polling and showing the window, and nothing already stored is lost: the quote store
// keeps its rows and the settings file its watch list, though the close cannot save to a full disk.
void TestEndToEnd::fullDiskLosesNoStoredData()
{
    World w;
    QVERIFY(w.sim->isReady());
    QVERIFY(w.db.isReady());
    SmallFileSystem disk(w.env.root(), QStringLiteral("4m"));
    if (!disk.isMounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here (needs root): ") + disk.error()));
    QVERIFY(QDir().mkpath(w.env.settingsDir()));
    w.env.installDataFiles();
    QVERIFY(w.seedAccount());
    w.env.writeConfigFile(w.config());
    const QStringList symbols { "NIFTY-I", "M&M", "CRUDEOIL-I" };
    const QStringList exchanges { "FUTURE", "CASH", "MCX" };
    writeSettings(w.env,
        { { QStringLiteral("value"), w.userId }, { QStringLiteral("selectedSymbolsList"), symbols },
            { QStringLiteral("corrExchList"), exchanges }, { QStringLiteral("disableAutoBackfill5"), true } });

    RealProgram program(m_display->display());
    QVERIFY(program.start());
    const QString window = program.waitForWindow(mainWindowTitle, startTimeout);
    QVERIFY2(!window.isEmpty(), program.describe().constData());
    QVERIFY2(waitUntil([&] { return storedTickers(w.env.root()).size() == 3; }, limit), program.describe().constData());

    QVERIFY(disk.fill() > 0);
    const int requestsWhenFull = w.liveRequests(QStringLiteral("GET")).size();
    // Polling goes on, the window stays; answers that cannot be written are simply not imported.
    QVERIFY2(waitUntil([&] { return w.liveRequests(QStringLiteral("GET")).size() >= requestsWhenFull + 3; }, limit),
        program.describe().constData());
    QVERIFY2(program.isRunning(), program.describe().constData());
    QCOMPARE(program.windows(mainWindowTitle), QStringList { window });
    const QMap<QString, int> storedWhenFull = storedTickers(w.env.root());
    QCOMPARE(storedWhenFull.size(), 3);

    QVERIFY(program.closeWindow(window));
    QVERIFY2(program.waitForExit(limit), program.describe().constData());
    QCOMPARE(program.exitCode(), 0);

    const QSettings::SettingsMap s = readSettings(w.env);
    QCOMPARE(s.value(QStringLiteral("selectedSymbolsList")).toStringList(), symbols);
    QCOMPARE(s.value(QStringLiteral("corrExchList")).toStringList(), exchanges);
    QCOMPARE(s.value(QStringLiteral("value")).toString(), w.userId);
    const QMap<QString, int> storedAfter = storedTickers(w.env.root());
    for (auto it = storedWhenFull.cbegin(); it != storedWhenFull.cend(); ++it)
        QVERIFY2(storedAfter.value(it.key()) >= it.value(), qPrintable(it.key()));
}

// No broker to drive (AmiBroker not installed; here the stand-in left out): the window comes up, the live
// feed polls on and the table shows prices, and the close still saves the settings.
void TestEndToEnd::brokerAbsent()
{
    World w;
    QVERIFY(w.sim->isReady());
    QVERIFY(w.db.isReady());
    QVERIFY(w.seedAccount());
    w.env.writeConfigFile(w.config());
    const QStringList symbols { "NIFTY-I", "M&M" };
    const QStringList exchanges { "FUTURE", "CASH" };
    writeSettings(w.env,
        { { QStringLiteral("value"), w.userId }, { QStringLiteral("selectedSymbolsList"), symbols },
            { QStringLiteral("corrExchList"), exchanges }, { QStringLiteral("checkbox0"), true },
            { QStringLiteral("disableAutoBackfill5"), true } });

    RealProgram program(m_display->display());
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("FEROLUX_BROKER"), QStringLiteral("absent"));
    QVERIFY(program.start(QString(), extra));
    const QString window = program.waitForWindow(mainWindowTitle, startTimeout);
    QVERIFY2(!window.isEmpty(), program.describe().constData());
    QVERIFY2(waitUntil([&] { return w.liveRequests(QStringLiteral("GET")).size() >= 5; }, limit),
        program.describe().constData());
    QVERIFY2(waitUntil([&] { return priceCellPixels(m_display->display(), window) > 500; }, limit),
        "the quote table shows no prices");

    QVERIFY(program.closeWindow(window));
    QVERIFY2(program.waitForExit(limit), program.describe().constData());
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(!QFile::exists(w.env.root() + QStringLiteral("/broker-calls.log")));
    QVERIFY(!QFile::exists(w.env.root() + QStringLiteral("/Amibroker/FLX1000/quotes.db")));
    // The support desk reads why no chart got quotes.
    QVERIFY(
        fileLines(w.env.root() + QStringLiteral("/logs/ferolux.log"))
            .filter(QStringLiteral(" warning broker   AmiBroker's automation object (Broker.Application) is missing"))
            .size()
        == 1);
    const QSettings::SettingsMap s = readSettings(w.env);
    QCOMPARE(s.value(QStringLiteral("selectedSymbolsList")).toStringList(), symbols);
    QCOMPARE(s.value(QStringLiteral("checkbox0")).toBool(), true);
}

void TestEndToEnd::updateDue_data()
{
    // The column name has to be the one updateDue fetches. Each row runs the whole case again with
    // a fresh release, World and working folder.
    QTest::addColumn<bool>("authentic");
    QTest::newRow("signed by the publisher") << true;
    QTest::newRow("tampered after signing") << false;
}

void TestEndToEnd::updateDue()
{
    QFETCH(bool, authentic);

    QTemporaryDir work; // the program's working folder, into which the update unpacks
    SignedRelease release(authentic);
    QVERIFY2(release.error.isEmpty(), qPrintable(release.error));

    World w({ QStringLiteral("--update-dir"), release.folder.path() });
    QVERIFY(w.sim->isReady());
    QVERIFY(w.db.isReady());
    QVERIFY(w.seedAccount(QStringLiteral("4.10"), release.url(*w.sim)));
    QMap<QString, QString> config = w.config();
    config.insert(QStringLiteral("update/publicKey"), QString::fromLatin1(release.publicKey.toBase64()));
    w.env.writeConfigFile(config);
    writeSettings(w.env, { { QStringLiteral("value"), w.userId } });

    RealProgram program(m_display->display());
    QVERIFY(program.start(work.path()));
    const QString notice = program.waitForWindow(QStringLiteral("^New Update$"), startTimeout);
    QVERIFY2(!notice.isEmpty(), program.describe().constData());
    QVERIFY(program.pressKey(notice, QStringLiteral("Return")));

    if (authentic) {
        QVERIFY2(program.waitForExit(limit),
            qPrintable(fileLines(w.env.root() + QStringLiteral("/logs/ferolux.log")).join(QLatin1Char('\n'))));
        QCOMPARE(program.exitCode(), 0);
        // Run from the folder it was unpacked and checked in.
        QVERIFY(QFile::exists(work.filePath(QStringLiteral("FeroluxUpdate.staging/FeroluxUpdator.sh"))));
        QCOMPARE(fileLines(work.filePath(QStringLiteral("update-ran.txt"))), QStringList { "installed" });
        QVERIFY(w.liveRequests(QStringLiteral("GET")).isEmpty());
    } else {
        const QString box = program.waitForWindow(QStringLiteral("^Update Not Installed$"), limit);
        QVERIFY2(!box.isEmpty(), program.describe().constData());
        QVERIFY(program.pressKey(box, QStringLiteral("Return")));
        // The running version goes on with its live feed; nothing of the update is left.
        const QString window = program.waitForWindow(mainWindowTitle, startTimeout);
        QVERIFY2(!window.isEmpty(), program.describe().constData());
        QVERIFY(waitUntil([&] { return !w.liveRequests(QStringLiteral("GET")).isEmpty(); }, limit));
        QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
    // The log tells which way the check went.
    const QStringList log = fileLines(w.env.root() + QStringLiteral("/logs/ferolux.log"));
    QCOMPARE(log.filter(QStringLiteral(" info    update   signature checked: ")).size(), authentic ? 1 : 0);
    QCOMPARE(log.filter(QRegularExpression(QStringLiteral(
                            " error   update   version 4\\.10 not installed after \\d+ bytes: signature refused")))
                 .size(),
        authentic ? 0 : 1);
}

// The real program through a start with its backfill, an outage and its fill, an end-of-day run, a restart and a
// close; then a start whose database login is refused; then a signed update. Its logs hold what a support desk
// reads of each, and none of the secrets it was given: the database password (the right one and the refused
// one), the request key, the update key and the release's signature and private key.
void TestEndToEnd::eventLogHoldsNoSecret()
{
    SignedRelease release(true);
    QVERIFY2(release.error.isEmpty(), qPrintable(release.error));
    World w({ QStringLiteral("--update-dir"), release.folder.path() });
    QVERIFY(w.sim->isReady());
    QVERIFY(w.db.isReady());
    QVERIFY(w.seedAccount());
    QMap<QString, QString> config = w.config();
    config.insert(QStringLiteral("backfill/gapSeconds"), QStringLiteral("5"));
    config.insert(QStringLiteral("update/publicKey"), QString::fromLatin1(release.publicKey.toBase64()));
    w.env.writeConfigFile(config);
    const QStringList symbols { "ACC", "SBIN" };
    writeSettings(w.env,
        { { QStringLiteral("value"), w.userId }, { QStringLiteral("selectedSymbolsList"), symbols },
            { QStringLiteral("corrExchList"), QStringList({ "CASH", "CASH" }) } });
    const QString journalFile = w.env.root() + QStringLiteral("/broker-calls.log");
    const QString root = Paths::native(w.env.root());
    const QString intraday = QStringLiteral("Import(0,%1/autobackfill.txt,%1/dataFormat.dll)").arg(root);
    auto imports = [&](const QString& call) { return fileLines(journalFile).count(call); };

    {
        RealProgram program(m_display->display());
        QVERIFY(program.start());
        const QString window = program.waitForWindow(mainWindowTitle, startTimeout);
        QVERIFY2(!window.isEmpty(), program.describe().constData());
        // The five-day backfill at start, then an outage and its fill.
        QVERIFY2(
            waitUntil([&] { return imports(intraday) >= 2 && startSettled(w.env.root(), *w.sim, intraday); }, limit),
            program.describe().constData());
        const int importsBefore = imports(intraday);
        QVERIFY(w.sim->startOutage(15));
        QVERIFY2(waitUntil([&] { return imports(intraday) >= importsBefore + 2; }, limit),
            qPrintable(w.sim->requestLog().filter(QStringLiteral("/backfill")).join(QLatin1Char('\n'))));
        // An end-of-day run through the dialog.
        const QString eodTitle = exactTitlePattern(QStringLiteral("Brixel EOD"));
        QVERIFY2(program.clickUntil(
                     window, 544 + 40, 20 + 35, [&] { return !program.windows(eodTitle).isEmpty(); }, limit),
            program.describe().constData());
        const QString dialog = program.waitForWindow(eodTitle, limit);
        QVERIFY2(!dialog.isEmpty(), program.describe().constData());
        QVERIFY2(program.clickUntil(
                     dialog, 60 + 240 + 55, 50 + 99 + 22, [&] { return !program.windows(eodTitle).contains(dialog); },
                     limit),
            program.describe().constData());
        const QString eod = QStringLiteral("Import(0,%1/Backfill/SBIN.txt,%1/dataFormatEod.dll)").arg(root);
        QVERIFY2(waitUntil([&] { return imports(eod) == 1; }, limit), program.describe().constData());
        // The Restart button: the window goes, the banner of a new cycle in the same process, the window again.
        QVERIFY2(program.clickUntil(
                     window, 145 + 45, 20 + 35, [&] { return program.windows(mainWindowTitle).isEmpty(); }, limit),
            program.describe().constData());
        const QString restarted = program.waitForWindow(mainWindowTitle, startTimeout);
        QVERIFY2(!restarted.isEmpty(), program.describe().constData());
        QVERIFY(waitUntil([&] { return imports(intraday) >= importsBefore + 4; }, limit)); // the new cycle's backfill
        QVERIFY(program.closeWindow(restarted));
        QVERIFY2(program.waitForExit(limit), program.describe().constData());
    }
    const QString refusedPassword = QStringLiteral("refused-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QMap<QString, QString> refused = config;
        refused.insert(QStringLiteral("database/password"), refusedPassword);
        w.env.writeConfigFile(refused);
        RealProgram program(m_display->display());
        QVERIFY(program.start());
        QVERIFY2(
            program.answerBox(QStringLiteral("^Unable to connect$"), startTimeout), program.describe().constData());
        QVERIFY2(program.answerBox(QStringLiteral("^Error Details$"), limit), program.describe().constData());
        QVERIFY(program.waitForExit(limit));
    }
    {
        w.env.writeConfigFile(config);
        QVERIFY(w.db.setUpdate(QStringLiteral("4.10"), release.url(*w.sim)));
        QTemporaryDir work;
        RealProgram program(m_display->display());
        QVERIFY(program.start(work.path()));
        QVERIFY2(program.answerBox(QStringLiteral("^New Update$"), startTimeout), program.describe().constData());
        QVERIFY2(program.waitForExit(limit), program.describe().constData());
        QCOMPARE(fileLines(work.filePath(QStringLiteral("update-ran.txt"))), QStringList { "installed" });
    }

    // Every file of the logs folder, rotated ones too.
    QByteArray log;
    const QDir logs(w.env.root() + QStringLiteral("/logs"));
    QVERIFY(logs.entryList(QDir::Files).contains(QStringLiteral("ferolux.log")));
    for (const QString& name : logs.entryList(QDir::Files)) {
        QFile file(logs.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        log += file.readAll();
    }
    const QByteArray signature = release.signatureFile.mid(release.signatureFile.indexOf("signature: ") + 11).trimmed();
    QByteArray privateKeyBody;
    for (const QByteArray& line : release.privateKeyPem.split('\n'))
        if (!line.startsWith("-----"))
            privateKeyBody += line.trimmed();
    const QList<QPair<const char*, QByteArray>> secrets {
        { "database password", w.db.config().databasePassword.toUtf8() },
        { "refused database password", refusedPassword.toUtf8() },
        { "request key", w.key.toUtf8() },
        { "update key", release.publicKey.toBase64() },
        { "signature", signature },
        { "private key", privateKeyBody },
    };
    for (const auto& [what, secret] : secrets) {
        QVERIFY2(secret.size() >= 16, what);
        QVERIFY2(!log.contains(secret), what);
    }
    QVERIFY(!log.contains("'" + w.db.config().databaseUser.toUtf8() + "'@"));

    // What a support desk reads of each step, each as one line of its subject.
    const QString text = QString::fromUtf8(log);
    const QString simHost = w.sim->hostPort();
    const QStringList expected {
        QStringLiteral("info    start    Ferolux 4.02, cycle 1, on "),
        QStringLiteral("info    start    Ferolux 4.02, cycle 2, on "),
        QStringLiteral(", Qt 5."),
        QStringLiteral(", data root ") + root,
        QStringLiteral(
            "info    settings Data Mode 0, five-day backfill on, fast backfill off, save layout off, control "
            "AmiBroker off, gapFill on (gapSeconds 5, staleSeconds 10)"),
        QStringLiteral("info    settings watch list: 2 symbols (CASH 2)"),
        QStringLiteral("info    account  user ID %1 registered; live GET %2/rt/get, live POST %2/rt/post, backfill "
                       "%2/backfill, ")
            .arg(w.userId, simHost),
        QStringLiteral("info    update   current version 4.02, offered 4.02: no update"),
        QStringLiteral("info    update   current version 4.02, offered 4.10: update due"),
        QStringLiteral("info    update   downloading version 4.10 from http://%1/update/update410.zip").arg(simHost),
        QStringLiteral("info    update   signature checked: "),
        QStringLiteral("info    update   version 4.10 unpacked and checked (1 file as listed); its update script "
                       "started, Ferolux 4.02 ends"),
        QStringLiteral("info    live     last "),
        QStringLiteral(" watched symbols, "),
        QStringLiteral("info    link     the probe reaches 127.0.0.1:"),
        QStringLiteral("info    backfill Backfill ("),
        QStringLiteral("warning link     Gap began at "),
        QStringLiteral("info    link     Gap ended at "),
        QStringLiteral("info    fill     Gap fill of 2 symbols: "),
        QStringLiteral("info    fill     Gap of "),
        QStringLiteral(" filled for all 2 symbols; "),
        QStringLiteral("info    eod      EOD archive http://%1/").arg(simHost),
        QStringLiteral("info    eod      EOD run ended: "),
        QStringLiteral("info    restart  the Restart button"),
        QStringLiteral("info    restart  the cycle ends with the restart code 4444; a new one begins"),
        QStringLiteral("info    close    the main window closes: segments and watch list of 2 symbols saved"),
        QStringLiteral("info    close    the program ends (event loop result 0)"),
        QStringLiteral("error   start    the account database "),
        QStringLiteral("error   close    the program gives up, telling the user \"Error Details\""),
        QStringLiteral("info    close    the program ends at once with status 0: the account database could not be "
                       "opened"),
    };
    for (const QString& line : expected)
        QVERIFY2(text.contains(line), qPrintable(line + QStringLiteral("\n---\n") + text));
    const QRegularExpression liveSummary(QStringLiteral(
        "live     last \\d+ s: [1-9]\\d* answers, \\d+ failures; answer time median \\d+ ms, largest \\d+ ms; interval "
        "median \\d+ ms, largest \\d+ ms; [\\d.]+ (bytes|kB|MB|GB); 2 watched symbols, \\d+ stale rows"));
    QVERIFY2(liveSummary.match(text).hasMatch(), qPrintable(text));
}

// The test shows no window of its own; the programs it starts are separate processes on the
// private display. An application object without a GUI is enough, so the test needs no display for
// itself.
QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
