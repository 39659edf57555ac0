// Backfill seen from the main window: intraday runs against vendor-sim (or a local server where the test needs
// to see the raw request or a fault), end-of-day archives through the dialog, the stand-in broker importing for
// real. The request composition and the import's file choice are checked as plain functions first.
#include "amibroker/livedataupdator.h"
#include "app/cycle.h"
#include "app/folders.h"
#include "app/paths.h"
#include "app/settingsstore.h"
#include "dialogs/eoddata.h"
#include "mainwindow/amibrokerlivedata2.h"
#include "net/backfillurl.h"
#include "net/mydownloader.h"
#include "platform/processrunner.h"
#include "standin/standinbroker.h"

#include "net/zipfixture.h"
#include "support/backfillfixture.h"
#include "support/lists.h"
#include "support/modalcloser.h"
#include "support/smallfilesystem.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"
#include "support/testfiles.h"
#include "support/testhttpserver.h"
#include "support/teststep.h"
#include "support/vendorsim.h"
#include "support/windowfixture.h"

#include "ui_amibrokerlivedata2.h"
#include "ui_eoddata.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTableWidget>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// The uid that the window gets in startRun and that the expected URLs are built from. The same
// text goes to vendor-sim as its --uid, so both ends have to agree on it.
const QString userId = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
// Handed to the fixture by the constructor and expected again as the hash in the requests.
// everyEscapedCharacterOnTheWire puts another key into the window, because this one has no
// character that needs escaping.
const QString key = QStringLiteral("BFKEY");

