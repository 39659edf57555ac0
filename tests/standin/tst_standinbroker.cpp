// The stand-in broker's calls, journal and quote store.
#include "app/paths.h"
#include "feed/quotelines.h"
#include "standin/importformat.h"
#include "standin/standinbroker.h"
#include "support/testenvironment.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

// A file that cannot be opened and an empty file both give an empty list. One trailing newline is
// dropped, so "a\nb\n" reads as two lines and not as two and an empty third.
QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    // Splitting an empty string would give a list of one empty string, which would count as a
    // line.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Every row of a quote store, read through a connection of its own: "TICKER date time open high low close
// volume openint", ordered.
QStringList storedRows(const QString& dbFile)
{
    QStringList rows;
    // Qt keeps connections in a global list by name, so the reader needs a name other than the
    // broker's. It is removed again before the function returns, which frees the name for a later
    // call.
    const QString name = QStringLiteral("reader-%1").arg(QDateTime::currentMSecsSinceEpoch());
    {
        // The inner block ends the query and the handle before removeDatabase below; Qt warns of a
        // connection still in use if either is alive then.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbFile);
        // A store that cannot be opened gives no rows, the same as an empty one, so a test that
        // expects no rows must first make sure that there is a store.
        if (db.open()) {
            QSqlQuery q(db);
            // The order is fixed by ticker, date and time, because the tests compare whole lists
            // position by position. It is text order: S10 comes before S2, which is why some tests
            // pad their symbol numbers with a zero.
            q.exec(QStringLiteral("SELECT ticker, date, time, open, high, low, close, volume, openint FROM quotes "
                                  "ORDER BY ticker, date, time"));
            while (q.next()) {
                QStringList fields;
                // Nine is the number of columns selected above. An empty time still takes its
                // place in the join, so a day bar shows two spaces between its date and its open.
                for (int i = 0; i < 9; ++i)
                    fields << q.value(i).toString();
                rows << fields.join(QLatin1Char(' '));
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// Deletes one row of a quote store behind its broker's back; whether there was that row.
bool deleteRow(const QString& dbFile, const QString& ticker, const QString& date, const QString& time)
{
    // Stays false if the store does not open, the statement fails or no row matches, so a caller
    // that verifies the result also proves that the row had been stored.
    bool deleted = false;
    const QString name = QStringLiteral("deleter-%1").arg(QDateTime::currentMSecsSinceEpoch());
    {
        // As in storedRows, the block lets the query and the handle go before the connection is
        // removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbFile);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("DELETE FROM quotes WHERE ticker = ? AND date = ? AND time = ?"));
            q.addBindValue(ticker);
            q.addBindValue(date);
            q.addBindValue(time);
            // A DELETE that matches nothing still succeeds in SQL, so the row count is checked as
            // well.
            deleted = q.exec() && q.numRowsAffected() == 1;
        }
    }
    QSqlDatabase::removeDatabase(name);
    return deleted;
}

// Bars carry all four prices, volume and open interest. $AUTOADD 1 lets an import add tickers that
// the store does not know yet.
const QByteArray barsDefinition("$FORMAT Ticker,Date_YMD,Time,Open,High,Low,Close,Volume,OpenInt\n$AUTOADD 1\n");
// As the live quote lines come: exchange, symbol, date, time, last price, last quantity.
const QByteArray tradesDefinition("$FORMAT Skip,Ticker,Date_YMD,Time,Close,Volume\n$AUTOADD 1\n");
// Without a Time column the bars are stored with an empty time, one per ticker and date.
const QByteArray daysDefinition("$FORMAT Ticker,Date_YMD,Open,High,Low,Close,Volume,OpenInt\n$AUTOADD 1\n");

} // namespace

// Qt Test calls the private slots: initTestCase once, init before each test function and again
// before each of its data rows, and a function ending in _data to fill the table for the test of
// the same name. Each row therefore starts with an empty database folder and no journal.
class TestStandInBroker : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void journalRecordsEveryCallAsItReads();
    void importStoresAndReplacesSameDateTime();
    void oneBarPerSymbolAndMinute_data();
    void oneBarPerSymbolAndMinute();
    void missingRowIsWrittenAgainAndTold_data();
    void missingRowIsWrittenAgainAndTold();
    void storeFollowsMinutesNotAnswers();
    void barImportStoresItsSymbolsLiveBarFirst();
    void callsItCannotCarryOutImportNothing_data();
    void callsItCannotCarryOutImportNothing();
    void withoutAutoAddOnlyKnownSymbolsTakeQuotes();
    void savedDatabaseIsInTheMainFile();
    void saveLayoutWritesTheFile();

private:
    // Owns the root folder that the whole run works in, so it must outlive every test.
    std::unique_ptr<TestEnvironment> m_env;
    // The database folder of the running test, new for each call of init.
    QString m_folder;
    // Path of the definition for full bars, written anew by init.
    QString m_definition;
};

// Files directly under the root, such as bars.txt or lines.txt, are shared by the tests, so a test
// has to write its input there before it imports.
void TestStandInBroker::initTestCase() { m_env = std::make_unique<TestEnvironment>(); }

void TestStandInBroker::init()
{
    // The counter outlives the call and gives db1, db2 and so on, so that no test finds quotes
    // stored by an earlier one.
    static int n = 0;
    m_folder = m_env->root() + QStringLiteral("/db%1").arg(++n);
    QVERIFY(QDir().mkpath(m_folder));
    m_definition = m_env->root() + QStringLiteral("/bars.def");
    QVERIFY(writeFile(m_definition, barsDefinition));
    // The journal has one path for all brokers and is appended to, so lines left from an earlier
    // test would break the line counts.
    QFile::remove(StandInBroker::journalFile());
}

void TestStandInBroker::journalRecordsEveryCallAsItReads()
{
    {
        // The block destroys the first broker before the second one is made, as two runs of the
        // program would follow each other.
        StandInBroker broker;
        broker.activateWindow();
        broker.loadDatabase(Paths::native(m_folder));
        // Neither path is written by the test: the journal has to hold the call with its arguments
        // whether or not the import can be carried out.
        broker.import(0, QStringLiteral("/x/rtimport.txt"), QStringLiteral("/x/dataFormatRT.dll"));
        broker.refreshAll();
        broker.saveLayout(m_folder + QStringLiteral("/Layouts/Default.awl"));
        broker.saveDatabase();
        // The argument does not appear in the journal, where the line is just "Quit()".
        broker.quit(1000);
    }
    QCOMPARE(readLines(StandInBroker::journalFile()),
        QStringList({ "Activate()", "LoadDatabase(" + m_folder + ")", "Import(0,/x/rtimport.txt,/x/dataFormatRT.dll)",
            "RefreshAll()", "SaveLayout(" + m_folder + "/Layouts/Default.awl)", "SaveDatabase()", "Quit()" }));

    // A second broker (the next start-up cycle) appends.
    StandInBroker next;
    next.refreshAll();
    // Seven lines from the first broker and one from the second; a journal started anew would hold
    // one.
    QCOMPARE(readLines(StandInBroker::journalFile()).size(), 8);
    QCOMPARE(readLines(StandInBroker::journalFile()).last(), QStringLiteral("RefreshAll()"));
}

void TestStandInBroker::importStoresAndReplacesSameDateTime()
{
    StandInBroker broker;
    broker.loadDatabase(m_folder);
    // The store is quotes.db inside the loaded folder.
    QCOMPARE(broker.databaseFile(), m_folder + QStringLiteral("/quotes.db"));

    const QString file = m_env->root() + QStringLiteral("/bars.txt");
    // The line that does not fit the format stands between good ones, to show that it is passed
    // over and that the line after it is still stored.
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
    broker.import(0, file, m_definition);
    QCOMPARE(storedRows(broker.databaseFile()),
        QStringList({ "A 2026-12-18 09:15:00 1 2 0.5 1.5 100 7", "A 2026-12-18 09:16:00 1.5 3 1 2.5 80 8",
            "A 2026-12-19 09:15:00 3 3 3 3 1 0", "B 2026-12-18 09:15:00 10 10 10 10 1 0" }));

    // Day bars (no time in the format) replace each other by date.
    const QString eod = m_env->root() + QStringLiteral("/eod.def");
    // With Close as the only price, open, high and low take its value, and volume and open
    // interest are 0.
    QVERIFY(writeFile(eod, "$FORMAT Ticker,Date_YMD,Close\n$AUTOADD 1\n"));
    // Both lines have the same date, so the second replaces the first within one import: 6
    // remains, not 5.
    QVERIFY(writeFile(file, "C,20261218,5\nC,20261218,6\n"));
    broker.import(0, file, eod);
    // The first four rows are those of A and B compared above; C sorts after them.
    QCOMPARE(storedRows(broker.databaseFile()).mid(4), QStringList({ "C 2026-12-18  6 6 6 6 0 0" }));
}

void TestStandInBroker::oneBarPerSymbolAndMinute_data()
{
    // Each step is "trades:", "bars:" or "days:" and the lines of one import with that definition, "reload" (the
    // database opened anew, as at the next start) or "10 s later" (the broker's clock moved on, so that the next
    // import stores the bars being built).
    QTest::addColumn<QStringList>("steps");
    // What storedRows must give after the last step and a closing SaveDatabase, in its order of
    // ticker, date and time.
    QTest::addColumn<QStringList>("rows");

    // The first trade gives the open 10 and the last the close 11; 12 and 9 are the extremes, and
    // the volume is 5 + 3 + 2 + 1 = 11.
    QTest::newRow("trades of a minute make one bar")
        << QStringList { "trades:x,A,20261218,09:15:05,10,5\nx,A,20261218,09:15:20,12,3\n"
                         "x,A,20261218,09:15:40,9,2\nx,A,20261218,09:15:59,11,1\n" }
        << QStringList { "A 2026-12-18 09:15:00 10 12 9 11 11 0" };
    // The bar goes on from one import to the next: low and close become 8 with the third answer,
    // and the volume is 5 + 3 + 1 = 9.
    QTest::newRow("the same minute merges across answers") << QStringList { "trades:x,A,20261218,09:15:05,10,5\n",
        "trades:x,A,20261218,09:15:20,12,3\n", "trades:x,A,20261218,09:15:30,8,1\n" }
                                                           << QStringList { "A 2026-12-18 09:15:00 10 12 8 8 9 0" };
    // One second apart, yet in different minutes: 09:15:59 belongs to the bar of 09:15:00, and
    // 09:16:00 already starts the next.
    QTest::newRow("the next minute opens a new bar")
        << QStringList { "trades:x,A,20261218,09:15:59,10,5\n", "trades:x,A,20261218,09:16:00,11,3\n" }
        << QStringList { "A 2026-12-18 09:15:00 10 10 10 10 5 0", "A 2026-12-18 09:16:00 11 11 11 11 3 0" };
    QTest::newRow("the same minute of the next day is a new bar")
        << QStringList { "trades:x,A,20261218,09:15:05,10,5\n", "trades:x,A,20261219,09:15:05,11,3\n" }
        << QStringList { "A 2026-12-18 09:15:00 10 10 10 10 5 0", "A 2026-12-19 09:15:00 11 11 11 11 3 0" };
    // The third line moves A on by a day and the fourth moves B on by a minute. A date or time
    // kept from the line before, or from the other symbol, would put a trade into the wrong bar.
    QTest::newRow("dates and times change within an answer")
        << QStringList { "trades:x,A,20261218,09:15:05,10,5\nx,B,20261218,09:15:05,20,1\nx,A,20261219,09:15:05,11,3\n"
                         "x,B,20261218,09:16:05,21,2\n" }
        << QStringList { "A 2026-12-18 09:15:00 10 10 10 10 5 0", "A 2026-12-19 09:15:00 11 11 11 11 3 0",
               "B 2026-12-18 09:15:00 20 20 20 20 1 0", "B 2026-12-18 09:16:00 21 21 21 21 2 0" };
    // The second answer names the symbols in the opposite order, so a bar must be found by its
    // symbol and not by its position in the answer.
    QTest::newRow("symbols keep bars of their own")
        << QStringList { "trades:x,A,20261218,09:15:05,10,5\nx,B,20261218,09:15:06,20,1\n",
               "trades:x,B,20261218,09:15:07,21,2\nx,A,20261218,09:15:08,9,1\n" }
        << QStringList { "A 2026-12-18 09:15:00 10 10 9 9 6 0", "B 2026-12-18 09:15:00 20 21 20 21 3 0" };
    // Same time, price and quantity: the volume stays 5 and does not become 10.
    QTest::newRow("a trade sent again counts once") << QStringList { "trades:x,A,20261218,09:15:05,10,5\n",
        "trades:x,A,20261218,09:15:05,10,5\n" } << QStringList { "A 2026-12-18 09:15:00 10 10 10 10 5 0" };
    // The repeat comes after a later trade of A and a line of B. It must add no volume, so A has 5
    // + 1 = 6, and must not set the close back from 11 to 10.
    QTest::newRow("an answer holding the same trade twice counts it once")
        << QStringList { "trades:x,A,20261218,09:15:05,10,5\nx,A,20261218,09:15:06,11,1\n"
                         "x,B,20261218,09:15:06,20,1\nx,A,20261218,09:15:05,10,5\n" }
        << QStringList { "A 2026-12-18 09:15:00 10 11 10 11 6 0", "B 2026-12-18 09:15:00 20 20 20 20 1 0" };
    // Here a whole answer lies between the trade and its repeat. The volume is 5 + 1 + 2 = 8 and
    // the close stays 12.
    QTest::newRow("the same trade in two answers counts once")
        << QStringList { "trades:x,A,20261218,09:15:05,10,5\nx,A,20261218,09:15:06,11,1\n",
               "trades:x,A,20261218,09:15:07,12,2\n", "trades:x,A,20261218,09:15:05,10,5\n" }
        << QStringList { "A 2026-12-18 09:15:00 10 12 10 12 8 0" };
    // A repeat is told from a new trade by what came last in its second. With 10.5 in between, the
    // second trade at 10 is counted, so the volume is 5 + 2 + 5 = 12 and the close is 10 again.
    QTest::newRow("a trade counts again after another one of its second")
        << QStringList { "trades:x,A,20261218,09:15:05,10,5\n", "trades:x,A,20261218,09:15:05,10.5,2\n",
               "trades:x,A,20261218,09:15:05,10,5\n" }
        << QStringList { "A 2026-12-18 09:15:00 10 10.5 10 10 12 0" };
    // The time alone does not make a repeat: price and quantity differ, so both count and the
    // volume is 7.
    QTest::newRow("another trade in the same second counts") << QStringList { "trades:x,A,20261218,09:15:05,10,5\n",
        "trades:x,A,20261218,09:15:05,10.5,2\n" } << QStringList { "A 2026-12-18 09:15:00 10 10.5 10 10.5 7 0" };
    // The CR follows the quantity, the last field of its line, and must not spoil the number. The
    // other line has a symbol that takes more than one byte per letter in UTF-8.
    QTest::newRow("lines with a CR or other bytes than ASCII")
        << QStringList { "trades:x,A,20261218,09:15:05,10,5\r\nx,\u00c9T,20261218,09:15:06,20,1\n" }
        << QStringList { "A 2026-12-18 09:15:00 10 10 10 10 5 0", "\u00c9T 2026-12-18 09:15:00 20 20 20 20 1 0" };
    // More lines than are read at once, one of them (not ASCII) read apart in their midst.
    QString many = QStringLiteral("trades:");
    for (int i = 0; i < 600; ++i) {
        many += i == 300 ? QStringLiteral("x,\u00c9T,20261218,09:15:30,7,1\n")
                         : QStringLiteral("x,A,20261218,09:15:%1,%2,1\n").arg(10 + i / 20).arg(1000 + i);
    }
    QTest::newRow("hundreds of lines in an answer")
        << QStringList { many }
        << QStringList { "A 2026-12-18 09:15:00 1000 1599 1000 1599 599 0", "\u00c9T 2026-12-18 09:15:00 7 7 7 7 1 0" };
    // Many stored bars take trades at once, every other one in their midst none.
    QString all = QStringLiteral("trades:"), evens = all, nextMinute = all;
    QStringList evensMerged, minuteClosed;
    for (int i = 0; i < 20; ++i) {
        // Two digits with a leading zero make the text order of the store the same as the order of
        // this loop, so the expected rows can be appended as they come.
        const QString symbol = QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0'));
        all += QStringLiteral("x,%1,20261218,09:15:05,10,1\n").arg(symbol);
        nextMinute += QStringLiteral("x,%1,20261218,09:16:00,11,1\n").arg(symbol);
        // Only symbols with an even number trade again, so bars that change and bars that do not
        // take turns in the store.
        if (i % 2 == 0)
            evens += QStringLiteral("x,%1,20261218,09:15:20,12,2\n").arg(symbol);
        // An even symbol takes 12 with quantity 2 on top of 10 with quantity 1, giving high and
        // close 12 and volume 3; an odd one keeps its first trade.
        const QString bar = symbol
            + (i % 2 ? QStringLiteral(" 2026-12-18 09:15:00 10 10 10 10 1 0")
                     : QStringLiteral(" 2026-12-18 09:15:00 10 12 10 12 3 0"));
        evensMerged << bar;
        // Each symbol's 09:16 row follows its 09:15 row directly, because the store is read by
        // ticker first.
        minuteClosed << bar << symbol + QStringLiteral(" 2026-12-18 09:16:00 11 11 11 11 1 0");
    }
    QTest::newRow("stored bars take their trades together") << QStringList { all, evens } << evensMerged;
    QTest::newRow("stored bars complete together") << QStringList { all, evens, nextMinute } << minuteClosed;
    // The trade of 09:15:10 arrives after that of 09:15:30. It raises the high to 20 and the
    // volume to 6, but the close stays with the later time, and the open stays with the trade that
    // came first.
    QTest::newRow("an older trade widens the bar but keeps the close")
        << QStringList { "trades:x,A,20261218,09:15:30,10,5\n", "trades:x,A,20261218,09:15:10,20,1\n" }
        << QStringList { "A 2026-12-18 09:15:00 10 20 10 10 6 0" };
    // The bar has to be picked up from the store again: without that the open would be 12 and the
    // volume 1 instead of 10 and 6.
    QTest::newRow("after a reload trades merge into the stored bar")
        << QStringList { "trades:x,A,20261218,09:15:05,10,5\n", "reload", "trades:x,A,20261218,09:15:50,12,1\n" }
        << QStringList { "A 2026-12-18 09:15:00 10 12 10 12 6 0" };
    // The imported bar takes the place of the trade at 10, so its volume 100 is not added to 5.
    // The later trade then lifts high and close to 14 and the volume to 101, and leaves the open
    // interest 4 alone.
    QTest::newRow("history replaces the bar of its minute; later trades merge on top")
        << QStringList { "trades:x,A,20261218,09:15:05,10,5\n", "bars:A,20261218,09:15:00,8,13,7,12,100,4\n",
               "trades:x,A,20261218,09:15:50,14,1\n" }
        << QStringList { "A 2026-12-18 09:15:00 8 14 7 14 101 4" };
    // A bar with the same time replaces the stored one, so the volumes stay 10 and 5 and do not
    // double.
    QTest::newRow("history imported twice is stored once")
        << QStringList { "bars:A,20261218,09:15:00,1,2,0.5,1.5,10,0\nA,20261218,09:16:00,1.5,3,1,2,5,0\n",
               "bars:A,20261218,09:15:00,1,2,0.5,1.5,10,0\nA,20261218,09:16:00,1.5,3,1,2,5,0\n" }
        << QStringList { "A 2026-12-18 09:15:00 1 2 0.5 1.5 10 0", "A 2026-12-18 09:16:00 1.5 3 1 2 5 0" };
    // The bar of 09:15:30 has another time in the same minute, so it merges instead of replacing:
    // high 3, low 0.5, close 2, volume 10 + 5 = 15, and the open interest of the later bar.
    QTest::newRow("history finer than a minute merges into the minute")
        << QStringList { "bars:A,20261218,09:15:00,1,2,0.5,1.5,10,0\nA,20261218,09:15:30,1.5,3,1,2,5,1\n" }
        << QStringList { "A 2026-12-18 09:15:00 1 3 0.5 2 15 1" };
    // The earlier minute arrives second and must get a row of its own, without touching the bar of
    // 09:16.
    QTest::newRow("history out of order merges by time")
        << QStringList { "bars:A,20261218,09:16:00,2,2,2,2,1,0\n", "bars:A,20261218,09:15:00,1,1,1,1,1,0\n" }
        << QStringList { "A 2026-12-18 09:15:00 1 1 1 1 1 0", "A 2026-12-18 09:16:00 2 2 2 2 1 0" };
    // A later line of an answer goes back to a minute whose bar is still queued for its update: the trade merges
    // into the queued values. One symbol is updated row by row; ten, with the ten-second store due, by one
    // statement over their rows.
    QTest::newRow("a late trade of a queued minute, row by row")
        << QStringList { "trades:x,A,20261218,09:15:05,10,1\n",
               "trades:x,A,20261218,09:15:20,12,2\nx,A,20261218,09:16:05,11,1\nx,A,20261218,09:15:40,9,1\n" }
        << QStringList { "A 2026-12-18 09:15:00 10 12 9 9 4 0", "A 2026-12-18 09:16:00 11 11 11 11 1 0" };
    // S00 goes through the late trade while S01 to S09 just take a second trade, so that ten rows
    // are due for an update together.
    QString tenFirst = QStringLiteral("trades:"), tenNext = tenFirst;
    // S00 gets 10, 12 and the late 9 in the minute 09:15, with volume 1 + 2 + 1 = 4. The late
    // trade sets the close, since 09:15:40 is after 09:15:20.
    QStringList tenRows { QStringLiteral("S00 2026-12-18 09:15:00 10 12 9 9 4 0"),
        QStringLiteral("S00 2026-12-18 09:16:00 11 11 11 11 1 0") };
    for (int i = 0; i < 10; ++i) {
        tenFirst += QStringLiteral("x,S%1,20261218,09:15:05,10,1\n").arg(i, 2, 10, QLatin1Char('0'));
        tenNext += QStringLiteral("x,S%1,20261218,09:15:20,12,2\n").arg(i, 2, 10, QLatin1Char('0'));
        // The rows of S00 are already in the list.
        if (i > 0)
            tenRows << QStringLiteral("S%1 2026-12-18 09:15:00 10 12 10 12 3 0").arg(i, 2, 10, QLatin1Char('0'));
    }
    // S00 first opens the bar of 09:16 and then returns to 09:15 within the same import.
    tenNext += QStringLiteral("x,S00,20261218,09:16:05,11,1\nx,S00,20261218,09:15:40,9,1\n");
    QTest::newRow("a late trade of a queued minute, over a range of rows")
        << QStringList { tenFirst, "10 s later", tenNext } << tenRows;
    // Day bars do not add up as trades do: the volume is 12, that of the second import, and not
    // 22.
    QTest::newRow("day bars replace each other by date") << QStringList { "days:A,20261218,1,2,0.5,1.5,10,0\n",
        "days:A,20261218,1,3,0.5,2,12,0\n" } << QStringList { "A 2026-12-18  1 3 0.5 2 12 0" };
}

void TestStandInBroker::oneBarPerSymbolAndMinute()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, rows);

    // The key is both the word before the colon of a step and the name of the definition file.
    const QMap<QString, QByteArray> definitions {
        { QStringLiteral("trades"), tradesDefinition },
        { QStringLiteral("bars"), barsDefinition },
        { QStringLiteral("days"), daysDefinition },
    };
    for (auto it = definitions.cbegin(); it != definitions.cend(); ++it)
        QVERIFY(writeFile(m_env->root() + QLatin1Char('/') + it.key() + QStringLiteral(".def"), it.value()));

    // Trades are imported from the file, and again into a store of their own as the live import hands them over:
    // the lines as the quote reader split them.
    for (const bool split : { false, true }) {
        // Each pass has its own folder, so the second starts with an empty store and must reach
        // the same rows by itself.
        const QString folder = m_folder + (split ? QStringLiteral("/split") : QStringLiteral("/file"));
        QVERIFY(QDir().mkpath(folder));
        StandInBroker broker;
        qint64 nowMs = 0;
        // The broker asks this function for the time, so adding to nowMs moves its clock without
        // any waiting.
        broker.setClock([&nowMs] { return nowMs; });
        broker.loadDatabase(folder);
        const QString file = m_env->root() + QStringLiteral("/lines.txt");
        for (const QString& step : steps) {
            if (step == QLatin1String("reload")) {
                // The same broker loads the same folder again, so whatever the later steps need
                // must come from the store.
                broker.loadDatabase(folder);
                continue;
            }
            if (step == QLatin1String("10 s later")) {
                nowMs += 10000;
                continue;
            }
            // The first colon ends the step's name; those in the times come later.
            const int colon = step.indexOf(QLatin1Char(':'));
            // Catches a mistyped step. Without a colon, left(-1) gives the whole text, which is no
            // key either.
            QVERIFY(definitions.contains(step.left(colon)));
            const QString definition = m_env->root() + QLatin1Char('/') + step.left(colon) + QStringLiteral(".def");
            const QByteArray lines = step.mid(colon + 1).toUtf8();
            // Bars and days go through the file in both passes; only trades have the split form.
            if (!split || step.left(colon) != QLatin1String("trades")) {
                QVERIFY(writeFile(file, lines));
                broker.import(0, file, definition);
                continue;
            }
            // The quote reader is given the symbols to watch, taken here from the second field of
            // the lines themselves, so that no trade of the step is left out as unwatched.
            QStringList symbols;
            for (const QByteArray& line : lines.split('\n'))
                symbols << QString::fromUtf8(line.split(',').value(1));
            const QuoteLines::Reading reading = QuoteLines::read(lines, QuoteLines::Watched(symbols));
            // The file gets the very bytes that are handed over, so path and content agree.
            QVERIFY(writeFile(file, reading.importLines));
            broker.importWritten(0, file, definition, reading.importLines, reading.importLayout);
        }
        broker.saveDatabase(); // stores the bars still being built
        QCOMPARE(storedRows(broker.databaseFile()), rows);
    }
}

