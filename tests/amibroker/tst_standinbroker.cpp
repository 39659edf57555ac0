// The stand-in broker's calls, journal and quote store.
#include "app/paths.h"
#include "platform/posix/importformat.h"
#include "platform/posix/standinbroker.h"
#include "support/testenvironment.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

// One LF at the end is removed before splitting, so three calls count as three lines; blank lines
// inside would still count. A file that can't be opened reads as no lines.
QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Every row of a quote store, read through a connection of its own: "TICKER date time open high low close
// volume openint", ordered.
QStringList storedRows(const QString& dbFile)
{
    // A store that can't be opened gives no rows, the same as an empty one, so the test for
    // emptiness also checks databaseFile().
    QStringList rows;
    const QString name = QStringLiteral("reader-%1").arg(QDateTime::currentMSecsSinceEpoch());
    {
        // db and q live in this block because the connection may be removed only when nothing uses
        // it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbFile);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT ticker, date, time, open, high, low, close, volume, openint FROM quotes "
                                  "ORDER BY ticker, date, time"));
            while (q.next()) {
                QStringList fields;
                // An empty column stays as an empty field between two spaces, as with the time of
                // a day bar.
                for (int i = 0; i < 9; ++i)
                    fields << q.value(i).toString();
                rows << fields.join(QLatin1Char(' '));
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// Field order of the nine-field bars used in the tests. $AUTOADD 1 lets an unknown ticker enter
// the store; the test with 0 shows the opposite.
const QByteArray barsDefinition("$FORMAT Ticker,Date_YMD,Time,Open,High,Low,Close,Volume,OpenInt\n$AUTOADD 1\n");

} // namespace

// Tests share one environment and one journal path, but each test and data row works on a database
// folder of its own.
class TestStandInBroker : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void journalRecordsEveryCallAsItReads();
    void importStoresAndReplacesSameDateTime();
    void callsItCannotCarryOutImportNothing_data();
    void callsItCannotCarryOutImportNothing();
    void withoutAutoAddOnlyKnownSymbolsTakeQuotes();
    void savedDatabaseIsInTheMainFile();
    void saveLayoutWritesTheFile();

private:
    std::unique_ptr<TestEnvironment> m_env;
    QString m_folder;
    QString m_definition;
};

void TestStandInBroker::initTestCase() { m_env = std::make_unique<TestEnvironment>(); }

void TestStandInBroker::init()
{
    // init runs before each test and each data row, so the counter gives db1, db2 and so on, and
    // quotes stored by one can't show up in another.
    static int n = 0;
    m_folder = m_env->root() + QStringLiteral("/db%1").arg(++n);
    QVERIFY(QDir().mkpath(m_folder));
    m_definition = m_env->root() + QStringLiteral("/bars.def");
    QVERIFY(writeFile(m_definition, barsDefinition));
    QFile::remove(StandInBroker::journalFile());
}

void TestStandInBroker::journalRecordsEveryCallAsItReads()
{
    {
        StandInBroker broker;
        broker.activateWindow();
        broker.loadDatabase(Paths::native(m_folder));
        // Neither path needs to exist: the journal records what was asked for, whether or not it
        // could be done.
        broker.import(0, QStringLiteral("/x/rtimport.txt"), QStringLiteral("/x/dataFormatRT.dll"));
        broker.refreshAll();
        broker.saveLayout(m_folder + QStringLiteral("/Layouts/Default.awl"));
        broker.saveDatabase();
        broker.quit(1000);
    }
    // Arguments appear as passed, except that Quit() leaves out the 1000.
    QCOMPARE(readLines(StandInBroker::journalFile()),
        QStringList({ "Activate()", "LoadDatabase(" + m_folder + ")", "Import(0,/x/rtimport.txt,/x/dataFormatRT.dll)",
            "RefreshAll()", "SaveLayout(" + m_folder + "/Layouts/Default.awl)", "SaveDatabase()", "Quit()" }));

    // A second broker (the next start-up cycle) appends.
    StandInBroker next;
    next.refreshAll();
    // Seven calls came from the first broker, so this one is the eighth.
    QCOMPARE(readLines(StandInBroker::journalFile()).size(), 8);
    QCOMPARE(readLines(StandInBroker::journalFile()).last(), QStringLiteral("RefreshAll()"));
}