// Reads the journal afresh at each call, so a test can look at it in the middle of a run and again
// at the end.
QStringList journalLines()
{
    const QByteArray text = readFile(StandInBroker::journalFile());
    // readFile marks an absent file with this text. No journal means that no call was written, so
    // the tests that expect no import get an empty list instead of one odd line.
    if (text == "<missing>")
        return {};
    // The last line ends with a newline as well; without SkipEmptyParts the split would add an
    // empty entry after it.
    return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The journal line of an import that takes the downloaded answer whole. When lines of other
// symbols are dropped, the import names the sifted file instead, so comparing with this text also
// shows that nothing was sifted.
QString intradayImport()
{
    return QStringLiteral("Import(0,%1,%2)")
        .arg(Paths::native(Paths::backfillFile()), Paths::native(Paths::backfillFormatFile()));
}

// The journal line for one unpacked file imported as it stands. The name carries its extension as
// in the archive, "ACC.txt" or "D.TXT", since the comparison is exact. Both paths go into one
// arg() call, so a percent sign in the first is not taken for a place marker.
QString eodImport(const QString& name)
{
    return QStringLiteral("Import(0,%1,%2)")
        .arg(Paths::native(Paths::backfillFolder() + QLatin1Char('/') + name), Paths::native(Paths::eodFormatFile()));
}

// Picks the import calls whose text contains the needle, a part of a data or format file's path.
// That keeps the imports of other kinds out of a test's count. The journal's order is kept, so
// comparing the result with a list checks the order of the imports too.
QStringList importsOf(const QStringList& lines, const QString& needle)
{
    QStringList found;
    for (const QString& line : lines)
        if (line.startsWith(QLatin1String("Import(")) && line.contains(needle))
            found << line;
    return found;
}

// Rows of the stand-in's quote store: ticker -> number of bars, for bars with a time (intraday) or without.
QMap<QString, int> storedBars(bool intraday)
{
    QMap<QString, int> bars;
    {
        // The connection has a name of its own, so the application's connections are left alone.
        // The block around it matters: the query and the database object must be gone before
        // removeDatabase below, or Qt warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst-backfill-quotes"));
        db.setDatabaseName(Paths::databaseFolder() + QStringLiteral("/quotes.db"));
        // If the store cannot be opened the map stays empty, which a test sees as no bars at all.
        if (db.open()) {
            QSqlQuery q(db);
            // In SQLite a comparison yields 1 or 0. For intraday the text ends as (time = '') = 0
            // and takes the rows that have a time; otherwise it is = 1 and takes the rows with an
            // empty one.
            q.exec(QStringLiteral("SELECT ticker, COUNT(*) FROM quotes WHERE (time = '') = %1 GROUP BY ticker")
                       .arg(intraday ? 0 : 1));
            while (q.next())
                bars.insert(q.value(0).toString(), q.value(1).toInt());
        }
    }
    // Frees the name, so that the next call can add a connection under it again.
    QSqlDatabase::removeDatabase(QStringLiteral("tst-backfill-quotes"));
    return bars;
}

// The close of one stored bar; -1 when there is none.
double storedClose(const QString& ticker, const QString& date)
{
    // Stays -1 when the store cannot be opened, the query fails or no row matches. A comparison
    // with a real close then fails with a visible value.
    double close = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst-backfill-close"));
        db.setDatabaseName(Paths::databaseFolder() + QStringLiteral("/quotes.db"));
        if (db.open()) {
            QSqlQuery q(db);
            // The values are bound, so a ticker needs no quoting. The date is compared as text in
            // the store's form: the bar that came as 20240102 is looked up as 2024-01-02.
            q.prepare(QStringLiteral("SELECT close FROM quotes WHERE ticker = ? AND date = ?"));
            q.addBindValue(ticker);
            q.addBindValue(date);
            if (q.exec() && q.next())
                close = q.value(0).toDouble();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tst-backfill-close"));
    return close;
}

// Archives made by the real 7-Zip, in a folder of their own.
class ArchiveMaker {
public:
    // Makes the archive from the named files of the folder; its bytes, empty when 7-Zip failed.
    QByteArray make(const QString& name, const QStringList& switches, const QStringList& files)
    {
        // Runs 7-Zip to its end before returning, so the bytes can go straight into a data row or
        // to the local server.
        QProcess zip;
        // Working inside the folder lets the files be given by bare name, so the entries carry no
        // path and the archive lands beside them.
        zip.setWorkingDirectory(m_dir.path());
        zip.start(QStringLiteral("7za"),
            QStringList { QStringLiteral("a"), QStringLiteral("-bd") } + switches << name << files);
        // Gives up after two minutes or when the program could not be started. A nonzero exit code
        // counts as failure too, even 7-Zip's code for mere warnings, so a half-made archive is
        // not handed to a test.
        if (!zip.waitForFinished(120000) || zip.exitCode() != 0)
            return {};
        return readFile(m_dir.filePath(name));
    }
    // A file of zeros that takes no room here (sparse), as big as asked.
    bool zeros(const QString& name, qint64 bytes)
    {
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.resize(bytes);
    }
    bool text(const QString& name, const QByteArray& bytes) { return writeFile(m_dir.filePath(name), bytes); }

    // A small 7z archive whose LZMA coder claims a dictionary of 3840 MiB: 7-Zip would reserve that much.
    QByteArray hugeDictionary()
    {
        // Large enough that 7-Zip keeps the 1 MiB dictionary it is asked for.
        if (!text(QStringLiteral("ACC.txt"), QByteArray("ACC,20240102,1,1,1,1,1,0\n").repeated(80000)))
            return {};
        // The text is 25 bytes times 80,000, so 2,000,000 bytes and more than the dictionary of
        // 2^20 = 1,048,576 asked for by d=20. With -mhc=off the archive's header is stored
        // uncompressed, which is what lets the coder's properties be found and changed below as
        // plain bytes.
        QByteArray a = make(QStringLiteral("dict.7z"), { "-t7z", "-m0=LZMA:d=20", "-mhc=off" }, { "ACC.txt" });
        // The code below reads and writes within the first 32 bytes, the fixed start of a 7z file.
        // An empty result of make() ends here as well.
        if (a.size() < 32)
            return {};
        // Reads n bytes as a little-endian number, from the highest byte down. The bytes 10 27
        // give 0x27 first and then 0x2710, which is 10,000.
        auto le = [&a](int at, int n) {
            quint64 v = 0;
            for (int i = n - 1; i >= 0; --i)
                v = (v << 8) | quint8(a.at(at + i));
            return v;
        };
        // Writes a 32-bit value lowest byte first, the counterpart of le: 0xF0000000 becomes 00 00
        // 00 F0.
        auto put = [&a](int at, quint32 v) {
            for (int i = 0; i < 4; ++i)
                a[at + i] = char((v >> (8 * i)) & 0xFF);
        };
        // The stored offset counts from the end of the 32-byte start, hence the 32 added to it.
        // The header stands behind the packed data, and its size follows at byte 20.
        const int header = int(32 + le(12, 8));
        const int headerSize = int(le(20, 8));
        // Looks for the coder's properties, whose last four bytes are the dictionary size
        // 0x00100000, 1 MiB, lowest byte first. The search begins at the header, so the same bytes
        // in the packed data are not hit. The length 5 is given because the text holds zero bytes
        // and would otherwise end at the first.
        const int props = a.indexOf(QByteArray("\x5d\x00\x00\x10\x00", 5), header);
        // Without the expected bytes there is nothing to change. The empty result makes the test
        // fail at its check of the archive, where an unchanged archive would unpack like any
        // other.
        if (props < 0)
            return {};
        // Replaces the size after the first property byte: 0xF0000000 is 4,026,531,840 bytes, or
        // 3840 MiB. The packed data stays as it was; only the claim changes.
        put(props + 1, 0xF0000000u);
        // The two checksums must be renewed in this order. The header's checksum is stored at
        // bytes 28 to 31, and the one at byte 8 covers bytes 12 to 31, so it has to be computed
        // over the new value. With a stale one the archive would fail as damaged and not for its
        // dictionary.
        put(28, ZipFixture::crc32(a.mid(header, headerSize)));
        put(8, ZipFixture::crc32(a.mid(12, 20)));
        return a;
    }

private:
    QTemporaryDir m_dir;
};

// Many tiny entries.
QByteArray manyEntries(int count)
{
    // The entries differ only in their number and hold one byte, so the count and the length of
    // the listing are what such an archive tests, not its unpacked size.
    ZipFixture zip;
    for (int i = 0; i < count; ++i)
        zip.add(QStringLiteral("SYMBOL%1.txt").arg(i), "x");
    return zip.bytes();
}

// A folder on PATH whose "7za" runs the real one, and while it unpacks pauses and resumes it ("slow") or pauses
// it for good ("stall"), as a slow or a hung disk would.
class ThrottledSevenZip {
public:
    // Puts the wrapper first on PATH. The old value is kept by the member initialiser, before the
    // body changes it.
    ThrottledSevenZip(const QString& mode)
        : m_oldPath(qgetenv("PATH"))
    {
        // Looked up before PATH changes. Afterwards the search would find the wrapper, and the
        // script would run itself over and over.
        const QString real = QStandardPaths::findExecutable(QStringLiteral("7za"));
        // Commands other than x go straight to the real program, so listing is not slowed. For x,
        // exec keeps the shell's process number, so the background loop can signal 7-Zip through
        // $me. It first waits until /proc shows that exec has happened; otherwise it would pause
        // the shell. "stall" stops the process once and leaves. "slow" pauses it for 0.2 s and
        // lets it run for 0.02 s, until kill finds no process. The loop's output is redirected, so
        // it does not hold 7-Zip's pipes open.
        const QByteArray script = "#!/bin/sh\n"
                                  "[ \"$1\" = x ] || exec '"
            + real.toUtf8()
            + "' \"$@\"\nme=$$\n(\n"
              "  i=0\n"
              "  while [ $i -lt 100000 ]; do\n"
              "    case \"$(readlink /proc/$me/exe)\" in */7za|*/7z) break;; esac\n"
              "    i=$((i+1))\n"
              "  done\n"
              "  if [ "
            + mode.toUtf8()
            + " = stall ]; then kill -STOP $me; exit 0; fi\n"
              "  while kill -STOP $me 2>/dev/null; do sleep 0.2; kill -CONT $me; sleep 0.02; done\n"
              ") >/dev/null 2>&1 </dev/null &\n"
              "exec '"
            + real.toUtf8() + "' \"$@\"\n";
        const QString path = m_dir.filePath(QStringLiteral("7za"));
        // Ready only if the real program was found, the script written and the file made
        // executable; a search of PATH passes over a file without that permission. The test checks
        // isReady() before it relies on the throttling.
        m_ready = !real.isEmpty() && writeFile(path, script)
            && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The variable belongs to the whole process, so 7za calls made while this object lives
        // find the wrapper first. Archives for a test are therefore made before it is constructed.
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_oldPath);
    }
    // Puts PATH back first; the folder with the script is deleted afterwards, with the members.
    ~ThrottledSevenZip() { qputenv("PATH", m_oldPath); }
    bool isReady() const { return m_ready; }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
    bool m_ready = false;
};

// Sees every program that a process runner begins, for as long as it lives.
class Observing {
public:
    // The observer is one setting for all process runners, not one per runner, and setting it
    // replaces the one before.
    explicit Observing(ProcessRunner::Observer observer) { ProcessRunner::setObserver(std::move(observer)); }
    // Clears the observer and does not bring back an earlier one, so two of these must not
    // overlap. What the observer refers to has to outlive this object.
    ~Observing() { ProcessRunner::setObserver({}); }
    // A copy would clear the observer at its own end while the first object still counts on it.
    Observing(const Observing&) = delete;
    Observing& operator=(const Observing&) = delete;
};

// The folder must exist, so that one deleted by mistake does not pass as emptied. Hidden and
// System are in the filter so that dot files and broken links count as leftovers too.
bool isEmptyFolder(const QString& path)
{
    return QDir(path).exists()
        && QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

} // namespace

// The window, the local server, the gate, the request log and the closer of message boxes come
// from the fixture. They are set up before and taken down after each test and each data row.
// QObject stands first among the bases because moc requires it.
class tst_backfill : public QObject, private BackfillFixture {
    Q_OBJECT
public:
    tst_backfill()
        : BackfillFixture(key)
    { }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // request composition and file choice, without a window
    void intradayUrl_data();
    void intradayUrl();
    void oneDayBase_data();
    void oneDayBase();
    void archiveAddress_data();
    void archiveAddress();
    void eodImportNames_data();
    void eodImportNames();

    // intraday runs
    void fiveDayBackfillImportsInOrder();
    void emptyQueueIsDoneAtOnce();
    void groupButtonTakesWatchedRowsOfEnabledSegments();
    void rowButtonQueuesItsRow();
    void fiveDayBackfillAppendsToTheQueue();
    void schemeFromTheConfiguration();
    void stopDropsTheAnswerOnItsWay();
    void failingSymbolIsGivenUp_data();
    void failingSymbolIsGivenUp();
    void intradayAnswerImportsOnlyItsSymbol();
    void everyEscapedCharacterOnTheWire();
    void barNamesTheRunAndItsPlace();
    void barTellsWhatItWaitsFor();

    // end of day
    void dialogForm();
    void eodImportOfWatchedSymbols();
    void eodImportOfEveryEntry();
    void eodFileImportsOnlyItsSymbol();
    void eodWithoutBaseIsRefused();
    void closedDialogIsNeverRead();
    void secondDialogStopsTheDownload();
    void hostileArchiveHarmsNothing();
    void failedUnpackImportsNothing();
    void eodImportTakesRegularFilesAndEmptiesWithoutFollowingLinks();
    void eodIntoALinkedFolderKeepsItsTarget();
    void archiveOutsideItsBoundsIsRefused_data();
    void archiveOutsideItsBoundsIsRefused();
    void archiveBiggerThanTheDiskIsRefused();
    void unpackIsStoppedOnlyWhenItStalls_data();
    void unpackIsStoppedOnlyWhenItStalls();
    void barShowsTheArchiveSoFar();

private:
    // With answers, the handler waits at the gate after logging the request. The test can then
    // look at the window while an answer is on its way and let the answers go one by one.
    enum class Hold { nothing, answers };

    // Starts an end-of-day download of the archive the local server answers with, through the dialog.
    QString startEod(const QByteArray& archive, const QStringList& watched);
    // The local server answers the backfill service at /bf, or the archives below /backfillS21/e/, with this
    // status and body, when held once the gate lets the answer go; every request is logged in m_log when it
    // arrives.
    QString serve(const std::string& pattern, const QByteArray& body, int status = 200, Hold hold = Hold::nothing);
    // Like serve and startEod it returns an empty string on success and otherwise what went wrong,
    // which VERIFY_STEP turns into a failed check in the calling test.
    QString startRun(const QStringList& symbols, const QStringList& exchanges);
    eoddata* openDialog();
    QString buttonText() const { return m_window->ui->backfillButton->text(); }
    QString barText() const { return m_window->ui->progressBarRT->format(); }
    // The match may lie anywhere in the text, so the patterns bring their own ^ at the start and
    // get the $ from speed or write it themselves.
    bool barMatches(const QString& pattern) const { return QRegularExpression(pattern).match(barText()).hasMatch(); }
};

namespace {
// The end of a transfer's text on the bar. The figure and its unit differ from run to run, so only
// their form is checked, as in " at 12.5 kB/s".
const QString speed = QStringLiteral(" at [0-9.]+ (bytes/sec|kB/s|MB/s)$");
} // namespace

void tst_backfill::initTestCase()
{
    const QString problem = setUpCase();
    // A failure here keeps Qt Test from running the test functions, which could not work without
    // the environment.
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_backfill::init()
{
    setUpTest();
    // Several tests change the current configuration, and a failed check returns from a test
    // before it can put it back. Setting it here keeps one test's limits out of the next.
    FeroluxConfig::setCurrent(m_db->config());
}

void tst_backfill::cleanup() { tearDownTest(); }

// Rows of symbol and day count with the query they must give. A change in what is escaped shows
// here without a server or a window.
void tst_backfill::intradayUrl_data()
{
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("days");
    QTest::addColumn<QString>("tail"); // the URL after "...&hash=BFKEY"

    QTest::newRow("plain") << "RELIANCE"
                           << "10"
                           << "&d=10&send=RELIANCE";
    QTest::newRow("ampersand as the services know it") << "M&M"
                                                       << "10"
                                                       << "&d=10&send=M%26M";
    QTest::newRow("hash would cut the query") << "A#B"
                                              << "5"
                                              << "&d=5&send=A%23B";
    QTest::newRow("plus would arrive as a blank") << "C+D"
                                                  << "5"
                                                  << "&d=5&send=C%2BD";
    QTest::newRow("blank, percent, question mark") << "E F%?"
                                                   << "5"
                                                   << "&d=5&send=E%20F%25%3F";
    QTest::newRow("control character") << QStringLiteral("G\tH") << "5"
                                       << "&d=5&send=G%09H";
    // Only the ampersand is escaped and the equals sign stays. The query then has a single real
    // "&send=", and the check on requestedSymbol must get "A&send=B" back whole.
    QTest::newRow("a send inside the symbol") << "A&send=B"
                                              << "5"
                                              << "&d=5&send=A%26send=B";
    QTest::newRow("others stay as they are") << "NIFTY-I_25/12=X|Y"
                                             << "30"
                                             << "&d=30&send=NIFTY-I_25/12=X|Y";
    // An ampersand in the day count would otherwise start a parameter of its own; as %26 it stays
    // inside the value of d.
    QTest::newRow("day count is a query value too") << "ACC"
                                                    << "5&x=1"
                                                    << "&d=5%26x=1&send=ACC";
}

void tst_backfill::intradayUrl()
{
    QFETCH(QString, symbol);
    QFETCH(QString, days);
    QFETCH(QString, tail);
    const QString url = BackfillUrl::intraday(
        QStringLiteral("http"), QStringLiteral("bf.example/path"), userId, QStringLiteral("BFKEY"), days, symbol);
    // The tail is joined on after arg(), which would read an escape such as %26 as a numbered
    // place marker.
    QCOMPARE(url, QStringLiteral("http://bf.example/path?uid=%1&hash=BFKEY").arg(userId) + tail);
    // The import takes the lines of the symbol that was asked for.
    QCOMPARE(BackfillUrl::requestedSymbol(url), symbol);
}

// Date and path become folders of the address, so either may make the base invalid. An empty
// expected base stands for a refusal.
void tst_backfill::oneDayBase_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("base"); // empty: no base

    QTest::newRow("as the server gives them") << "17052024"
                                              << "oneday"
                                              << "http://files:81/backfillS21/1/17052024/oneday/";
    // Empty values are accepted and leave their slashes standing, so this is a base and not a
    // refusal.
    QTest::newRow("no settings row") << ""
                                     << ""
                                     << "http://files:81/backfillS21/1///";
    QTest::newRow("slash in the date") << "2024/05"
                                       << "oneday"
                                       << "";
    QTest::newRow("backslash in the path") << "d"
                                           << "a\\b"
                                           << "";
    QTest::newRow("dot-dot") << ".."
                             << "oneday"
                             << "";
    QTest::newRow("dot-dot inside") << "d"
                                    << "x..y"
                                    << "";
    QTest::newRow("query") << "d"
                           << "one?x=1"
                           << "";
    QTest::newRow("fragment") << "d#x"
                              << "one"
                              << "";
    QTest::newRow("control character") << "d" << QStringLiteral("one\r") << "";
    QTest::newRow("encoded dot-dot") << "%2e%2e"
                                     << "oneday"
                                     << "";
    QTest::newRow("half encoded dot-dot") << "d"
                                          << ".%2E"
                                          << "";
    QTest::newRow("encoded slash") << "2024%2F05"
                                   << "oneday"
                                   << "";
    // One decoding turns %252E%252E into %2E%2E and a second turns that into two dots, so looking
    // only at the text as it came, or decoding just once, would miss it.
    QTest::newRow("twice encoded dot-dot") << "%252E%252E"
                                           << "oneday"
                                           << "";
    QTest::newRow("single dot") << "."
                                << "oneday"
                                << "";
    // %2D is a dash, which does no harm in a folder name. The escape is passed on as written and
    // not decoded in the address.
    QTest::newRow("other escapes are fine") << "2024%2D05"
                                            << "one"
                                            << "http://files:81/backfillS21/1/2024%2D05/one/";
    QTest::newRow("single dot and dashes are fine") << "2024-05-17"
                                                    << "v.1"
                                                    << "http://files:81/backfillS21/1/2024-05-17/v.1/";
}

void tst_backfill::oneDayBase()
{
    QFETCH(QString, date);
    QFETCH(QString, path);
    QFETCH(QString, base);
    QCOMPARE(BackfillUrl::oneDayBase(QStringLiteral("http"), QStringLiteral("files:81"), date, path), base);
}

void tst_backfill::archiveAddress_data()
{
    QTest::addColumn<int>("feed");
    QTest::addColumn<int>("period");
    QTest::addColumn<QString>("name");

    // The order must be that of the entries in the dialog's feed box, since the test selects by
    // index. Five feeds and three periods give 15 rows; feed 1 with period 2 is FUTURE-3.zip.
    const QStringList feeds { "CASH", "FUTURE", "COMM", "CURRENCY", "SPOT" };
    for (int f = 0; f < feeds.size(); ++f)
        for (int p = 0; p < 3; ++p) {
            const QString name = feeds.at(f) + QLatin1Char('-') + QString::number(p + 1) + QStringLiteral(".zip");
            QTest::newRow(qPrintable(name)) << f << p << name;
        }
}

void tst_backfill::archiveAddress()
{
    QFETCH(int, feed);
    QFETCH(int, period);
    QFETCH(QString, name);
    // The dialog is made on its own, without a main window; its two boxes are all that the name is
    // read from here.
    eoddata dialog;
    dialog.ui->eodFeedBox->setCurrentIndex(feed);
    dialog.ui->eodDataSelectorBox->setCurrentIndex(period);
    QCOMPARE(dialog.archiveName(), name);

    // Only the folder after /backfillS21 turns into the archives' one; a "/1/" of the date or path stays.
    const QString base = QStringLiteral("http://files:81/backfillS21/1/1/1/");
    const QString turned = BackfillUrl::endOfDayBase(base);
    // The name is simply joined on, so the turned base must keep its closing slash.
    QCOMPARE(turned + name, QStringLiteral("http://files:81/backfillS21/e/1/1/") + name);
    QCOMPARE(BackfillUrl::endOfDayBase(turned), turned); // a second archive changes nothing more
}

void tst_backfill::eodImportNames_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("watchListOnly");
    QTest::addColumn<QStringList>("imported");

    // One entry for each way a name can miss or match: a plain match, an ampersand, an upper-case
    // extension, no extension at all, a doubled extension and a symbol that is not watched.
    const QStringList entries { "ACC.txt", "M&M.txt", "RELIANCE.TXT", "SBIN", "TCS.txt.txt", "X.txt" };
    QTest::newRow("every entry") << entries << false << entries;
    // RELIANCE.TXT keeps its upper-case extension and is no watched name; one ".txt" only is taken off.
    QTest::newRow("watch list only") << entries << true << QStringList { "ACC.txt", "M&M.txt", "SBIN" };
}