void TestStandInBroker::missingRowIsWrittenAgainAndTold_data()
{
    QTest::addColumn<int>("symbols");
    // The count decides how the bars are updated, and the loss of a row has to be noticed either
    // way.
    QTest::newRow("one symbol, row by row") << 1;
    QTest::newRow("ten symbols, over a range of rows") << 10;
}

void TestStandInBroker::missingRowIsWrittenAgainAndTold()
{
    // A bar's row is gone when its trades are stored: it is written again with every trade, the loss is told, and
    // the other bars of the import are stored as ever.
    QFETCH(int, symbols);
    const QString definition = m_env->root() + QStringLiteral("/trades.def");
    QVERIFY(writeFile(definition, tradesDefinition));
    const QString file = m_env->root() + QStringLiteral("/lines.txt");
    StandInBroker broker;
    qint64 nowMs = 0;
    broker.setClock([&nowMs] { return nowMs; });
    QStringList told;
    // Collects what the broker tells about calls it could not carry out; the test ends by checking
    // that there was nothing.
    broker.reachChanged = [&told](bool, const QString& text) { told << text; };
    broker.loadDatabase(m_folder);
    const auto symbol = [](int i) { return QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0')); };
    QByteArray first, next;
    QStringList rows;
    for (int i = 0; i < symbols; ++i) {
        first += QStringLiteral("x,%1,20261218,09:15:05,10,1\n").arg(symbol(i)).toUtf8();
        next += QStringLiteral("x,%1,20261218,09:15:20,12,2\n").arg(symbol(i)).toUtf8();
        // The lost symbol has the same expected row as the others: volume 3 includes the trade
        // whose row was deleted, which shows that the bar is written again whole and not from the
        // new trade alone.
        rows << symbol(i) + QStringLiteral(" 2026-12-18 09:15:00 10 12 10 12 3 0");
    }
    QVERIFY(writeFile(file, first));
    broker.import(0, file, definition); // the first import stores its bars at once
    // For one symbol this is S00, for ten it is S03, a row with others on both sides of it.
    const QString lost = symbol(symbols / 3);
    QVERIFY(deleteRow(broker.databaseFile(), lost, QStringLiteral("2026-12-18"), QStringLiteral("09:15:00")));

    nowMs += 10000; // the next import stores the bars
    QVERIFY(writeFile(file, next));
    // Must be set before the import that logs the warning. Qt Test fails the test if no such
    // message comes, so this also checks that the warning names the ticker, date and minute.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(lost + QStringLiteral(" 2026-12-18 09:15\\b")));
    broker.import(0, file, definition);
    QCOMPARE(storedRows(broker.databaseFile()), rows);
    QCOMPARE(told, QStringList()); // the import was carried out
}

void TestStandInBroker::storeFollowsMinutesNotAnswers()
{
    // 600 answers of 1,000 symbols over five minutes: one bar per symbol and minute, and a log that checkpoints
    // keep small.
    const QString definition = m_env->root() + QStringLiteral("/trades.def");
    QVERIFY(writeFile(definition, tradesDefinition));
    const QString file = m_env->root() + QStringLiteral("/answer.txt");
    StandInBroker broker;
    broker.loadDatabase(m_folder);
    const int symbols = 1000;
    const int answers = 600;
    qint64 largestLog = 0;
    for (int a = 0; a < answers; ++a) {
        // Runs from 0 to 299, which makes the times 10:00:00 to 10:04:59.
        const int second = a / 2; // two answers a second
        QByteArray lines;
        // From one answer to the next the price moves by 7 modulo 13 and so differs, and the
        // quantity changes too. The two trades of a second are therefore not taken for a repeat,
        // and both count.
        for (int s = 0; s < symbols; ++s)
            lines += QStringLiteral("NFO,S%1,20261218,10:%2:%3,%4,%5\n")
                         .arg(s)
                         .arg(second / 60, 2, 10, QLatin1Char('0'))
                         .arg(second % 60, 2, 10, QLatin1Char('0'))
                         .arg(100 + (a * 7 + s) % 13)
                         .arg(1 + a % 3)
                         .toLatin1();
        QVERIFY(writeFile(file, lines));
        broker.import(0, file, definition);
        // SQLite keeps its write-ahead log beside the database under this suffix. It is measured
        // after each import, because its size at the end would not show how large it had been; a
        // missing file counts as 0.
        largestLog = qMax(largestLog, QFileInfo(broker.databaseFile() + QStringLiteral("-wal")).size());
    }
    broker.saveDatabase();
    // The first of these 5,000 rows is S0 at 10:00, built from answers 0 to 119: forty each of
    // quantity 1, 2 and 3, so 40 * 6 = 240, the volume checked below.
    QCOMPARE(storedRows(broker.databaseFile()).size(), symbols * 5);
    QVERIFY2(largestLog < 4 * 1024 * 1024, qPrintable(QString::number(largestLog)));
    // Each symbol's first bar took every trade of its minute: 120 answers of 1, 2 or 3.
    QVERIFY(storedRows(broker.databaseFile()).first().endsWith(QStringLiteral(" 240 0")));
}

void TestStandInBroker::barImportStoresItsSymbolsLiveBarFirst()
{
    // Between the ten-second stores, a bar import of A stores A's live bar before it; B's waits for its store.
    const QString trades = m_env->root() + QStringLiteral("/trades.def");
    QVERIFY(writeFile(trades, tradesDefinition));
    const QString file = m_env->root() + QStringLiteral("/lines.txt");
    StandInBroker broker;
    broker.setClock([] { return qint64(1000); }); // stands still: only the first import stores by the clock
    broker.loadDatabase(m_folder);
    QVERIFY(writeFile(file, "x,A,20261218,09:15:05,10,5\nx,B,20261218,09:15:05,20,1\n"));
    broker.import(0, file, trades);
    // The clock has not moved since the first import, so these trades stay in the bars being built
    // and are not yet in the store.
    QVERIFY(writeFile(file, "x,A,20261218,09:15:20,11,2\nx,B,20261218,09:15:20,21,2\n"));
    broker.import(0, file, trades);
    // An earlier minute of A than its live bar, so both rows must be there afterwards.
    QVERIFY(writeFile(file, "A,20261218,09:10:00,1,1,1,1,1,0\n"));
    broker.import(0, file, m_definition);
    // SaveDatabase is not called first, as it would store B's bar too. A shows 5 + 2 = 7, while B
    // still has volume 1 without its second trade.
    QCOMPARE(storedRows(broker.databaseFile()),
        QStringList({ "A 2026-12-18 09:10:00 1 1 1 1 1 0", "A 2026-12-18 09:15:00 10 11 10 11 7 0",
            "B 2026-12-18 09:15:00 20 20 20 20 1 0" }));
}

void TestStandInBroker::callsItCannotCarryOutImportNothing_data()
{
    QTest::addColumn<bool>("load");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("file"); // in the data root
    QTest::addColumn<QString>("definition"); // in the data root
    QTest::addColumn<QByteArray>("definitionText");
    QTest::addColumn<QString>("why"); // as the broker tells it

    QTest::newRow("no database loaded") << false << 0 << "bars.txt"
                                        << "d.def" << barsDefinition << "no database";
    QTest::newRow("missing data file") << true << 0 << "missing.txt"
                                       << "d.def" << barsDefinition << "the file cannot be read";
    QTest::newRow("data file is a folder") << true << 0 << "afolder"
                                           << "d.def" << barsDefinition << "the file cannot be read";
    QTest::newRow("missing definition") << true << 0 << "bars.txt"
                                        << "missing.def" << barsDefinition << "the import definition cannot be read";
    // Price is not a column name that the format accepts, so a definition that can be opened is
    // refused for its content.
    QTest::newRow("invalid definition") << true << 0 << "bars.txt"
                                        << "d.def" << QByteArray("$FORMAT Ticker,Price\n")
                                        << "the import definition cannot be read";
    // Files and definition are good here; the type alone stops the import.
    QTest::newRow("not an ASCII import") << true << 1 << "bars.txt"
                                         << "d.def" << barsDefinition << "not an ASCII import";
}

void TestStandInBroker::callsItCannotCarryOutImportNothing()
{
    QFETCH(bool, load);
    QFETCH(int, type);
    QFETCH(QString, file);
    QFETCH(QString, definition);
    QFETCH(QByteArray, definitionText);
    QFETCH(QString, why);

    // The data file is good in every row of the table, so an import fails for the one reason that
    // the row is about.
    QVERIFY(writeFile(m_env->root() + QStringLiteral("/bars.txt"), "A,20261218,09:15:00,1,2,0.5,1.5,100,7\n"));
    QVERIFY(writeFile(m_env->root() + QStringLiteral("/d.def"), definitionText));
    QDir().mkpath(m_env->root() + QStringLiteral("/afolder"));

    StandInBroker broker;
    QList<QPair<bool, QString>> told;
    // The flag tells whether calls are being carried out; the text gives the reason or the count.
    broker.reachChanged = [&](bool reaching, const QString& text) { told.append({ reaching, text }); };
    if (load)
        broker.loadDatabase(m_folder);
    // Three equal failures, to tell one message per call from one per change of state.
    for (int i = 0; i < 3; ++i)
        broker.import(type, m_env->root() + QLatin1Char('/') + file, m_env->root() + QLatin1Char('/') + definition);
    // Told once that calls are not carried out, not once per call.
    QCOMPARE(told.size(), 1);
    QVERIFY(!told.first().first);
    // Only the start is compared, so the message may go on after the reason.
    QVERIFY2(told.first().second.startsWith(QStringLiteral("Import could not be made: ") + why),
        qPrintable(told.first().second));
    broker.loadDatabase(m_folder); // what is stored now
    // Without a loaded store the reader below would find no rows whatever the imports had done.
    QVERIFY(!broker.databaseFile().isEmpty());
    QCOMPARE(storedRows(broker.databaseFile()), QStringList());
    // Three imports and the load just made give 4 lines; the rows that loaded a database at the
    // start have one more.
    QCOMPARE(readLines(StandInBroker::journalFile()).size(), load ? 5 : 4); // the calls are still journalled

    // The next call carried out tells that they are again, with how many were not.
    broker.import(0, m_env->root() + QStringLiteral("/bars.txt"), m_definition);
    QCOMPARE(told.size(), 2);
    // The flag has turned to true, and the message ends with the three failed calls from the loop.
    QVERIFY(told.last().first);
    QVERIFY2(
        told.last().second.endsWith(QStringLiteral("after 3 that could not be made")), qPrintable(told.last().second));
    QCOMPARE(storedRows(broker.databaseFile()).size(), 1);
}

void TestStandInBroker::withoutAutoAddOnlyKnownSymbolsTakeQuotes()
{
    StandInBroker broker;
    broker.loadDatabase(m_folder);
    const QString file = m_env->root() + QStringLiteral("/bars.txt");
    QVERIFY(writeFile(file, "KNOWN,20261218,09:15:00,1,1,1,1,1,0\n"));
    // This definition has $AUTOADD 1, which makes KNOWN a known symbol.
    broker.import(0, file, m_definition);

    const QString strict = m_env->root() + QStringLiteral("/strict.def");
    QVERIFY(writeFile(strict, "$FORMAT Ticker,Date_YMD,Time,Close\n$AUTOADD 0\n"));
    // NEW comes first, so the test also shows that a refused line does not stop the one after it.
    QVERIFY(writeFile(file, "NEW,20261218,09:15:00,5\nKNOWN,20261218,09:16:00,2\n"));
    broker.import(0, file, strict);
    // The second import follows soon after the first, so its bar may still be in the making until
    // this call stores it.
    broker.saveDatabase();
    // NEW has no row. The second bar of KNOWN has volume 0, as the strict format has no volume
    // column.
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
    const QString copy = m_env->root() + QStringLiteral("/copy.db");
    // QFile::copy does not overwrite, so a copy left by an earlier run would make it fail.
    QFile::remove(copy);
    // The broker still has the database open here, so the quotes cannot have reached the main file
    // merely by its closing.
    QVERIFY(QFile::copy(broker.databaseFile(), copy));
    QCOMPARE(storedRows(copy), QStringList({ "A 2026-12-18 09:15:00 1 2 0.5 1.5 100 7" }));
}

void TestStandInBroker::saveLayoutWritesTheFile()
{
    StandInBroker broker;
    broker.loadDatabase(m_folder);
    // The test does not create the Layouts folder, so the broker has to see to it that it exists.
    const QString layout = m_folder + QStringLiteral("/Layouts/Default.awl");
    broker.saveLayout(Paths::native(layout));
    QFile f(layout);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The layout must name the loaded database folder in its native form.
    QVERIFY(f.readAll().contains(Paths::native(m_folder).toUtf8()));
}

// Runs the tests with a core application only, so no display is needed. The .moc file is included
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestStandInBroker)
#include "tst_standinbroker.moc"