void TestStandInBroker::importStoresAndReplacesSameDateTime()
{
    StandInBroker broker;
    broker.loadDatabase(m_folder);
    QCOMPARE(broker.databaseFile(), m_folder + QStringLiteral("/quotes.db"));

    const QString file = m_env->root() + QStringLiteral("/bars.txt");
    // The third line doesn't fit the format; it is skipped, and the B bar after it is still
    // stored.
    QVERIFY(writeFile(file,
        "A,20261218,09:15:00,1,2,0.5,1.5,100,7\n"
        "A,20261218,09:16:00,1.5,2,1,1.75,50,7\n"
        "bad line\n"
        "B,20261218,09:15:00,10,10,10,10,1,0\n"));
    broker.import(0, file, m_definition);
    QCOMPARE(storedRows(broker.databaseFile()),
        QStringList({ "A 2026-12-18 09:15:00 1 2 0.5 1.5 100 7", "A 2026-12-18 09:16:00 1.5 2 1 1.75 50 7",
            "B 2026-12-18 09:15:00 10 10 10 10 1 0" }));

    // Same ticker, date and time: the new bar replaces the old one; the same time of another day is a new bar.
    QVERIFY(writeFile(file,
        "A,20261218,09:16:00,1.5,3,1,2.5,80,8\n"
        "A,20261219,09:15:00,3,3,3,3,1,0\n"));
    // A's 09:16 bar is replaced whole, going from high 2, close 1.75, volume 50 to 3, 2.5 and 80;
    // bars that the new file doesn't mention stay.
    broker.import(0, file, m_definition);
    QCOMPARE(storedRows(broker.databaseFile()),
        QStringList({ "A 2026-12-18 09:15:00 1 2 0.5 1.5 100 7", "A 2026-12-18 09:16:00 1.5 3 1 2.5 80 8",
            "A 2026-12-19 09:15:00 3 3 3 3 1 0", "B 2026-12-18 09:15:00 10 10 10 10 1 0" }));

    // Day bars (no time in the format) replace each other by date.
    const QString eod = m_env->root() + QStringLiteral("/eod.def");
    QVERIFY(writeFile(eod, "$FORMAT Ticker,Date_YMD,Close\n$AUTOADD 1\n"));
    QVERIFY(writeFile(file, "C,20261218,5\nC,20261218,6\n"));
    broker.import(0, file, eod);
    // mid(4) skips the three A rows and one B row. The format gives just Close, so open, high and
    // low take its 6, volume and open interest are 0, and the missing time leaves two spaces.
    QCOMPARE(storedRows(broker.databaseFile()).mid(4), QStringList({ "C 2026-12-18  6 6 6 6 0 0" }));
}

// Each row spoils one condition of an import that would otherwise succeed, so an empty store can
// be laid to that one cause.
void TestStandInBroker::callsItCannotCarryOutImportNothing_data()
{
    QTest::addColumn<bool>("load");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("file"); // in the data root
    QTest::addColumn<QString>("definition"); // in the data root
    QTest::addColumn<QByteArray>("definitionText");

    QTest::newRow("no database loaded") << false << 0 << "bars.txt"
                                        << "d.def" << barsDefinition;
    QTest::newRow("missing data file") << true << 0 << "missing.txt"
                                       << "d.def" << barsDefinition;
    QTest::newRow("data file is a folder") << true << 0 << "afolder"
                                           << "d.def" << barsDefinition;
    QTest::newRow("missing definition") << true << 0 << "bars.txt"
                                        << "missing.def" << barsDefinition;
    QTest::newRow("invalid definition") << true << 0 << "bars.txt"
                                        << "d.def" << QByteArray("$FORMAT Ticker,Price\n");
    QTest::newRow("not an ASCII import") << true << 1 << "bars.txt"
                                         << "d.def" << barsDefinition;
}