void tst_backfill::eodImportNames()
{
    QFETCH(QStringList, entries);
    QFETCH(bool, watchListOnly);
    QFETCH(QStringList, imported);
    const QStringList watched { "ACC", "M&M", "RELIANCE", "SBIN", "TCS" };
    // Called on the class, without a worker, a folder or files: the choice depends on these three
    // arguments alone.
    QCOMPARE(liveDataUpdator::eodImportNames(entries, watchListOnly, watched), imported);
}

QString tst_backfill::serve(const std::string& pattern, const QByteArray& body, int status, Hold hold)
{
    // The handler runs later, on a thread of the server. It keeps references to the log and the
    // gate, which belong to the fixture, and copies of the content, status and hold, because the
    // arguments of serve are gone by then.
    RequestLog& log = *m_log;
    AnswerGate& gate = *m_gate;
    const std::string content = body.toStdString();
    m_http->server().Get(
        pattern, [&log, &gate, content, status, hold](const httplib::Request& request, httplib::Response& response) {
            // Logged before the gate, so a held request is counted already. Tests that expect no
            // further request rely on that.
            log.add(request);
            if (hold == Hold::answers)
                gate.pass();
            response.status = status;
            response.set_content(content, "application/octet-stream");
        });
    // The route is registered before the server starts. Its port is known only after the start,
    // which is why the callers ask for hostPort() after this.
    return m_http->start() ? QString() : QStringLiteral("the local server found no port");
}

// Stores the watch list and hands the window its configuration, which starts the live feed and builds the table.
QString tst_backfill::startRun(const QStringList& symbols, const QStringList& exchanges)
{
    // Stored before enableInterface, which reads the watch list when it builds the table.
    WindowTests::storeWatchList(symbols, exchanges);
    m_window->enableInterface(userId, { "1", "3", "5", "10", "20", "30" }, QString());
    // One row per entry, and a symbol given twice counts twice. A table of another length is
    // reported here, before the test goes on to address rows by number.
    const int rows = m_window->ui->displayTableWidget->rowCount();
    return rows == symbols.size() ? QString() : QStringLiteral("the table has %1 rows").arg(rows);
}

void tst_backfill::fiveDayBackfillImportsInOrder()
{
    // Port 0 lets the system choose a free one. The uid and hash are those the window will send,
    // so the requests can be logged with "hash=ok".
    VendorSim sim({ "--port", "0", "--verbose", "--uid", userId, "--hash", key });
    QVERIFY(sim.isReady());
    // The backfill goes through a local relay that holds vendor-sim's answers until the test lets them go.
    AnswerGate& gate = *m_gate;
    const int simPort = sim.port();
    // Added to on the server's thread and read on the test's thread at the end, hence atomic.
    std::atomic<int> sentBars { 0 }; // the lines of bars the service answered with
    m_http->server().Get(
        "/backfill", [&gate, &sentBars, simPort](const httplib::Request& request, httplib::Response& response) {
            httplib::Client service("127.0.0.1", simPort);
            // The target is passed on as it came, path and query, so vendor-sim logs the request
            // with the program's own escaping.
            const httplib::Result answer = service.Get(request.target.c_str());
            if (answer) {
                // Trimming takes off the last newline, so the lines are the newlines left plus
                // one: three lines have two newlines between them. An empty body must count as 0
                // and not as 1.
                const QByteArray body = QByteArray::fromStdString(answer->body).trimmed();
                sentBars += body.isEmpty() ? 0 : int(body.count('\n')) + 1;
            }
            // vendor-sim has answered and logged the request by now; only the way back to the
            // program is held.
            gate.pass();
            response.status = answer ? answer->status : 502;
            if (answer)
                response.set_content(answer->body, "text/plain");
        });
    QVERIFY(m_http->start());
    // Only the backfill goes through the relay. The live feed asks vendor-sim directly, so holding
    // a backfill answer at the gate does not hold up the feed.
    makeWindow(m_http->hostPort() + QStringLiteral("/backfill"), sim.hostPort() + QStringLiteral("/rt/get"));
    const QStringList symbols { "ACC", "M&M", "SBIN", "INFY", "ITC" };
    VERIFY_STEP(startRun(symbols, repeated(symbols.size(), QStringLiteral("CASH"))));

    QSignalSpy live(m_window->liveDownloader, &MyDownloader::downloadfinished);
    m_window->do5DayBackfill();
    QCOMPARE(buttonText(), QStringLiteral("Stop"));
    // While the first answer is held, the live feed goes on beside the run.
    QTRY_COMPARE_WITH_TIMEOUT(m_gate->arrived(), 1, eventually);
    // Counted while the first backfill answer is held. Two more live answers after this point must
    // have come during the backfill, and not from before it.
    const int answered = live.count();
    QTRY_VERIFY_WITH_TIMEOUT(live.count() >= answered + 2, eventually);
    m_gate->open();
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Backfill Done"), eventually);
    QCOMPARE(buttonText(), QStringLiteral("Backfill"));
    QVERIFY(m_window->ui->backfillButton->isEnabled());

    // The downloads, one after the other in row order, each with five days, and as many imports.
    QStringList backfills;
    QStringList expected;
    int firstBackfill = -1, lastBackfill = -1, liveBetween = 0;
    const QStringList requests = sim.requestLog();
    for (int i = 0; i < requests.size(); ++i) {
        // The blank after the path keeps requests for /backfillS21/ out of the list.
        if (requests.at(i).startsWith(QLatin1String("GET /backfill "))) {
            // Takes the request without its outcome, which follows the arrow in the log.
            backfills << requests.at(i).section(QLatin1String(" -> "), 0, 0);
            firstBackfill = firstBackfill < 0 ? i : firstBackfill;
            lastBackfill = i;
        }
    }
    // Counts the live requests between the first and the last backfill request. With no backfill
    // logged, firstBackfill is still -1 and the loop does not run.
    for (int i = firstBackfill; i >= 0 && i < lastBackfill; ++i)
        liveBetween += requests.at(i).startsWith(QLatin1String("GET /rt/get ")) ? 1 : 0;
    for (const QString& symbol : symbols)
        expected << QStringLiteral("GET /backfill uid=%1 d=5 send=%2 hash=ok").arg(userId, symbol);
    QCOMPARE(backfills, expected);
    // One import for each answer, and each of them of the whole answer file: an answer that had to
    // be sifted would name another file and break the equality.
    QCOMPARE(importsOf(journalLines(), QStringLiteral("autobackfill.txt")), repeated(symbols.size(), intradayImport()));
    const QMap<QString, int> bars = storedBars(true);
    for (const QString& symbol : symbols)
        QVERIFY2(bars.value(symbol) > 300, qPrintable(symbol)); // five days of one-minute bars
    // The run's end in the event log counts every bar the service sent.
    QCOMPARE(lastRunEnd(QStringLiteral("backfill")),
        QStringLiteral("start-up run ended: Backfill Done; 5 answers, 5 symbols and %1 bars imported, 0 given up, 0 "
                       "lines of other symbols dropped")
            .arg(sentBars.load()));
    // The live feed went on beside the run.
    QVERIFY2(liveBetween > 0, qPrintable(requests.join(QLatin1Char('\n'))));
}

void tst_backfill::emptyQueueIsDoneAtOnce()
{
    // No server of this test stands behind these addresses. With nothing to ask for, the run must
    // end without needing one.
    makeWindow(QStringLiteral("127.0.0.1:9/backfill"), QStringLiteral("127.0.0.1:9/rt"));
    VERIFY_STEP(startRun({}, {}));
    // The checks follow without a turn of the event loop, so the run has to be over by the time
    // the click returns.
    m_window->on_backfillButton_clicked();
    QCOMPARE(barText(), QStringLiteral("Backfill Done"));
    QCOMPARE(buttonText(), QStringLiteral("Backfill"));
    QVERIFY(!m_window->backfillDownloader->pollTimer->isActive());
    QVERIFY(!m_window->backfillDownloader->currentReply);
}

void tst_backfill::groupButtonTakesWatchedRowsOfEnabledSegments()
{
    makeWindow(QStringLiteral("bf.example/b"), QStringLiteral("127.0.0.1:9/rt"));
    // BSE is not a backfill exchange; DUP stands in two rows; GONE is in the table but no longer watched.
    VERIFY_STEP(startRun({ "ACC", "OTHER", "DUP", "GONE", "DUP" }, { "CASH", "NCDEX", "FUTURE", "MCX", "FUTURE" }));
    // The lists of symbols and exchanges belong together by index. The table is rebuilt after this
    // change, so OTHER's row shows BSE.
    m_window->importWorker->corrExchList[1] = QStringLiteral("BSE");
    m_window->addDisplayTable();
    // Both lists lose index 3, or the exchanges after it would shift against their symbols. The
    // table is not rebuilt this time, which is how GONE stays on screen without being watched.
    m_window->importWorker->selectedSymbolsList.removeAt(3);
    m_window->importWorker->corrExchList.removeAt(3);
    m_window->ui->daysBox->setCurrentText(QStringLiteral("10"));
    // A segment button that is disabled takes its exchange out of backfill.
    m_window->ui->cashBox->setEnabled(false);

    // ACC falls out with the disabled segment, OTHER with its exchange, and GONE because it is not
    // watched. The two rows of DUP remain.
    m_window->on_backfillButton_clicked();
    const QString head = QStringLiteral("http://bf.example/b?uid=%1&hash=%2&d=10&send=").arg(userId, key);
    // The first request leaves the queue and becomes the downloader's address, so of two requests
    // only one is still queued.
    QCOMPARE(m_window->backfillDownloader->url.toString(), head + QStringLiteral("DUP"));
    QCOMPARE(m_window->importWorker->backfillQueue, QStringList { head + QStringLiteral("DUP") });

    // The five-day backfill asks for every row of a backfill exchange, watched or not.
    m_window->on_backfillButton_clicked(); // stops the run
    QCOMPARE(buttonText(), QStringLiteral("Backfill"));
    QVERIFY(m_window->importWorker->backfillQueue.isEmpty());
    m_window->ui->cashBox->setEnabled(true);
    // With cash enabled again four rows qualify in table order: ACC is under way, and DUP, GONE
    // and DUP wait. OTHER stays out because BSE is no backfill exchange.
    m_window->do5DayBackfill();
    const QString five = QStringLiteral("http://bf.example/b?uid=%1&hash=%2&d=5&send=").arg(userId, key);
    QCOMPARE(m_window->backfillDownloader->url.toString(), five + QStringLiteral("ACC"));
    QCOMPARE(m_window->importWorker->backfillQueue,
        QStringList({ five + QStringLiteral("DUP"), five + QStringLiteral("GONE"), five + QStringLiteral("DUP") }));
}

void tst_backfill::rowButtonQueuesItsRow()
{
    RequestLog& log = *m_log;
    VERIFY_STEP(serve("/bf", "M&M,20261217,09:15:00,1,2,0.5,1.5,10,0\n"));
    makeWindow(m_http->hostPort() + QStringLiteral("/bf"), QStringLiteral("127.0.0.1:9/rt"));
    VERIFY_STEP(startRun({ "ACC", "M&M", "IDX" }, { "CASH", "CASH", "SPOTINDEX" }));
    m_window->ui->daysBox->setCurrentText(QStringLiteral("30"));

    QuoteTableView* table = m_window->ui->displayTableWidget;
    // Column 3 holds the rows' own buttons, and row 1 is M&M.
    QVERIFY(table->hasButton(1, 3));
    QCOMPARE(table->buttonLook(3)->text(), QStringLiteral("Backfill"));
    table->clickButton(1, 3);
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Backfill Done"), eventually);
    QCOMPARE(log.count(), 1);
    // arg() with two values fills the two lowest markers, %1 and %2. The %26 of the escaped
    // ampersand is left as it stands.
    QCOMPARE(log.seen().first().target, QStringLiteral("/bf?uid=%1&hash=%2&d=30&send=M%26M").arg(userId, key));
    QCOMPARE(importsOf(journalLines(), QStringLiteral("autobackfill.txt")), QStringList { intradayImport() });
    QCOMPARE(lastRunEnd(QStringLiteral("backfill")),
        QStringLiteral("row run ended: Backfill Done; 1 answers, 1 symbols and 1 bars imported, 0 given up, 0 lines of "
                       "other symbols dropped"));

    // A row that is no longer watched asks for nothing and leaves the queue empty.
    m_window->importWorker->selectedSymbolsList.removeFirst();
    // ACC is taken from both lists, while its row 0 stays in the table. Its button can therefore
    // still be clicked.
    m_window->importWorker->corrExchList.removeFirst();
    // An entry from before shows that the click clears the queue; an empty queue at the end would
    // prove nothing if it had been empty at the start.
    m_window->importWorker->backfillQueue = QStringList { QStringLiteral("left over") };
    table->clickButton(0, 3);
    QCoreApplication::processEvents(); // what the click left for the event loop
    QVERIFY(m_window->importWorker->backfillQueue.isEmpty());
    QCOMPARE(buttonText(), QStringLiteral("Backfill"));
    // Nothing is on its way, and no tick is due that would send anything.
    QVERIFY(!m_window->backfillDownloader->pollTimer->isActive());
    QVERIFY(!m_window->backfillDownloader->currentReply);
    QCOMPARE(log.count(), 1);
}

void tst_backfill::fiveDayBackfillAppendsToTheQueue()
{
    makeWindow(QStringLiteral("bf.example/b"), QStringLiteral("127.0.0.1:9/rt"));
    VERIFY_STEP(startRun({ "ACC", "SBIN" }, { "CASH", "CASH" }));
    // Unlike the row button, the five-day backfill keeps what is queued. The earlier entries go
    // first, so the first of them becomes the download and the new rows line up behind the second.
    m_window->importWorker->backfillQueue
        = QStringList { QStringLiteral("http://first/"), QStringLiteral("http://second/") };
    m_window->do5DayBackfill();
    const QString five = QStringLiteral("http://bf.example/b?uid=%1&hash=%2&d=5&send=").arg(userId, key);
    QCOMPARE(m_window->backfillDownloader->url.toString(), QStringLiteral("http://first/"));
    QCOMPARE(m_window->importWorker->backfillQueue,
        QStringList({ QStringLiteral("http://second/"), five + QStringLiteral("ACC"), five + QStringLiteral("SBIN") }));
}

void tst_backfill::schemeFromTheConfiguration()
{
    FeroluxConfig config = m_db->config();
    config.serviceScheme = QStringLiteral("https");
    FeroluxConfig::setCurrent(config);
    makeWindow(QStringLiteral("bf.example/b"), QStringLiteral("live.example/rt"));
    // Put back before any request is composed. The https addresses checked below can then come
    // only from the scheme the window took over when it was made.
    FeroluxConfig::setCurrent(m_db->config());
    VERIFY_STEP(startRun({ "ACC" }, { "CASH" }));
    QCOMPARE(m_window->urlScheme, QStringLiteral("https"));
    QVERIFY(m_window->liveDownloader->url.toString().startsWith(QStringLiteral("https://live.example/rt?")));
    m_window->do5DayBackfill();
    QVERIFY(m_window->backfillDownloader->url.toString().startsWith(QStringLiteral("https://bf.example/b?")));
    // The answers' size limits go with each kind of answer.
    QCOMPARE(m_window->liveDownloader->byteLimit, m_db->config().liveBytes);
    // The two downloaders carry different limits, since an answer of the live feed and one of the
    // backfill differ in size.
    QCOMPARE(m_window->backfillDownloader->byteLimit, m_db->config().backfillBytes);
}

void tst_backfill::stopDropsTheAnswerOnItsWay()
{
    RequestLog& log = *m_log;
    // Every request gets this one line of ACC, also the request for SBIN; the second run below
    // depends on that.
    VERIFY_STEP(serve("/bf", "ACC,20261217,09:15:00,1,2,0.5,1.5,10,0\n", 200, Hold::answers));
    makeWindow(m_http->hostPort() + QStringLiteral("/bf"), QStringLiteral("127.0.0.1:9/rt"));
    VERIFY_STEP(startRun({ "ACC", "SBIN" }, { "CASH", "CASH" }));

    m_window->on_backfillButton_clicked();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->backfillDownloader->currentReply, eventually);
    // Waits until the server has the request. A stop before that could simply prevent the sending,
    // and the dropping of an answer would go untested.
    QTRY_COMPARE_WITH_TIMEOUT(m_gate->arrived(), 1, eventually);
    m_window->on_backfillButton_clicked(); // the button reads "Stop"
    QCOMPARE(buttonText(), QStringLiteral("Backfill"));
    QVERIFY(m_window->importWorker->backfillQueue.isEmpty());
    QVERIFY(!m_window->backfillDownloader->currentReply);
    QVERIFY(!m_window->backfillDownloader->pollTimer->isActive());

    // The server answers now, to a request the program has dropped.
    m_gate->open();
    // The handler has left the gate, and one turn of the event loop gives a late answer its chance
    // to do harm before the checks.
    QTRY_COMPARE_WITH_TIMEOUT(m_gate->passed(), 1, eventually);
    QCoreApplication::processEvents();
    QCOMPARE(log.count(), 1);
    QVERIFY(!QFile::exists(Paths::backfillFile()));
    QVERIFY(importsOf(journalLines(), QStringLiteral("autobackfill.txt")).isEmpty());
    QVERIFY(barText() != QStringLiteral("Backfill Done"));

    // The next run asks afresh and imports its own answers only: ACC's whole; SBIN's holds only a line of ACC,
    // no bar of SBIN, so each of its three attempts fails and SBIN is given up.
    m_window->on_backfillButton_clicked();
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Backfill Done, 1 failed"), eventually);
    // The first entry belongs to the stopped run and the other four to the second: one request for
    // ACC and three for SBIN. The day count is 1, the first choice handed over by startRun.
    QCOMPARE(m_log->backfills(), QStringList({ "ACC d=1", "ACC d=1", "SBIN d=1", "SBIN d=1", "SBIN d=1" }));
    // Two answers carried ACC's bar, but the one of the stopped run was dropped, so there is one
    // import.
    QCOMPARE(importsOf(journalLines(), QStringLiteral("autobackfill.txt")), QStringList { intradayImport() });
}

void tst_backfill::failingSymbolIsGivenUp_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("bodyBytes"); // of BAD's answer
    QTest::newRow("server error") << 500 << 16;
    // The status is a success, but 256 KiB is four times the limit of 64 KiB set in the test, so
    // the answer is cut. It must count as a failure just as the server error does.
    QTest::newRow("cut at its limit") << 200 << (256 << 10);
}