void TestStandInBroker::callsItCannotCarryOutImportNothing()
{
    QFETCH(bool, load);
    QFETCH(int, type);
    QFETCH(QString, file);
    QFETCH(QString, definition);
    QFETCH(QByteArray, definitionText);

    QVERIFY(writeFile(m_env->root() + QStringLiteral("/bars.txt"), "A,20261218,09:15:00,1,2,0.5,1.5,100,7\n"));
    QVERIFY(writeFile(m_env->root() + QStringLiteral("/d.def"), definitionText));
    QDir().mkpath(m_env->root() + QStringLiteral("/afolder"));

    StandInBroker broker;
    if (load)
        broker.loadDatabase(m_folder);
    broker.import(type, m_env->root() + QLatin1Char('/') + file, m_env->root() + QLatin1Char('/') + definition);
    // storedRows needs a store to read. Where none was loaded before, this is the first load;
    // elsewhere it loads the same folder again.
    broker.loadDatabase(m_folder); // what is stored now
    QVERIFY(!broker.databaseFile().isEmpty());
    QCOMPARE(storedRows(broker.databaseFile()), QStringList());
    // Load, import, load makes 3; without the first load 2.
    QCOMPARE(readLines(StandInBroker::journalFile()).size(), load ? 3 : 2); // the call is still journalled
}

void TestStandInBroker::withoutAutoAddOnlyKnownSymbolsTakeQuotes()
{
    StandInBroker broker;
    broker.loadDatabase(m_folder);
    const QString file = m_env->root() + QStringLiteral("/bars.txt");
    QVERIFY(writeFile(file, "KNOWN,20261218,09:15:00,1,1,1,1,1,0\n"));
    // Makes KNOWN a known ticker through a definition that allows adding.
    broker.import(0, file, m_definition);

    const QString strict = m_env->root() + QStringLiteral("/strict.def");
    QVERIFY(writeFile(strict, "$FORMAT Ticker,Date_YMD,Time,Close\n$AUTOADD 0\n"));
    QVERIFY(writeFile(file, "NEW,20261218,09:15:00,5\nKNOWN,20261218,09:16:00,2\n"));
    broker.import(0, file, strict);
    // NEW is left out without stopping the line after it. KNOWN gets a second bar at 09:16 with 2
    // for all four prices and 0 for volume.
    QCOMPARE(storedRows(broker.databaseFile()),
        QStringList({ "KNOWN 2026-12-18 09:15:00 1 1 1 1 1 0", "KNOWN 2026-12-18 09:16:00 2 2 2 2 0 0" }));
}

void TestStandInBroker::savedDatabaseIsInTheMainFile()
{
    StandInBroker broker;
    broker.loadDatabase(m_folder);
    const QString file = m_env->root() + QStringLiteral("/bars.txt");
    QVERIFY(writeFile(file, "A,20261218,09:15:00,1,2,0.5,1.5,100,7\n"));
    broker.import(0, file, m_definition);

    // Another reader sees a finished import at once, while the broker still holds the database.
    QCOMPARE(storedRows(broker.databaseFile()).size(), 1);

    // After SaveDatabase the main file alone holds the quotes: a copy of it without its log has them.
    broker.saveDatabase();
    // SQLite can keep recent commits in a file beside the main one; copying just the main file
    // leaves that behind, so quotes not yet moved would be missing here.
    const QString copy = m_env->root() + QStringLiteral("/copy.db");
    // QFile::copy refuses to overwrite an existing file.
    QFile::remove(copy);
    QVERIFY(QFile::copy(broker.databaseFile(), copy));
    QCOMPARE(storedRows(copy), QStringList({ "A 2026-12-18 09:15:00 1 2 0.5 1.5 100 7" }));
}

void TestStandInBroker::saveLayoutWritesTheFile()
{
    StandInBroker broker;
    broker.loadDatabase(m_folder);
    // The test makes the database folder but not Layouts in it, so the broker has to create that
    // before it can write.
    const QString layout = m_folder + QStringLiteral("/Layouts/Default.awl");
    broker.saveLayout(Paths::native(layout));
    QFile f(layout);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The layout names the loaded database by its native path, which is why a database is loaded
    // first.
    QVERIFY(f.readAll().contains(Paths::native(m_folder).toUtf8()));
}

QTEST_GUILESS_MAIN(TestStandInBroker)
#include "tst_standinbroker.moc"