void tst_backfill::failingSymbolIsGivenUp()
{
    QFETCH(int, status);
    QFETCH(int, bodyBytes);
    FeroluxConfig config = m_db->config();
    config.backfillBytes = 64 << 10;
    FeroluxConfig::setCurrent(config);
    RequestLog& log = *m_log;
    m_http->server().Get(
        "/bf", [&log, status, bodyBytes](const httplib::Request& request, httplib::Response& response) {
            log.add(request);
            const std::string symbol = request.get_param_value("send");
            if (symbol != "BAD") {
                response.set_content(symbol + ",20261217,09:15:00,1,2,0.5,1.5,10,0\n", "text/plain");
                return;
            }
            response.status = status;
            response.set_content(std::string(static_cast<size_t>(bodyBytes), 'B'), "text/plain");
        });
    QVERIFY(m_http->start());
    makeWindow(m_http->hostPort() + QStringLiteral("/bf"), QStringLiteral("127.0.0.1:9/rt"));
    VERIFY_STEP(startRun({ "ACC", "BAD", "SBIN" }, { "CASH", "CASH", "CASH" }));
    // Set before the run starts, so that the first wait is recorded too.
    recordRetryWaits();

    m_window->on_backfillButton_clicked();
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Backfill Done, 1 failed"), eventually);
    FeroluxConfig::setCurrent(m_db->config());
    QCOMPARE(buttonText(), QStringLiteral("Backfill"));
    QVERIFY(!m_window->backfillDownloader->pollTimer->isActive());

    // BAD is asked three times, each wait longer than the one before, and then the run goes on with SBIN.
    QStringList sends;
    for (const SeenRequest& s : log.seen())
        sends << s.target.section(QLatin1String("&send="), 1);
    QCOMPARE(sends, QStringList({ "ACC", "BAD", "BAD", "BAD", "SBIN" }));
    // Three waits for five requests: before BAD's second and third attempts, and before SBIN's
    // first, since a symbol that follows one given up waits as well. ACC and BAD's first attempt
    // go out without a wait.
    QTRY_COMPARE_WITH_TIMEOUT(m_retryWaits.size(), 3, eventually);
    QVERIFY2(m_retryWaits.at(1) > m_retryWaits.at(0), "the back-off grows");
    QCOMPARE(importsOf(journalLines(), QStringLiteral("autobackfill.txt")), repeated(2, intradayImport()));
    // The keys of a QMap come sorted, so this holds whatever the order of the imports was. BAD
    // must have left no row.
    QCOMPARE(storedBars(true).keys(), QStringList({ "ACC", "SBIN" }));
    QCOMPARE(lastRunEnd(QStringLiteral("backfill")),
        QStringLiteral("user run ended: Backfill Done, 1 failed; 2 answers, 2 symbols and 2 bars imported, 1 given "
                       "up, 0 lines of other symbols dropped"));
}

void tst_backfill::intradayAnswerImportsOnlyItsSymbol()
{
    // Two lines of the symbol asked for, followed by one line each of two others. The bar's
    // message and the event log must both count those two as dropped.
    const QByteArray own = "RELIANCE,20261217,09:15:00,1,2,0.5,1.5,10,0\nRELIANCE,20261217,09:16:00,1,2,0.5,1.5,10,0\n";
    const QByteArray answer = own + "TCS,20261217,09:15:00,1,2,0.5,1.5,10,0\nNIFTY-I,20261217,09:15:00,1,2,1,1,1,0\n";
    VERIFY_STEP(serve("/bf", answer));
    makeWindow(m_http->hostPort() + QStringLiteral("/bf"), QStringLiteral("127.0.0.1:9/rt"));
    VERIFY_STEP(startRun({ "RELIANCE", "NIFTY-I" }, { "CASH", "FUTURE" }));

    m_window->ui->displayTableWidget->clickButton(0, 3);
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Backfill Done, 2 lines of other symbols dropped"), eventually);
    // NIFTY-I is watched, but RELIANCE's answer is no source of its bars.
    QCOMPARE(storedBars(true), (QMap<QString, int> { { QStringLiteral("RELIANCE"), 2 } }));
    QCOMPARE(lastRunEnd(QStringLiteral("backfill")),
        QStringLiteral("row run ended: Backfill Done, 2 lines of other symbols dropped; 1 answers, 1 symbols and 2 "
                       "bars imported, 0 given up, 2 lines of other symbols dropped"));
    QCOMPARE(readFile(Paths::backfillFile()), answer); // the answer stays as it came
    // The format file is searched for, as it goes with an intraday import of either data file. The
    // single entry therefore shows both that the sifted file was imported and that the whole
    // answer was not.
    QCOMPARE(importsOf(journalLines(), QStringLiteral("dataFormat.dll")),
        QStringList { QStringLiteral("Import(0,%1,%2)")
                          .arg(Paths::native(Paths::siftedImportFile()), Paths::native(Paths::backfillFormatFile())) });
}

void tst_backfill::everyEscapedCharacterOnTheWire()
{
    RequestLog& log = *m_log;
    // An empty answer is no failure: the run ends with "Backfill Done" and none failed. So each
    // symbol is asked for once, and the list of sends has one entry per symbol.
    VERIFY_STEP(serve("/bf", QByteArray()));
    makeWindow(m_http->hostPort() + QStringLiteral("/bf"), QStringLiteral("127.0.0.1:9/rt"));
    m_window->SecureKey = QStringLiteral("k+y#z");
    VERIFY_STEP(
        startRun({ "M&M", "A#B", "C+D", "E F", "50%", "G?H" }, { "CASH", "CASH", "CASH", "CASH", "CASH", "CASH" }));
    m_window->do5DayBackfill();
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Backfill Done"), eventually);
    QStringList sends;
    for (const SeenRequest& s : log.seen()) {
        // A call of arg() with one value fills only the lowest marker, %1. The escapes %2B and %23
        // of the key therefore stay in the expected text.
        QVERIFY2(s.target.startsWith(QStringLiteral("/bf?uid=%1&hash=k%2By%23z&d=5&send=").arg(userId)),
            qPrintable(s.target));
        sends << s.target.section(QLatin1String("&send="), 1);
    }
    QCOMPARE(sends,
        QStringList({ QStringLiteral("M%26M"), QStringLiteral("A%23B"), QStringLiteral("C%2BD"),
            QStringLiteral("E%20F"), QStringLiteral("50%25"), QStringLiteral("G%3FH") }));
}

eoddata* tst_backfill::openDialog()
{
    m_window->on_pushButton_clicked();
    // The slot returns with the dialog still open, so the test can work its controls. The window
    // drops the dialog after it closes, so the pointer must not be used once the event loop has
    // run again.
    eoddata* dialog = m_window->eodDialog;
    return dialog;
}

// While each answer after the first is held, the bar shows the last transfer: the run, its place and the symbol
// as the trader knows it, not as the URL carries it.
void tst_backfill::barNamesTheRunAndItsPlace()
{
    VERIFY_STEP(serve("/bf", QByteArray(), 200, Hold::answers));
    makeWindow(m_http->hostPort() + QStringLiteral("/bf"), QStringLiteral("127.0.0.1:9/rt"));
    VERIFY_STEP(startRun({ "ACC", "M&M", "SBIN" }, { "CASH", "CASH", "CASH" }));

    m_window->on_backfillButton_clicked();
    QTRY_COMPARE_WITH_TIMEOUT(m_gate->arrived(), 1, eventually);
    // Lets one answer through. When the second request has arrived and is held, the bar still
    // shows the first transfer, and its text can be checked without a race.
    m_gate->release();
    QTRY_COMPARE_WITH_TIMEOUT(m_gate->arrived(), 2, eventually);
    QTRY_VERIFY2_WITH_TIMEOUT(
        barMatches(QStringLiteral("^Backfill 1 of 3: ACC") + speed), qPrintable(barText()), eventually);
    m_gate->release();
    QTRY_COMPARE_WITH_TIMEOUT(m_gate->arrived(), 3, eventually);
    QTRY_VERIFY2_WITH_TIMEOUT(
        barMatches(QStringLiteral("^Backfill 2 of 3: M&M") + speed), qPrintable(barText()), eventually);
    m_gate->open();
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Backfill Done"), eventually);
}

// A server that fails every request: each attempt after a failure, and the first attempt of each symbol after
// symbols given up, waits; the bar names what it waits for while the attempt is held at the gate.
void tst_backfill::barTellsWhatItWaitsFor()
{
    // With status 503 each attempt fails, and the body plays no part. Three failures give a symbol
    // up.
    VERIFY_STEP(serve("/bf", "busy", 503, Hold::answers));
    makeWindow(m_http->hostPort() + QStringLiteral("/bf"), QStringLiteral("127.0.0.1:9/rt"));
    VERIFY_STEP(startRun({ "A", "M&M", "C" }, { "CASH", "CASH", "CASH" }));

    m_window->on_backfillButton_clicked();
    QTRY_COMPARE_WITH_TIMEOUT(m_gate->arrived(), 1, eventually);
    m_gate->release();
    QTRY_COMPARE_WITH_TIMEOUT(m_gate->arrived(), 2, eventually);
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Waiting 1 s to ask A again"), eventually);
    // The second and third attempts fail, so the fourth request to arrive is the first one for
    // M&M. Its text lacks "again", because M&M has not been asked for before.
    m_gate->release(2); // A is given up
    QTRY_COMPARE_WITH_TIMEOUT(m_gate->arrived(), 4, eventually);
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Waiting 1 s to ask M&M"), eventually);
    // Three more failures. A pattern is used because the seconds shown depend on when the bar is
    // read; the 3.2 s may be seen as 4, 3, 2 or 1.
    m_gate->release(3); // so is M&M; C waits 3.2 s before its first attempt, and the bar counts it down
    QTRY_VERIFY2_WITH_TIMEOUT(
        barMatches(QStringLiteral("^Waiting [1-4] s to ask C$")), qPrintable(barText()), eventually);
    // Stops during the wait, when no request is on its way, so the button has to work in that
    // state too.
    m_window->on_backfillButton_clicked(); // Stop
    QCOMPARE(buttonText(), QStringLiteral("Backfill"));
}

void tst_backfill::dialogForm()
{
    eoddata dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("eoddata"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Brixel EOD"));
    QCOMPARE(dialog.size(), QSize(500, 305));
    QCOMPARE(dialog.minimumSize(), QSize(500, 305));
    QCOMPARE(dialog.maximumSize(), QSize(1000, 1000));
    QVERIFY(!dialog.windowIcon().isNull());
    // The flag and the tick checked further down must start out alike, or the dialog would report
    // a choice that it does not show.
    QVERIFY(dialog.watchListOnly);
    const Ui::eoddata& ui = *dialog.ui;
    QCOMPARE(ui.eodBackfillGroup->geometry(), QRect(60, 50, 371, 171));
    QCOMPARE(ui.eodBackfillGroup->title(), QStringLiteral("EOD Backfill"));
    QCOMPARE(ui.backfillButton->geometry(), QRect(240, 99, 111, 44));
    QCOMPARE(ui.backfillButton->text(), QStringLiteral("Backfill"));
    QCOMPARE(ui.backfillButton->styleSheet(), QStringLiteral("background-color: rgb(0, 170, 255);"));
    QCOMPARE(ui.eodFeedBox->geometry(), QRect(150, 100, 71, 42));
    QCOMPARE(ui.eodFeedBox->count(), 5);
    QCOMPARE(ui.feedLabel->text(), QStringLiteral("Feed"));
    QCOMPARE(ui.endDateLabel->text(), QStringLiteral("Select EOD"));
    QCOMPARE(ui.eodDataSelectorBox->geometry(), QRect(20, 100, 111, 42));
    // The position matters and not only the text: index 2 is what turns into the "-3" of the
    // archive's name.
    QCOMPARE(ui.eodDataSelectorBox->itemText(2), QStringLiteral("pastYears"));
    QCOMPARE(ui.selectedSymbolsBackfill->geometry(), QRect(20, 40, 331, 20));
    QCOMPARE(ui.selectedSymbolsBackfill->text(), QStringLiteral("WatchList Symbol EOD Backfill Only"));
    QVERIFY(ui.selectedSymbolsBackfill->isChecked());
    QCOMPARE(ui.eodBackfillGroup->font().family(), QStringLiteral("Verdana"));
    QCOMPARE(ui.eodBackfillGroup->font().pointSize(), 10);
    QCOMPARE(ui.feedLabel->font().pointSize(), 9);
    QCOMPARE(ui.selectedSymbolsBackfill->font().pointSize(), 11);
}

void tst_backfill::eodImportOfWatchedSymbols()
{
    VendorSim sim({ "--port", "0", "--verbose", "--around-the-clock" });
    QVERIFY(sim.isReady());
    makeWindow(sim.hostPort() + QStringLiteral("/backfill"), sim.hostPort() + QStringLiteral("/rt/get"));
    VERIFY_STEP(startRun({ "ACC", "M&M", "NIFTY-I" }, { "CASH", "CASH", "FUTURE" }));
    // A base as the settings give it, with "/1/" after /backfillS21. The window has to turn that
    // part into "/e/" before it asks for an archive.
    m_window->oneDayBackfillUrl = QStringLiteral("http://%1/backfillS21/1/17052024/oneday/").arg(sim.hostPort());
    // A file left from an earlier archive is not taken for one of this archive.
    QVERIFY(writeFile(Paths::backfillFolder() + QStringLiteral("/STALE.txt"), "STALE,20240102,1,1,1,1,1,0\n"));
    // STALE is made a watched name so that the watch list would let its file through. Only
    // emptying the folder before the import can keep it out.
    m_window->importWorker->selectedSymbolsList << QStringLiteral("STALE");
    m_window->importWorker->corrExchList << QStringLiteral("CASH");

    eoddata* dialog = openDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isModal());
    dialog->ui->eodFeedBox->setCurrentText(QStringLiteral("CASH"));
    // CASH and index 0 make CASH-1.zip, the one archive expected in the request log at the end.
    dialog->ui->eodDataSelectorBox->setCurrentIndex(0);
    dialog->ui->backfillButton->click();
    QCOMPARE(buttonText(), QStringLiteral("Stop"));
    QTRY_VERIFY(!m_window->eodDialog); // gone once control is back in the event loop
    QCOMPARE(
        m_window->oneDayBackfillUrl, QStringLiteral("http://%1/backfillS21/e/17052024/oneday/").arg(sim.hostPort()));

    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Backfill Done"), eventually);
    QCOMPARE(buttonText(), QStringLiteral("Backfill"));
    // NIFTY-I is watched under FUTURE and has no import from the cash archive. The files come in
    // name order, ACC before M&M.
    QCOMPARE(importsOf(journalLines(), QStringLiteral("dataFormatEod")),
        QStringList({ eodImport(QStringLiteral("ACC.txt")), eodImport(QStringLiteral("M&M.txt")) }));
    const QMap<QString, int> days = storedBars(false);
    QCOMPARE(days.keys(), QStringList({ "ACC", "M&M" }));
    QVERIFY(days.value(QStringLiteral("ACC")) >= 15);
    QCOMPARE(lastRunEnd(QStringLiteral("eod")),
        QStringLiteral("EOD run ended: Backfill Done; 1 answers, 2 symbols and %1 bars imported, 0 given up, 0 lines "
                       "of other symbols dropped")
            .arg(days.value(QStringLiteral("ACC")) + days.value(QStringLiteral("M&M"))));
    QVERIFY(QDir(Paths::backfillFolder()).exists());
    QVERIFY(
        QDir(Paths::backfillFolder()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    // The archive is deleted along with its unpacked files, so the next run cannot pick up an old
    // one.
    QVERIFY(!QFile::exists(Paths::eodArchiveFile()));
    QStringList archives;
    for (const QString& line : sim.requestLog())
        if (line.contains(QLatin1String("/backfillS21/")))
            archives << line.section(QLatin1String(" -> "), 0, 0);
    QCOMPARE(archives, QStringList { QStringLiteral("GET /backfillS21/e/17052024/oneday/CASH-1.zip") });
}

void tst_backfill::eodImportOfEveryEntry()
{
    // The names are chosen for the order: sorted by character code D.TXT would come before b.txt,
    // and without regard to case it comes after. The upper-case extension also shows that it plays
    // no part when all entries are taken.
    const QByteArray zip = ZipFixture()
                               .add(QStringLiteral("b.txt"), "b,20240102,1,1,1,1,1,0\n")
                               .add(QStringLiteral("A.txt"), "A,20240102,1,1,1,1,1,0\n")
                               .add(QStringLiteral("sub/C.txt"), "C,20240102,1,1,1,1,1,0\n")
                               .add(QStringLiteral("D.TXT"), "D,20240102,1,1,1,1,1,0\n")
                               .bytes();
    VERIFY_STEP(serve(R"(/backfillS21/e/.*)", zip));
    makeWindow(QStringLiteral("127.0.0.1:9/bf"), QStringLiteral("127.0.0.1:9/rt"));
    VERIFY_STEP(startRun({ "A" }, { "CASH" }));
    m_window->oneDayBackfillUrl = QStringLiteral("http://%1/backfillS21/1/d/p/").arg(m_http->hostPort());

    eoddata* dialog = openDialog();
    dialog->ui->eodFeedBox->setCurrentText(QStringLiteral("SPOT"));
    dialog->ui->eodDataSelectorBox->setCurrentIndex(2);
    // Unticked, so b and D are imported too, although only A is watched. The click must carry this
    // choice over to the worker, which is checked next.
    dialog->ui->selectedSymbolsBackfill->setChecked(false);
    dialog->ui->backfillButton->click();
    QVERIFY(!m_window->importWorker->eodWatchListOnly);
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Backfill Done"), eventually);
    // Every regular file in name order without regard to case; the folder "sub" is not handed over.
    QCOMPARE(importsOf(journalLines(), QStringLiteral("dataFormatEod")),
        QStringList({ eodImport(QStringLiteral("A.txt")), eodImport(QStringLiteral("b.txt")),
            eodImport(QStringLiteral("D.TXT")) }));
    QVERIFY(
        QDir(Paths::backfillFolder()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
}

void tst_backfill::eodFileImportsOnlyItsSymbol()
{
    // RELIANCE's file brings two foreign lines with a close of 9. NIFTY-I has a close of 2 in its
    // own file, so the stored value tells which file it came from.
    const QByteArray zip = ZipFixture()
                               .add(QStringLiteral("RELIANCE.txt"),
                                   "RELIANCE,20240102,1,1,1,1,1,0\nTCS,20240102,9,9,9,9,9,0\n"
                                   "NIFTY-I,20240102,9,9,9,9,9,0\nRELIANCE,20240103,1,1,1,1,1,0\n")
                               .add(QStringLiteral("NIFTY-I.txt"), "NIFTY-I,20240102,2,2,2,2,2,0\n")
                               .bytes();
    VERIFY_STEP(serve(R"(/backfillS21/e/.*)", zip));
    makeWindow(QStringLiteral("127.0.0.1:9/bf"), QStringLiteral("127.0.0.1:9/rt"));
    VERIFY_STEP(startRun({ "RELIANCE", "NIFTY-I" }, { "CASH", "FUTURE" }));
    m_window->oneDayBackfillUrl = QStringLiteral("http://%1/backfillS21/1/d/p/").arg(m_http->hostPort());

    eoddata* dialog = openDialog();
    QVERIFY(dialog->ui->selectedSymbolsBackfill->isChecked());
    dialog->ui->backfillButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Backfill Done, 2 lines of other symbols dropped"), eventually);
    QCOMPARE(buttonText(), QStringLiteral("Backfill"));
    // TCS is not added, and NIFTY-I's close comes from its own file, not from RELIANCE's.
    QCOMPARE(storedBars(false),
        (QMap<QString, int> { { QStringLiteral("NIFTY-I"), 1 }, { QStringLiteral("RELIANCE"), 2 } }));
    QCOMPARE(storedClose(QStringLiteral("NIFTY-I"), QStringLiteral("2024-01-02")), 2.0);
    QCOMPARE(lastRunEnd(QStringLiteral("eod")),
        QStringLiteral("EOD run ended: Backfill Done, 2 lines of other symbols dropped; 1 answers, 2 symbols and 3 "
                       "bars imported, 0 given up, 2 lines of other symbols dropped"));
    // NIFTY-I comes first by name. Its file holds only its own line and is imported as it is,
    // while RELIANCE's goes through the sifted file because two lines had to be left out.
    QCOMPARE(importsOf(journalLines(), QStringLiteral("dataFormatEod")),
        QStringList({ eodImport(QStringLiteral("NIFTY-I.txt")),
            QStringLiteral("Import(0,%1,%2)")
                .arg(Paths::native(Paths::siftedImportFile()), Paths::native(Paths::eodFormatFile())) }));
    QVERIFY(
        QDir(Paths::backfillFolder()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
}

void tst_backfill::eodWithoutBaseIsRefused()
{
    makeWindow(QStringLiteral("127.0.0.1:9/bf"), QStringLiteral("127.0.0.1:9/rt"));
    VERIFY_STEP(startRun({ "A" }, { "CASH" }));
    // Makes sure that the window really has no base, which is what this test is about.
    QVERIFY(m_window->oneDayBackfillUrl.isEmpty());
    eoddata* dialog = openDialog();
    dialog->ui->backfillButton->click();
    // The message box has been opened, noted and closed by the time the click returns, since
    // m_closer answers it. Its title is checked before anything is read from the first box.
    QCOMPARE(m_closer->titles(), QStringList { QStringLiteral("EOD Backfill") });
    QVERIFY(m_closer->boxes().first().text.contains(QStringLiteral("cannot be fetched")));
    QCOMPARE(buttonText(), QStringLiteral("Backfill"));
    QVERIFY(!m_window->backfillDownloader->pollTimer->isActive());
    QVERIFY(!m_window->backfillDownloader->currentReply);
}

void tst_backfill::closedDialogIsNeverRead()
{
    makeWindow(QStringLiteral("127.0.0.1:9/bf"), QStringLiteral("127.0.0.1:9/rt"));
    VERIFY_STEP(startRun({ "A" }, { "CASH" }));
    m_window->oneDayBackfillUrl = QStringLiteral("http://127.0.0.1:9/backfillS21/1/d/p/");
    eoddata* dialog = openDialog();
    // Changes the choice in the dialog but does not confirm it. Closing must leave the worker's
    // setting at true.
    dialog->ui->selectedSymbolsBackfill->setChecked(false);
    dialog->reject(); // Escape: gone without a choice
    QTRY_VERIFY(!m_window->eodDialog);
    QVERIFY(m_window->importWorker->eodWatchListOnly);
    // A choice arriving from elsewhere keeps the worker's setting and starts the download.
    m_window->eodBackfillButton_clicked(QStringLiteral("CASH-1.zip"));
    QVERIFY(m_window->importWorker->eodWatchListOnly);
    QCOMPARE(buttonText(), QStringLiteral("Stop"));
    // The download starts with the base turned and the name joined on, although no dialog was
    // there to give it.
    QCOMPARE(m_window->backfillDownloader->url.toString(),
        QStringLiteral("http://127.0.0.1:9/backfillS21/e/d/p/CASH-1.zip"));
}

void tst_backfill::secondDialogStopsTheDownload()
{
    RequestLog& log = *m_log;
    const QByteArray zip = ZipFixture().add(QStringLiteral("A.txt"), "A,20240102,1,1,1,1,1,0\n").bytes();
    VERIFY_STEP(serve(R"(/backfillS21/e/.*)", zip, 200, Hold::answers));
    makeWindow(QStringLiteral("127.0.0.1:9/bf"), QStringLiteral("127.0.0.1:9/rt"));
    VERIFY_STEP(startRun({ "A" }, { "CASH" }));
    m_window->oneDayBackfillUrl = QStringLiteral("http://%1/backfillS21/1/d/p/").arg(m_http->hostPort());

    openDialog()->ui->backfillButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_gate->arrived(), 1, eventually);
    // The first dialog must be gone before the next one opens, or openDialog might give back the
    // old one.
    QTRY_VERIFY(!m_window->eodDialog);
    eoddata* second = openDialog();
    second->ui->eodFeedBox->setCurrentText(QStringLiteral("FUTURE"));
    // While a download is running, the choice in a second dialog acts as Stop. FUTURE-1.zip is not
    // asked for, as the log below shows.
    second->ui->backfillButton->click();
    QCOMPARE(buttonText(), QStringLiteral("Backfill"));
    QVERIFY(!m_window->backfillDownloader->currentReply);
    QVERIFY(!m_window->backfillDownloader->pollTimer->isActive());

    // The server answers now, to a download the program has dropped.
    m_gate->open();
    QTRY_COMPARE_WITH_TIMEOUT(m_gate->passed(), 1, eventually);
    QCoreApplication::processEvents();
    QCOMPARE(log.count(), 1); // nothing new requested
    QCOMPARE(log.seen().first().target, QStringLiteral("/backfillS21/e/d/p/CASH-1.zip"));
    QVERIFY(importsOf(journalLines(), QStringLiteral("dataFormatEod")).isEmpty());
    QVERIFY(QDir(Paths::backfillFolder()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    QTRY_VERIFY(!m_window->eodDialog);

    // The next archive is fetched afresh, and only its own files are imported.
    openDialog()->ui->backfillButton->click();
    // The gate stays open from before, so this answer passes without being released.
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Backfill Done"), eventually);
    QCOMPARE(log.count(), 2);
    QCOMPARE(
        importsOf(journalLines(), QStringLiteral("dataFormatEod")), QStringList { eodImport(QStringLiteral("A.txt")) });
}

void tst_backfill::hostileArchiveHarmsNothing()
{
    const QString outside = m_env->root() + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(outside));
    // One ordinary entry of a watched symbol, one that climbs out of the folder, and a link that
    // leads outside. ACC.txt is there to show that the archive is refused as a whole and not
    // merely entry by entry.
    const QByteArray zip = ZipFixture()
                               .add(QStringLiteral("ACC.txt"), "ACC,20240102,1,1,1,1,1,0\n")
                               .add(QStringLiteral("../ferolux.ini"), "[database]\n")
                               .add(QStringLiteral("lnk"), outside.toUtf8(), ZipFixture::symlink)
                               .bytes();
    VERIFY_STEP(serve(R"(/backfillS21/e/.*)", zip));
    makeWindow(QStringLiteral("127.0.0.1:9/bf"), QStringLiteral("127.0.0.1:9/rt"));
    VERIFY_STEP(startRun({ "ACC" }, { "CASH" }));
    m_window->oneDayBackfillUrl = QStringLiteral("http://%1/backfillS21/1/d/p/").arg(m_http->hostPort());

    // Has to be announced before the click. Qt Test also fails the test if this warning does not
    // come, so the refusal must have been logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Refused to unpack backfilldata\\.zip")));
    openDialog()->ui->backfillButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(barText().startsWith(QStringLiteral("EOD failed: The archive was refused")), eventually);
    QCOMPARE(buttonText(), QStringLiteral("Backfill"));
    QVERIFY(!m_window->backfillDownloader->pollTimer->isActive());
    QVERIFY(importsOf(journalLines(), QStringLiteral("dataFormatEod")).isEmpty());
    // This is where "../ferolux.ini" would have landed, one level above the backfill folder.
    QVERIFY(!QFile::exists(Paths::configFile()));
    QVERIFY(QDir(outside).isEmpty());
    QVERIFY(QDir(Paths::backfillFolder()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System));
    QVERIFY(!QFile::exists(Paths::eodArchiveFile()));
}

void tst_backfill::failedUnpackImportsNothing()
{
    VERIFY_STEP(serve(R"(/backfillS21/e/.*)", "this is no zip archive"));
    makeWindow(QStringLiteral("127.0.0.1:9/bf"), QStringLiteral("127.0.0.1:9/rt"));
    VERIFY_STEP(startRun({ "ACC" }, { "CASH" }));
    m_window->oneDayBackfillUrl = QStringLiteral("http://%1/backfillS21/1/d/p/").arg(m_http->hostPort());

    // Nothing here is refused by a rule: 7-Zip itself cannot read the bytes, and the bar has to
    // say so in other words than for a refused archive.
    openDialog()->ui->backfillButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        barText().startsWith(QStringLiteral("EOD failed: 7-Zip could not read the archive")), eventually);
    QCOMPARE(buttonText(), QStringLiteral("Backfill"));
    QVERIFY(importsOf(journalLines(), QStringLiteral("dataFormatEod")).isEmpty());
    QVERIFY(!QFile::exists(Paths::eodArchiveFile()));
}

void tst_backfill::eodImportTakesRegularFilesAndEmptiesWithoutFollowingLinks()
{
    makeWindow(QStringLiteral("127.0.0.1:9/bf"), QStringLiteral("127.0.0.1:9/rt"));
    VERIFY_STEP(startRun({ "ACC", "KEEP" }, { "CASH", "CASH" }));
    const QString outside = m_env->root() + QStringLiteral("/outside");
    QVERIFY(writeFile(outside + QStringLiteral("/KEEP.txt"), "must survive"));
    const QString folder = Paths::backfillFolder();
    QVERIFY(writeFile(folder + QStringLiteral("/ACC.txt"), "ACC,20240102,1,1,1,1,1,0\n"));
    // The folder now gets the cases that are no regular file: a link to a file, a link to a folder
    // and, last, a real folder whose name is a watched symbol.
    QVERIFY(QFile::link(outside + QStringLiteral("/KEEP.txt"), folder + QStringLiteral("/KEEP.txt")));
    QVERIFY(QFile::link(outside, folder + QStringLiteral("/linkedfolder")));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/ACC")));

    // With every entry wanted, the watch list cannot be what keeps the links and the folder from
    // being imported.
    m_window->importWorker->eodWatchListOnly = false;
    QSignalSpy done(m_window->importWorker, &liveDataUpdator::eodBackfillDone);
    // Called directly, without a download. It does its work before it returns, so the journal and
    // the signal are checked without waiting.
    m_window->importWorker->doEodBackfill();
    QCOMPARE(importsOf(journalLines(), QStringLiteral("dataFormatEod")),
        QStringList { eodImport(QStringLiteral("ACC.txt")) });
    QCOMPARE(done.count(), 1);
    QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    // The links are gone from the folder, yet the file one of them led to still has its content:
    // the link was removed and not followed.
    QCOMPARE(readFile(outside + QStringLiteral("/KEEP.txt")), QByteArray("must survive"));

    // A backfill folder that is itself a link is replaced, never emptied through.
    QVERIFY(QDir(folder).removeRecursively());
    QVERIFY(QFile::link(outside, folder));
    m_window->importWorker->doEodBackfill();
    QVERIFY(!QFileInfo(folder).isSymLink());
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(readFile(outside + QStringLiteral("/KEEP.txt")), QByteArray("must survive"));
}

// The archive's answer is held; a report of half of it, as the network gives one on its way, shows on the bar as
// how much of how much has come.
void tst_backfill::barShowsTheArchiveSoFar()
{
    const QByteArray zip = ZipFixture().add(QStringLiteral("ACC.txt"), "ACC,20240102,1,1,1,1,1,0\n").bytes();
    VERIFY_STEP(serve(R"(/backfillS21/e/.*)", zip, 200, Hold::answers));
    makeWindow(QStringLiteral("127.0.0.1:9/bf"), QStringLiteral("127.0.0.1:9/rt"));
    VERIFY_STEP(startRun({ "ACC" }, { "CASH" }));
    m_window->oneDayBackfillUrl = QStringLiteral("http://%1/backfillS21/1/d/p/").arg(m_http->hostPort());
    openDialog()->ui->backfillButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_gate->arrived(), 1, eventually);

    // Reported by hand, because a small archive from a local server gives no half-way figure that
    // a test could rely on. The bar counts in units of 1024 * 1024, so these sizes must read 4.2
    // of 9.8.
    m_window->backfillDownloader->downloadProgress(qint64(4.2 * 1024 * 1024), qint64(9.8 * 1024 * 1024));
    QTRY_VERIFY2_WITH_TIMEOUT(
        barMatches(QStringLiteral("^EOD CASH-1: 4\\.2 of 9\\.8 MB") + speed), qPrintable(barText()), eventually);
    m_gate->open();
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Backfill Done"), eventually);
}

QString tst_backfill::startEod(const QByteArray& archive, const QStringList& watched)
{
    // The server comes first because its port goes into the base address further down. The text of
    // the first step that fails is returned, and the later steps are then left out.
    const QString served = serve(R"(/backfillS21/e/.*)", archive);
    if (!served.isEmpty())
        return served;
    makeWindow(QStringLiteral("127.0.0.1:9/bf"), QStringLiteral("127.0.0.1:9/rt"));
    const QString started = startRun(watched, repeated(watched.size(), QStringLiteral("CASH")));
    if (!started.isEmpty())
        return started;
    m_window->oneDayBackfillUrl = QStringLiteral("http://%1/backfillS21/1/d/p/").arg(m_http->hostPort());
    // Uses the dialog as it opens: CASH-1.zip, watched symbols only. The wildcard route would
    // answer any other name with the same archive.
    openDialog()->ui->backfillButton->click();
    return QString();
}

// The user moved the folder elsewhere and left a link in its place: the run replaces the link, never empties
// the folder it points to.
void tst_backfill::eodIntoALinkedFolderKeepsItsTarget()
{
    const QString moved = m_env->root() + QStringLiteral("/moved");
    QVERIFY(writeFile(moved + QStringLiteral("/RELIANCE.txt"), "the user's own"));
    // A file in a subfolder as well, so that a recursive emptying would show too.
    QVERIFY(writeFile(moved + QStringLiteral("/2023/TCS.txt"), "the user's own"));
    QVERIFY(QDir(Paths::backfillFolder()).removeRecursively());
    // The link can take the name only after the real folder has been removed.
    QVERIFY(QFile::link(moved, Paths::backfillFolder()));

    VERIFY_STEP(startEod(ZipFixture().add(QStringLiteral("ACC.txt"), "ACC,20240102,1,1,1,1,1,0\n").bytes(), { "ACC" }));
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Backfill Done"), eventually);
    QCOMPARE(importsOf(journalLines(), QStringLiteral("dataFormatEod")),
        QStringList { eodImport(QStringLiteral("ACC.txt")) });
    QVERIFY(!QFileInfo(Paths::backfillFolder()).isSymLink());
    QVERIFY(isEmptyFolder(Paths::backfillFolder()));
    QCOMPARE(readFile(moved + QStringLiteral("/RELIANCE.txt")), QByteArray("the user's own"));
    QCOMPARE(readFile(moved + QStringLiteral("/2023/TCS.txt")), QByteArray("the user's own"));
}

void tst_backfill::archiveOutsideItsBoundsIsRefused_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("reason");
    // One entry more than the limit of 20,000, so a check that is off by one would let it through.
    QTest::newRow("more entries than the limit") << manyEntries(20001) << "it holds more than 20000 entries";
    // This is beyond the entry limit as well, but the reason expected is the listing's length:
    // with so many entries that bound is reached before the count is reported.
    QTest::newRow("listing past its bound") << manyEntries(100000) << "its listing is longer than 16.00 MiB";
    static ArchiveMaker maker;
    // One byte more than 2^30, so just over the 1.00 GiB allowed. The zeros pack down to a small
    // archive; what is refused is the size after unpacking.
    QVERIFY(maker.zeros(QStringLiteral("ZEROS.txt"), (qint64(1) << 30) + 1));
    QTest::newRow("unpacks past the limit") << maker.make(QStringLiteral("zeros.zip"), { "-tzip", "-mx1" },
        { "ZEROS.txt" }) << "it would unpack more than 1.00 GiB";
    QTest::newRow("huge dictionary") << maker.hugeDictionary() << "it needs more than 256.00 MiB of memory to unpack";
}

void tst_backfill::archiveOutsideItsBoundsIsRefused()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, reason);
    // The maker returns no bytes when 7-Zip failed. Without this check an empty answer would fail
    // later with a message that misleads.
    QVERIFY(!archive.isEmpty());
    // A refused archive has to leave the folder empty too, so a leftover of an earlier run must go
    // even though nothing new is unpacked.
    QVERIFY(writeFile(Paths::backfillFolder() + QStringLiteral("/STALE.txt"), "from an earlier archive"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Refused to unpack backfilldata\\.zip")));
    VERIFY_STEP(startEod(archive, { "ACC" }));
    QTRY_VERIFY_WITH_TIMEOUT(barText().startsWith(QStringLiteral("EOD failed: The archive was refused: ")), eventually);
    QVERIFY2(barText().endsWith(reason), qPrintable(barText()));
    QCOMPARE(buttonText(), QStringLiteral("Backfill"));
    QVERIFY(importsOf(journalLines(), QStringLiteral("dataFormatEod")).isEmpty());
    QVERIFY(isEmptyFolder(Paths::backfillFolder()));
    QVERIFY(!QFile::exists(Paths::eodArchiveFile()));
}

// An archive far smaller than its limit that would still fill the data root's disk.
void tst_backfill::archiveBiggerThanTheDiskIsRefused()
{
    ArchiveMaker maker;
    // 200 MiB is well under the 1 GiB limit and does not fit on the disk of 96m mounted below.
    // Only a check against the free room can refuse it.
    QVERIFY(maker.zeros(QStringLiteral("ZEROS.txt"), qint64(200) << 20));
    const QByteArray archive = maker.make(QStringLiteral("zeros.zip"), { "-tzip", "-mx1" }, { "ZEROS.txt" });
    QVERIFY(!archive.isEmpty());
    // Mounted over the test's root after the archive has been made, so the archive's own folder
    // takes no room on it.
    SmallFileSystem disk(m_env->root(), QStringLiteral("96m"));
    if (!disk.isMounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here (needs root): ") + disk.error()));
    // The mount hides what the root held before, so the data files and the two folders are put in
    // place again on the small disk.
    m_env->installDataFiles();
    QVERIFY(QDir().mkpath(Paths::databaseFolder()));
    QVERIFY(QDir().mkpath(Paths::backfillFolder()));
    // Taken after the folders are made and before the run, so that the run's own use of the disk
    // is what the last check measures.
    const qint64 freeBefore = QStorageInfo(m_env->root()).bytesAvailable();

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Refused to unpack backfilldata\\.zip")));
    VERIFY_STEP(startEod(archive, { "ACC" }));
    QTRY_VERIFY_WITH_TIMEOUT(barText().startsWith(QStringLiteral("EOD failed: The archive was refused: ")), eventually);
    QVERIFY2(barText().contains(QStringLiteral("do not fit in the")), qPrintable(barText()));
    QVERIFY(isEmptyFolder(Paths::backfillFolder()));
    QVERIFY(!QFile::exists(Paths::eodArchiveFile()));
    // The disk has the room it had before, give or take the window's own files.
    QVERIFY(QStorageInfo(m_env->root()).bytesAvailable() > freeBefore - (qint64(4) << 20));
    // Lets go of the window and what belongs to it while the disk is still there; disk itself goes
    // out of scope only after this.
    m_cycle.reset();
}

void tst_backfill::unpackIsStoppedOnlyWhenItStalls_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("userStops");
    QTest::addColumn<QString>("bar");
    QTest::newRow("slow but progressing") << "slow" << false << "Backfill Done";
    QTest::newRow("stalled") << "stall" << false << "EOD failed: 7-Zip made no progress for 1 s and was stopped";
    // The same paused 7-Zip as in the row before, but here the clock is not moved, so the Stop
    // button alone must end it. No text is expected on the bar.
    QTest::newRow("stopped by the user") << "stall" << true << "";
}

void tst_backfill::unpackIsStoppedOnlyWhenItStalls()
{
    QFETCH(QString, mode);
    QFETCH(bool, userStops);
    QFETCH(QString, bar);
    ArchiveMaker maker;
    // 300 MiB gives 7-Zip something to write for a while, so that the wrapper can pause it in the
    // middle. BIG is not watched; ACC is the only file to import.
    QVERIFY(maker.zeros(QStringLiteral("BIG.txt"), qint64(300) << 20));
    QVERIFY(maker.text(QStringLiteral("ACC.txt"), "ACC,20240102,1,1,1,1,1,0\n"));
    const QByteArray archive = maker.make(QStringLiteral("slow.zip"), { "-tzip", "-mx1" }, { "BIG.txt", "ACC.txt" });
    QVERIFY(!archive.isEmpty());
    FeroluxConfig config = m_db->config();
    // The limit of 1 s is the one named in the expected message and the same as stallMs below; the
    // three belong together.
    config.unpackStallSeconds = 1;
    FeroluxConfig::setCurrent(config);
    // Made after the archive, which needs the real 7-Zip at full speed, and before the run that is
    // to meet the wrapper.
    ThrottledSevenZip sevenZip(mode);
    QVERIFY(sevenZip.isReady());
    // The 7-Zip commands begun, by their first argument: "l" lists the archive, "x" unpacks it.
    QStringList commands;
    // The list is declared before the observer that writes to it and so outlives it.
    const Observing observing(
        [&commands](const QString&, const QStringList& arguments) { commands << arguments.value(0); });

    VERIFY_STEP(startEod(archive, { "ACC" }));
    MyDownloader* downloader = m_window->backfillDownloader;
    // The stall rule's clock moves only when the test moves it; the archive has not arrived yet.
    const qint64 stallMs = 1000;
    // Shared, because the downloader keeps the clock after this function has returned, until the
    // window is taken down in cleanup.
    auto stallClock = std::make_shared<qint64>(0);
    // Replaced before unpacking starts, so the stall rule does not compare a reading of the real
    // clock with one of this clock.
    downloader->unpackProcess->clock = [stallClock] { return *stallClock; };
    QTRY_VERIFY_WITH_TIMEOUT(commands.contains(QStringLiteral("x")), eventually);
    if (userStops) {
        // The click has to stop the paused program at once: the runner is checked right after it,
        // without a turn of the event loop.
        m_window->ui->backfillButton->click();
        QCOMPARE(buttonText(), QStringLiteral("Backfill"));
        QVERIFY(!downloader->unpackProcess->isBusy());
    } else if (mode == QLatin1String("slow")) {
        // Three quarters of the limit at a time, and each time only once the stall rule has seen 7-Zip write
        // more: so it goes on for many times the limit, and only a lack of progress could stop it.
        ProcessRunner* runner = downloader->unpackProcess;
        qint64 seen = runner->progressSeen();
        int steps = 0;
        auto unpacking = [runner] { return runner->isBusy(); };
        for (;;) {
            // Waits for whichever comes first, more output or the end. A runner that does neither
            // within the time allowed fails the test instead of hanging it.
            QVERIFY(QTest::qWaitFor([&] { return !unpacking() || runner->progressSeen() != seen; }, eventually));
            if (!unpacking())
                break;
            // The progress is noted before the clock moves by 750 ms. The clock thus advances only
            // after fresh output, and no single gap reaches the limit of 1000 ms.
            seen = runner->progressSeen();
            *stallClock += stallMs * 3 / 4;
            ++steps;
        }
        // Four steps of 750 ms make 3000 ms, three times the limit. Fewer would not show that the
        // rule counts from the last progress and not from the start.
        QVERIFY2(steps >= 4, qPrintable(QStringLiteral("%1 steps").arg(steps)));
    } else {
        // 7-Zip is paused for good: however far the clock moves on, it writes nothing more, and is stopped.
        QVERIFY(QTest::qWaitFor(
            [&] {
                *stallClock += stallMs;
                return barText() == bar;
            },
            eventually));
    }
    // After a stop by the user there is no closing text to wait for; the button was checked at the
    // click.
    if (!userStops) {
        QTRY_COMPARE_WITH_TIMEOUT(barText(), bar, eventually);
        QCOMPARE(buttonText(), QStringLiteral("Backfill"));
    }
    if (mode == QLatin1String("slow")) {
        QCOMPARE(importsOf(journalLines(), QStringLiteral("dataFormatEod")),
            QStringList { eodImport(QStringLiteral("ACC.txt")) });
    } else {
        // Stopped or stalled, the unpacking is incomplete, so not even a file that is already
        // there may be imported.
        QVERIFY(importsOf(journalLines(), QStringLiteral("dataFormatEod")).isEmpty());
    }
    // Holds for all three rows: whatever was unpacked so far is cleared away together with the
    // archive.
    QVERIFY(isEmptyFolder(Paths::backfillFolder()));
    QVERIFY(!QFile::exists(Paths::eodArchiveFile()));
}

QTEST_MAIN(tst_backfill)
#include "tst_backfill.moc"
