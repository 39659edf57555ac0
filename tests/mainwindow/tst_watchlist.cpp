// Watch-list editing and files through a real main window.
#include "app/settingsstore.h"
#include "mainwindow/quotetableview.h"
#include "support/lists.h"
#include "support/smallfilesystem.h"
#include "support/testfiles.h"
#include "support/windowfixture.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

namespace {

// Each value doubles as an index: the tests compare it with positions in segmentButtons(),
// segmentChecked and segmentFlag(). Cash is 0 and Agri is 6, so the order here must stay the order
// of the window's buttons.
enum Segment { Cash, Future, Option, Comm, Curr, Spot, Agri };

// Clicks the dialog's button as a user does; false when it has none such.
bool clickButton(QDialog* dialog, QDialogButtonBox::StandardButton which)
{
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QPushButton* button = buttons ? buttons->button(which) : nullptr;
    // click() on a disabled button does nothing, so that case counts as not done. The polling
    // caller can then try again on its next turn instead of believing the dialog was answered.
    if (!button || !button->isEnabled())
        return false;
    button->click();
    return true;
}

} // namespace

// The segment buttons, the symbol list and the watch-list buttons of a real main window on the test database.
class tst_watchlist : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void switchingSegmentsKeepsOneFlag();
    void segmentReadOnceThenFromMemory();
    void segmentWithoutRowsIsAskedAgain();
    void closedConnectionIsReopened();
    void queryErrorShowsEmptyBoxAndRetries();
    void ticksFollowWatchListByName();
    void selectAllAndNoneLeaveWatchList();
    void addSymbol_data();
    void addSymbol();
    void addSymbolColoursAndRepeats();
    void deleteAllKeepsTicks();
    void savedListLoadsBackIdentical();
    void loadFile_data();
    void loadFile();
    void loadRefusesBadFile_data();
    void loadRefusesBadFile();
    void cancelledDialogsDoNothing();
    void failedSaveIsReported_data();
    void failedSaveIsReported();
    void saveOnAFullDiskKeepsTheOldList();
    void restoreDropsUnknownExchanges();
    void namesWithTheSeparatorNeverEnter();
    void dialogsSaveWithTheSuffixAndListIt();
    void editsAreStoredAtOnce_data();
    void editsAreStoredAtOnce();

private:
    // Members are destroyed in reverse order, so the database object goes before the environment
    // it was set up with.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDatabase> m_db;
    // Opened in init() and closed in cleanup(), so a test function, and each row of a data-driven
    // one, starts with its own window.
    WindowFixture f;
    // One folder serves the whole run and is not emptied between tests. Files left by earlier
    // tests stay in it, so a test must use its own names or overwrite what it finds.
    QTemporaryDir m_files;
};

// setUp() reports trouble as text and success as an empty string. When this function fails, Qt
// Test runs none of the test functions.
void tst_watchlist::initTestCase()
{
    const QString problem = WindowTests::setUp(m_env, m_db);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(m_files.isValid());
}

// Qt Test calls this before each test function and each data row. Settings and contract rows are
// put in place before the window opens, so the window can't start from what an earlier test left.
void tst_watchlist::init()
{
    TestEnvironment::clearSettings();
    QVERIFY(m_db->clear());
    // Inserted out of order: the list must come out sorted. "NIFTY-I" is listed under three segments.
    QVERIFY(m_db->addContracts(QStringLiteral("CASH"), names({ "TCS", "ICICIBANK", "INFY" })));
    QVERIFY(m_db->addContracts(QStringLiteral("FUTURE"), names({ "NIFTY-I", "BANKNIFTY-I", "FINNIFTY-I" })));
    // The repeated "DUP" gives this segment a doubled name. The test that chooses the segment
    // looks at its ticked names, not at the number of its rows.
    QVERIFY(m_db->addContracts(QStringLiteral("OPTION"), names({ "NIFTY-I", "DUP", "DUP" })));
    QVERIFY(m_db->addContracts(QStringLiteral("MCX"), names({ "GOLDM-I", "CRUDEOIL-I" })));
    // No CURRENCY or NCDEX rows are added. The tests of empty segments rely on that, so adding
    // some here would break them.
    QVERIFY(m_db->addContracts(QStringLiteral("SPOTINDEX"), names({ "NIFTY-I", "INDIAVIX" })));
    f.open();
}

void tst_watchlist::cleanup()
{
    f.close();
    // The result is deliberately not checked: after most tests there is no Contract_hidden table
    // and the statement fails. When a test stopped between its two renames, this brings the table
    // back, which the next init() needs for its inserts.
    m_db->exec(QStringLiteral("RENAME TABLE Contract_hidden TO Contract")); // undoes a failed test's rename
}

// Records every toggle of the segment buttons together with the exchange the window holds at that
// moment. This pins the order of a switch: the old button goes off while its exchange is still
// current, then the new one comes on with its own.
void tst_watchlist::switchingSegmentsKeepsOneFlag()
{
    struct Step {
        int segment;
        bool checked;
        QString exchange;
    };
    QList<Step> steps;
    // Connected after the form's own connections, so each record is taken after the window's slot has run.
    const QList<QRadioButton*> buttons = f.window->segmentButtons();
    for (int i = 0; i < buttons.size(); ++i) {
        // The index is captured by value because the loop changes it, while the list is captured
        // by reference so that all seven buttons write to the same record.
        connect(buttons.at(i), &QRadioButton::toggled, this, [&steps, i, this](bool checked) {
            steps.append({ i, checked, f.window->currentExchange });
        });
    }

    QCOMPARE(f.window->currentExchange, QString());
    QCOMPARE(f.list()->count(), 0); // built for the empty exchange value, which the catalogue does not hold

    f.choose(Cash);
    QCOMPARE(f.shown(), names({ "ICICIBANK", "INFY", "TCS" }));
    // Choosing Cash has already left a record. Dropping it means the checks below see the Cash to
    // Future switch alone.
    steps.clear();
    f.choose(Future);

    // The expected records are {0, false, "CASH"} and then {1, true, "FUTURE"}. A third one would
    // mean that a button toggled twice or that another button took part.
    QCOMPARE(steps.size(), 2);
    QCOMPARE(steps.at(0).segment, int(Cash));
    QCOMPARE(steps.at(0).checked, false);
    QCOMPARE(steps.at(0).exchange, QStringLiteral("CASH"));
    QCOMPARE(steps.at(1).segment, int(Future));
    QCOMPARE(steps.at(1).checked, true);
    QCOMPARE(steps.at(1).exchange, QStringLiteral("FUTURE"));

    QCOMPARE(f.window->currentExchange, QStringLiteral("FUTURE"));
    QCOMPARE(f.shown(), names({ "BANKNIFTY-I", "FINNIFTY-I", "NIFTY-I" }));
    // Positions follow the Segment enum, so the single true at index 1 is Future.
    const std::array<bool, 7> onlyFuture { false, true, false, false, false, false, false };
    QCOMPARE(f.window->segmentChecked, onlyFuture);

    // The last segment's value differs from its caption "AGRI" and the comm segment's from "COMM".
    f.choose(Comm);
    QCOMPARE(f.window->currentExchange, QStringLiteral("MCX"));
    QCOMPARE(f.shown(), names({ "CRUDEOIL-I", "GOLDM-I" }));
    f.choose(Agri);
    QCOMPARE(f.window->currentExchange, QStringLiteral("NCDEX"));
    // NCDEX has no rows in the test data. An empty segment is a normal result, which is why the
    // end of this test also expects no message box.
    QCOMPARE(f.list()->count(), 0);
    const std::array<bool, 7> onlyAgri { false, false, false, false, false, false, true };
    QCOMPARE(f.window->segmentChecked, onlyAgri);
    QVERIFY(f.closer->boxes().isEmpty());
}

// Changes the rows behind the window's back after the first read. If the segment were queried
// again, the list would show "NEW-I"; the three old names prove it came from the cache.
void tst_watchlist::segmentReadOnceThenFromMemory()
{
    f.choose(Future);
    QCOMPARE(f.shown(), names({ "BANKNIFTY-I", "FINNIFTY-I", "NIFTY-I" }));
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM Contract WHERE Exch = 'FUTURE'")));
    QVERIFY(m_db->addContracts(QStringLiteral("FUTURE"), names({ "NEW-I" })));

    // Going through Cash makes the Future button change state again, which is what rebuilds the
    // list.
    f.choose(Cash);
    f.choose(Future);
    QCOMPARE(f.shown(), names({ "BANKNIFTY-I", "FINNIFTY-I", "NIFTY-I" }));
    // The cache is keyed by the exchange value, not by the button's index or caption.
    QCOMPARE(
        f.window->catalogueCache.value(QStringLiteral("FUTURE")), names({ "BANKNIFTY-I", "FINNIFTY-I", "NIFTY-I" }));
}

// An empty result must not be remembered as the segment's content. The first visit finds nothing,
// a row is then added, and the second visit has to query again to show it.
void tst_watchlist::segmentWithoutRowsIsAskedAgain()
{
    f.choose(Curr);
    QCOMPARE(f.list()->count(), 0);
    QVERIFY(f.closer->boxes().isEmpty());

    QVERIFY(m_db->addContracts(QStringLiteral("CURRENCY"), names({ "USDINR-I" })));
    f.choose(Cash);
    f.choose(Curr);
    QCOMPARE(f.shown(), names({ "USDINR-I" }));
}

// The connection is closed under the running window, and choosing a segment that has not been read
// yet must open it again and still deliver the sorted rows. A segment already in the cache would
// not do here, as it needs no query.
void tst_watchlist::closedConnectionIsReopened()
{
    f.window->accountDatabase.close();
    QVERIFY(!f.window->accountDatabase.isOpen());
    f.choose(Comm);
    QVERIFY(f.window->accountDatabase.isOpen());
    QCOMPARE(f.shown(), names({ "CRUDEOIL-I", "GOLDM-I" }));
}

void tst_watchlist::queryErrorShowsEmptyBoxAndRetries()
{
    f.choose(Cash);
    // Renaming the table makes the query itself fail while the connection stays open, which sets
    // this case apart from the closed connection tested above.
    QVERIFY(m_db->exec(QStringLiteral("RENAME TABLE Contract TO Contract_hidden")));
    f.choose(Future);
    QCOMPARE(f.list()->count(), 0);
    QCOMPARE(f.closer->boxes().size(), 1);
    // The box is expected with neither title nor text, so these checks pin that exact appearance.
    QCOMPARE(f.closer->boxes().at(0).title, QString());
    QCOMPARE(f.closer->boxes().at(0).text, QString());
    // Leaving the failed segment reloads it on the way out (unchecked slot), which tries the query again and
    // fails again; the cash segment was read before the failure and is served from memory.
    f.choose(Cash);
    QCOMPARE(f.shown(), names({ "ICICIBANK", "INFY", "TCS" }));
    QCOMPARE(f.closer->boxes().size(), 2);

    QVERIFY(m_db->exec(QStringLiteral("RENAME TABLE Contract_hidden TO Contract")));
    // The failure was not cached, so this visit queries the restored table and gets the rows. The
    // box count stays at 2: one from entering the failed segment and one from leaving it.
    f.choose(Future);
    QCOMPARE(f.shown(), names({ "BANKNIFTY-I", "FINNIFTY-I", "NIFTY-I" }));
    QCOMPARE(f.closer->boxes().size(), 2);
}

// Ticks are matched on the symbol's name alone, without its exchange. "NIFTY-I" is on the watch
// list for FUTURE, yet it is ticked in the option and spot segments as well.
void tst_watchlist::ticksFollowWatchListByName()
{
    // These assignments write straight into the window's two parallel lists, bypassing its slots.
    // Entry i of one belongs to entry i of the other, so both must be set to the same length.
    f.symbols() = names({ "NIFTY-I", "INFY", "GOLDM-I" });
    f.exchanges() = names({ "FUTURE", "CASH", "MCX" });
    const QList<QPair<int, QStringList>> expected {
        { Cash, names({ "INFY" }) }, { Future, names({ "NIFTY-I" }) }, { Option, names({ "NIFTY-I" }) },
        { Comm, names({ "GOLDM-I" }) }, { Spot, names({ "NIFTY-I" }) },
        { Future, names({ "NIFTY-I" }) }, // again, now from memory
    };
    for (const auto& step : expected) {
        f.choose(step.first);
        QCOMPARE(f.ticked(), step.second);
        for (int row = 0; row < f.list()->count(); ++row)
            QVERIFY(f.list()->item(row)->flags() & Qt::ItemIsUserCheckable);
    }

    // Comparison is exact: a differently cased name is not the same symbol.
    f.symbols() = names({ "nifty-i" });
    f.exchanges() = names({ "FUTURE" });
    // The loop ended on Future, and the ticks are worked out when a list is built. Leaving and
    // returning forces a rebuild against the changed watch list.
    f.choose(Cash);
    f.choose(Future);
    QVERIFY(f.ticked().isEmpty());
}

// Both buttons change ticks in the shown list and nothing else. The watch list changes when
// on_addSelected_clicked() runs, which this test leaves out on purpose.
void tst_watchlist::selectAllAndNoneLeaveWatchList()
{
    f.symbols() = names({ "INFY" });
    f.exchanges() = names({ "CASH" });
    f.choose(Cash);
    f.window->on_selectAll_clicked();
    QCOMPARE(f.ticked(), names({ "ICICIBANK", "INFY", "TCS" }));
    f.window->on_selectNone_clicked();
    QVERIFY(f.ticked().isEmpty());
    QCOMPARE(f.symbols(), names({ "INFY" }));
    QCOMPARE(f.exchanges(), names({ "CASH" }));
}

void tst_watchlist::addSymbol_data()
{
    QTest::addColumn<QStringList>("symbols");
    QTest::addColumn<QStringList>("exchanges");
    QTest::addColumn<int>("segment");
    QTest::addColumn<QList<int>>("tickedRows"); // rows of the shown list, the others unticked
    QTest::addColumn<QStringList>("expectedSymbols");
    QTest::addColumn<QStringList>("expectedExchanges");

    // The slot's wiring from the shown list to the watch list and the table; the algorithm's cases are in
    // tst_watchlistfile. Future list: BANKNIFTY-I, FINNIFTY-I, NIFTY-I.
    QTest::newRow("new ticks appended in list order")
        << names({ "INFY" }) << names({ "CASH" }) << int(Future) << QList<int> { 0, 2 }
        << names({ "INFY", "BANKNIFTY-I", "NIFTY-I" }) << names({ "CASH", "FUTURE", "FUTURE" });
    // BANKNIFTY-I and NIFTY-I are shown but unticked, so they leave the list. INFY belongs to a
    // segment that is not shown and therefore stays. FINNIFTY-I is ticked and new, so it goes to
    // the end, giving INFY, FINNIFTY-I.
    QTest::newRow("removals and additions together")
        << names({ "BANKNIFTY-I", "INFY", "NIFTY-I" }) << names({ "FUTURE", "CASH", "FUTURE" }) << int(Future)
        << QList<int> { 1 } << names({ "INFY", "FINNIFTY-I" }) << names({ "CASH", "FUTURE" });
}

void tst_watchlist::addSymbol()
{
    QFETCH(QStringList, symbols);
    QFETCH(QStringList, exchanges);
    QFETCH(int, segment);
    QFETCH(QList<int>, tickedRows);
    QFETCH(QStringList, expectedSymbols);
    QFETCH(QStringList, expectedExchanges);

    f.symbols() = symbols;
    f.exchanges() = exchanges;
    f.choose(segment);
    // Choosing the segment has already ticked the names on the watch list. Setting every row,
    // including the unticked ones, replaces those ticks with exactly the rows of the data set.
    for (int row = 0; row < f.list()->count(); ++row)
        f.list()->item(row)->setCheckState(tickedRows.contains(row) ? Qt::Checked : Qt::Unchecked);
    f.window->on_addSelected_clicked();

    QCOMPARE(f.symbols(), expectedSymbols);
    QCOMPARE(f.exchanges(), expectedExchanges);
    // The quote table follows the list.
    auto* table = f.window->findChild<QuoteTableView*>(QStringLiteral("displayTableWidget"));
    // The table has one row per watch-list entry, including entries from segments that are not
    // shown.
    QCOMPARE(table->rowCount(), expectedSymbols.size());
}

void tst_watchlist::addSymbolColoursAndRepeats()
{
    f.choose(Future);
    f.window->on_selectAll_clicked();
    f.list()->item(0)->setCheckState(Qt::Unchecked); // BANKNIFTY-I
    f.window->on_addSelected_clicked();
    // The second click with the same ticks must change nothing: names already on the watch list
    // are not appended again.
    f.window->on_addSelected_clicked();
    QCOMPARE(f.symbols(), names({ "FINNIFTY-I", "NIFTY-I" }));
    QCOMPARE(f.exchanges(), names({ "FUTURE", "FUTURE" }));

    const QColor white(QStringLiteral("#ffffff"));
    const QColor green(QStringLiteral("#00ff00"));
    // Row 0 was unticked and is painted white; rows 1 and 2 were ticked and are painted green.
    const QList<QColor> colours { white, green, green };
    for (int row = 0; row < f.list()->count(); ++row) {
        const QBrush brush = f.list()->item(row)->background();
        // An item that was never painted has a brush with no pattern, so the style shows that the
        // slot really painted the row, the white one included.
        QCOMPARE(brush.style(), Qt::SolidPattern);
        QCOMPARE(brush.color(), colours.at(row));
    }

    // Choosing a segment rebuilds the list: ticks from the watch list, colours back to the default.
    f.choose(Spot);
    // The spot list sorts to INDIAVIX, NIFTY-I. The second is ticked through its name although it
    // was added from the future segment, and item 0 below is the unticked INDIAVIX.
    QCOMPARE(f.ticked(), names({ "NIFTY-I" }));
    QCOMPARE(f.list()->item(0)->background().style(), Qt::NoBrush);
}

void tst_watchlist::deleteAllKeepsTicks()
{
    f.symbols() = names({ "ICICIBANK", "TCS" });
    f.exchanges() = names({ "CASH", "CASH" });
    f.choose(Cash);
    // The lists were assigned directly, so this click is what brings the table in line with them.
    // The ticks already match the watch list, so the list itself does not change.
    f.window->on_addSelected_clicked();
    auto* table = f.window->findChild<QuoteTableView*>(QStringLiteral("displayTableWidget"));
    QCOMPARE(table->rowCount(), 2);

    f.window->on_DeleteAll_clicked();
    QVERIFY(f.symbols().isEmpty());
    QVERIFY(f.exchanges().isEmpty());
    QCOMPARE(table->rowCount(), 0);
    // Deleting empties the watch list and the table but leaves the shown ticks alone. That is why
    // one more click on add, without any ticking, restores both names.
    QCOMPARE(f.ticked(), names({ "ICICIBANK", "TCS" }));

    f.window->on_addSelected_clicked();
    QCOMPARE(f.symbols(), names({ "ICICIBANK", "TCS" }));
    QCOMPARE(f.exchanges(), names({ "CASH", "CASH" }));
}

void tst_watchlist::savedListLoadsBackIdentical()
{
    const QString path = m_files.filePath(QStringLiteral("round.flxdList"));
    QList<bool> asked;
    // Stands in for the file dialogs. The argument is true when the window asks for a name to save
    // to and false when it asks for one to load; the returned path is used as the user's choice.
    f.window->askWatchListFileName = [&](bool saving) {
        asked << saving;
        return path;
    };
    const QStringList symbols = names({ "NIFTY-I", "GOLDM-I", "ICICIBANK" });
    const QStringList exchanges = names({ "FUTURE", "MCX", "CASH" });
    f.symbols() = symbols;
    f.exchanges() = exchanges;

    f.window->on_save_list_clicked();
    // The file holds the symbols joined by commas, a "#", then the exchanges in the same order,
    // with no line end. The comparison is byte for byte, so any change of the format shows here.
    QCOMPARE(readFile(path), QByteArray("NIFTY-I,GOLDM-I,ICICIBANK#FUTURE,MCX,CASH"));

    // Emptying the lists first makes sure that the values checked below come from the file.
    f.window->on_DeleteAll_clicked();
    f.window->on_load_list_2_clicked();
    QCOMPARE(f.symbols(), symbols);
    QCOMPARE(f.exchanges(), exchanges);
    auto* table = f.window->findChild<QuoteTableView*>(QStringLiteral("displayTableWidget"));
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(asked, QList<bool>({ true, false }));

    // Saving over an existing file replaces it; an empty list is a lone "#".
    f.window->on_DeleteAll_clicked();
    f.window->on_save_list_clicked();
    QCOMPARE(readFile(path), QByteArray("#"));
    QVERIFY(f.closer->boxes().isEmpty());
}

void tst_watchlist::loadFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expectedSymbols");
    QTest::addColumn<QStringList>("expectedExchanges");

    // Both sides of the "#" are empty, and splitting empty text on commas yields one empty part.
    // Each list therefore gets one empty string instead of staying empty.
    QTest::newRow("only #") << QByteArray("#") << QStringList { QString() } << QStringList { QString() };
    // Without a "#" the whole text is both the first and the last part, so the same names serve as
    // symbols and as exchanges.
    QTest::newRow("no #") << QByteArray("A,B") << names({ "A", "B" }) << names({ "A", "B" });
    // The symbols are taken from before the first "#" and the exchanges from after the last one.
    // The middle part, "C,D,E", is ignored, so its different length does no harm.
    QTest::newRow("several #") << QByteArray("A,B#C,D,E#CASH,MCX") << names({ "A", "B" }) << names({ "CASH", "MCX" });
    // Empty parts are kept on both sides so that the pairs stay aligned: A with CASH, the empty
    // name with the empty exchange, B with MCX.
    QTest::newRow("empty parts") << QByteArray("A,,B#CASH,,MCX") << names({ "A", "", "B" })
                                 << names({ "CASH", "", "MCX" });
}

void tst_watchlist::loadFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expectedSymbols);
    QFETCH(QStringList, expectedExchanges);

    const QString path = m_files.filePath(QStringLiteral("load.flxdList"));
    QVERIFY(writeFile(path, bytes));
    f.window->askWatchListFileName = [path](bool) { return path; };
    // An entry that is in none of the files shows that loading replaces the watch list and does
    // not add to it.
    f.symbols() = names({ "OLD" });
    f.exchanges() = names({ "CASH" });
    f.window->on_load_list_2_clicked();
    QCOMPARE(f.symbols(), expectedSymbols);
    QCOMPARE(f.exchanges(), expectedExchanges);
    QVERIFY(f.closer->boxes().isEmpty());
}

void tst_watchlist::loadRefusesBadFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // written to the name when not null

    // The null byte array tells the test to write nothing, so the path does not exist when it is
    // loaded.
    QTest::newRow("missing file") << QStringLiteral("missing.flxdList") << QByteArray();
    QTest::newRow("a folder") << QStringLiteral("folder.flxdList") << QByteArray();
    QTest::newRow("more symbols than exchanges") << QStringLiteral("uneven.flxdList") << QByteArray("A,B,C#CASH,MCX");
    // The empty side counts as one empty symbol, which makes one symbol against two exchanges, so
    // the file is refused as uneven.
    QTest::newRow("exchanges but no symbols") << QStringLiteral("uneven2.flxdList") << QByteArray("#CASH,MCX");
}

void tst_watchlist::loadRefusesBadFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);

    const QString path = m_files.filePath(name);
    // The row is recognised by its name's prefix, and a directory is created where the file would
    // be, so that reading it as a file fails.
    if (name.startsWith(QStringLiteral("folder")))
        QVERIFY(QDir().mkpath(path));
    else if (!bytes.isNull())
        QVERIFY(writeFile(path, bytes));
    f.window->askWatchListFileName = [path](bool) { return path; };
    f.symbols() = names({ "NIFTY-I", "INFY" });
    f.exchanges() = names({ "FUTURE", "CASH" });
    f.window->addDisplayTable();

    f.window->on_load_list_2_clicked();
    // A refused file must leave both lists exactly as they were, with no partial load, and be
    // reported in a single box that names the path.
    QCOMPARE(f.symbols(), names({ "NIFTY-I", "INFY" }));
    QCOMPARE(f.exchanges(), names({ "FUTURE", "CASH" }));
    QCOMPARE(f.closer->boxes().size(), 1);
    QCOMPARE(f.closer->boxes().at(0).title, QStringLiteral("Import Wishlist"));
    QVERIFY(f.closer->boxes().at(0).text.contains(QDir::toNativeSeparators(path)));
}

void tst_watchlist::cancelledDialogsDoNothing()
{
    // The folder is shared by the whole run and may already hold files, so the test compares its
    // content before and after instead of expecting it to be empty.
    const QStringList before = QDir(m_files.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    // An empty name is what the window gets when the user cancels. Both slots must then return
    // without touching lists or files and without a box.
    f.window->askWatchListFileName = [](bool) { return QString(); };
    f.symbols() = names({ "NIFTY-I" });
    f.exchanges() = names({ "FUTURE" });
    f.window->on_save_list_clicked();
    f.window->on_load_list_2_clicked();
    QCOMPARE(f.symbols(), names({ "NIFTY-I" }));
    QCOMPARE(f.exchanges(), names({ "FUTURE" }));
    QVERIFY(f.closer->boxes().isEmpty());
    QCOMPARE(QDir(m_files.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), before);
}

void tst_watchlist::failedSaveIsReported_data()
{
    QTest::addColumn<QString>("name");
    // A file standing where a folder should be stops even a privileged user.
    QTest::newRow("parent is a file") << QStringLiteral("plain.txt/list.flxdList");
    // Saving does not create missing parent folders; it reports the failure.
    QTest::newRow("parent missing") << QStringLiteral("no/such/folder/list.flxdList");
    QTest::newRow("name is a folder") << QStringLiteral("afolder.flxdList");
}

void tst_watchlist::failedSaveIsReported()
{
    QFETCH(QString, name);
    // Both obstacles are made for every row, whichever one the row's path runs into, so the checks
    // at the end hold for all rows.
    QVERIFY(writeFile(m_files.filePath(QStringLiteral("plain.txt")), "keep"));
    QVERIFY(QDir().mkpath(m_files.filePath(QStringLiteral("afolder.flxdList"))));
    const QString path = m_files.filePath(name);
    f.window->askWatchListFileName = [path](bool) { return path; };
    f.symbols() = names({ "NIFTY-I" });
    f.exchanges() = names({ "FUTURE" });

    f.window->on_save_list_clicked();
    QCOMPARE(f.closer->boxes().size(), 1);
    QCOMPARE(f.closer->boxes().at(0).title, QStringLiteral("Save Wishlist To"));
    QVERIFY(f.closer->boxes().at(0).text.contains(QDir::toNativeSeparators(path)));
    // The failed save must not have damaged what stood in its way: the plain file keeps its
    // content and the folder is still a folder.
    QCOMPARE(readFile(m_files.filePath(QStringLiteral("plain.txt"))), QByteArray("keep"));
    QVERIFY(QFileInfo(m_files.filePath(QStringLiteral("afolder.flxdList"))).isDir());
}

void tst_watchlist::saveOnAFullDiskKeepsTheOldList()
{
    const QString folder = m_files.filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(folder));
    // The small file system is mounted on the folder before the list is written. A file written
    // earlier would be hidden beneath the mount.
    SmallFileSystem disk(folder, QStringLiteral("64k"));
    if (!disk.isMounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here (needs root): ") + disk.error()));
    const QString path = folder + QStringLiteral("/list.flxdList");
    QVERIFY(writeFile(path, "OLD-I#FUTURE"));
    // The disk is filled after the old list has been written, since that file needs room too. A
    // result of 0 would mean that nothing was used up and the test would prove nothing.
    QVERIFY(disk.fill() > 0);

    // A list far longer than what is left.
    QStringList symbols;
    QStringList exchanges;
    // The names come to about 269,000 bytes with their commas and the exchanges to about 140,000,
    // so the file would need some 409,000 bytes. That exceeds the whole 64k disk, whatever fill()
    // leaves free.
    for (int i = 0; i < 20000; ++i) {
        symbols << QStringLiteral("SYMBOL%1-I").arg(i);
        exchanges << QStringLiteral("FUTURE");
    }
    f.symbols() = symbols;
    f.exchanges() = exchanges;
    f.window->askWatchListFileName = [path](bool) { return path; };
    f.window->on_save_list_clicked();
    QCOMPARE(f.closer->boxes().size(), 1);
    QCOMPARE(f.closer->boxes().at(0).title, QStringLiteral("Save Wishlist To"));
    // The old list must survive byte for byte, so a save that truncates the file before writing
    // the new content would fail here.
    QCOMPARE(readFile(path), QByteArray("OLD-I#FUTURE"));
}

void tst_watchlist::restoreDropsUnknownExchanges()
{
    {
        // The inner block ends the store's life before the window reads the settings.
        const auto store = SettingsStore::open();
        store->setValue(SettingsStore::Key::selectedSymbolsList, names({ "A", "B", "C", "D", "E", "F" }));
        // Paired by position: A with CASH, B with BSE, C with an empty exchange, D with MCX, E
        // with NCDEX, and F with nothing because this list is one shorter. B, C and F are dropped;
        // A, D and E keep their own exchanges.
        store->setValue(SettingsStore::Key::corrExchList, names({ "CASH", "BSE", "", "MCX", "NCDEX" }));
    }
    f.window->restoreWatchList();
    QCOMPARE(f.symbols(), names({ "A", "D", "E" }));
    QCOMPARE(f.exchanges(), names({ "CASH", "MCX", "NCDEX" }));

    TestEnvironment::clearSettings();
    // With nothing stored, restoring must empty both lists and not leave the entries of the
    // previous restore.
    f.window->restoreWatchList();
    QVERIFY(f.symbols().isEmpty());
    QVERIFY(f.exchanges().isEmpty());
}

// Checks the three ways a name can reach the watch list: ticking, loading a file and restoring the
// settings. In each, a name with "|" is left out and reported in the message box, while the other
// names go in.
void tst_watchlist::namesWithTheSeparatorNeverEnter()
{
    auto* box = f.window->findChild<QTextEdit*>(QStringLiteral("messageBox"));
    QVERIFY(box);
    const QString why = QStringLiteral(" (a \"|\" in a name would split the live request): ");
    // The box's one line, after its time.
    auto line = [box] {
        // The time and its space take nine characters, so "12:34:56 Not added" becomes "Not
        // added". Text without a time gets a marker in front, which makes the comparison fail and
        // shows what was there.
        const QString text = box->toPlainText();
        return QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d ")).match(text).hasMatch()
            ? text.mid(9)
            : QStringLiteral("<no time> ") + text;
    };

    // Add Symbol: refused, unticked and white; the rest of the ticks go in.
    QVERIFY(m_db->addContracts(QStringLiteral("CASH"), names({ "<b>A|B</b>" })));
    f.choose(Cash);
    f.window->on_selectAll_clicked();
    f.window->on_addSelected_clicked();
    QCOMPARE(f.symbols(), names({ "ICICIBANK", "INFY", "TCS" }));
    QCOMPARE(f.ticked(), names({ "ICICIBANK", "INFY", "TCS" }));
    const QListWidgetItem* refused = f.list()->findItems(QStringLiteral("<b>A|B</b>"), Qt::MatchExactly).value(0);
    QVERIFY(refused);
    QCOMPARE(refused->background().color(), QColor(QStringLiteral("#ffffff")));
    QCOMPARE(line(), QStringLiteral("Not added") + why + QStringLiteral("<b>A|B</b>"));

    // A loaded file: the entry is left out, the rest loads.
    const QString path = m_files.filePath(QStringLiteral("pipe.flxdList"));
    QVERIFY(writeFile(path, "X|Y,NIFTY-I#CASH,FUTURE"));
    f.window->askWatchListFileName = [path](bool) { return path; };
    // line() reads the whole box, so the previous message has to go before the next one is
    // checked.
    box->clear();
    f.window->on_load_list_2_clicked();
    // X|Y is removed together with its exchange CASH. Removing the name alone would have paired
    // NIFTY-I with CASH.
    QCOMPARE(f.symbols(), names({ "NIFTY-I" }));
    QCOMPARE(f.exchanges(), names({ "FUTURE" }));
    QCOMPARE(
        line(), QStringLiteral("Not loaded from %1").arg(QDir::toNativeSeparators(path)) + why + QStringLiteral("X|Y"));
    QVERIFY(f.closer->boxes().isEmpty());

    // A stored one: dropped at start.
    {
        const auto store = SettingsStore::open();
        store->setValue(SettingsStore::Key::selectedSymbolsList, names({ "P|Q", "GOLDM-I" }));
        store->setValue(SettingsStore::Key::corrExchList, names({ "CASH", "MCX" }));
    }
    box->clear();
    f.window->restoreWatchList();
    QCOMPARE(f.symbols(), names({ "GOLDM-I" }));
    QCOMPARE(f.exchanges(), names({ "MCX" }));
    QCOMPARE(line(), QStringLiteral("Dropped from the watch list") + why + QStringLiteral("P|Q"));
}

void tst_watchlist::editsAreStoredAtOnce_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QStringList>("expectedSymbols");
    QTest::addColumn<QStringList>("expectedExchanges");
    // Stored before: INFY and NIFTY-I; the future segment shown, NIFTY-I ticked there.
    QTest::newRow("Add Symbol") << "add" << names({ "INFY", "NIFTY-I", "BANKNIFTY-I" })
                                << names({ "CASH", "FUTURE", "FUTURE" });
    // The test deletes row 0, which is INFY, so the NIFTY-I entry remains.
    QTest::newRow("a row's delete") << "row" << names({ "NIFTY-I" }) << names({ "FUTURE" });
    QTest::newRow("Delete All") << "all" << QStringList() << QStringList();
    QTest::newRow("Load") << "load" << names({ "GOLDM-I" }) << names({ "MCX" });
}

// Each edit is in the settings store when its slot returns, with the segment flags, as the close would leave them.
void tst_watchlist::editsAreStoredAtOnce()
{
    QFETCH(QString, edit);
    QFETCH(QStringList, expectedSymbols);
    QFETCH(QStringList, expectedExchanges);
    // Written to the settings after the window was opened; enableInterface() below is the step
    // that brings this list into the window.
    WindowTests::storeWatchList(
        names({ "INFY", "NIFTY-I" }), names({ "CASH", "FUTURE" }), WindowTests::StartupBackfill::off);
    f.window->enableInterface(QStringLiteral("0123456789ABCDEF0123456789ABCDEF"), { "1" }, QString());
    f.choose(Future);
    // Nothing is stored by choosing a segment alone.
    QVERIFY(!SettingsStore::read(*SettingsStore::open(), SettingsStore::segmentFlag(Future)));

    if (edit == QLatin1String("add")) {
        // NIFTY-I is already ticked from the watch list, so it stays where it is and BANKNIFTY-I
        // is the one name appended.
        f.list()->item(0)->setCheckState(Qt::Checked); // BANKNIFTY-I
        f.window->on_addSelected_clicked();
    } else if (edit == QLatin1String("row")) {
        f.window->findChild<QuoteTableView*>(QStringLiteral("displayTableWidget"))
            ->clickButton(0, QuoteTableModel::DeleteColumn);
    } else if (edit == QLatin1String("all")) {
        f.window->on_DeleteAll_clicked();
    } else {
        const QString path = m_files.filePath(QStringLiteral("stored.flxdList"));
        QVERIFY(writeFile(path, "GOLDM-I#MCX"));
        f.window->askWatchListFileName = [path](bool) { return path; };
        f.window->on_load_list_2_clicked();
    }
    QCOMPARE(f.symbols(), expectedSymbols);

    // On disk, where a kill right now would leave it.
    const QString file
        = QString::fromUtf8(readFile(m_env->settingsDir() + QStringLiteral("/Ferolux Company/Ferolux.conf")));
    // This is a plain substring search, and "NIFTY-I" is also found inside "BANKNIFTY-I". The data
    // rows allow for it, as the one that expects BANKNIFTY-I expects NIFTY-I too. A new row with
    // the longer name alone would fail here.
    for (const QString& symbol : names({ "INFY", "NIFTY-I", "BANKNIFTY-I", "GOLDM-I" }))
        QCOMPARE(file.contains(symbol), expectedSymbols.contains(symbol));
    const auto store = SettingsStore::open();
    QCOMPARE(SettingsStore::read(*store, SettingsStore::selectedSymbolsList), expectedSymbols);
    QCOMPARE(SettingsStore::read(*store, SettingsStore::corrExchList), expectedExchanges);
    // Choosing the segment stored nothing, so these flags were written by the edit: true for
    // Future and false for the others.
    for (int i = 0; i < Segments::count; ++i)
        QCOMPARE(SettingsStore::read(*store, SettingsStore::segmentFlag(i)), i == int(Future));
}

// The desktop's own dialogs, driven as a user does: a bare name typed in the save dialog is written with the
// program's extension, and the load dialog, filtered on it, lists the file and loads it.
void tst_watchlist::dialogsSaveWithTheSuffixAndListIt()
{
    const QString folder = m_files.filePath(QStringLiteral("dialogs"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFile(folder + QStringLiteral("/other.txt"), "NIFTY-I#FUTURE"));
    f.closer.reset(); // this test answers the dialogs itself
    // Without the hook the window opens its real file dialogs, which is what this test is about.
    f.window->askWatchListFileName = nullptr;

    // Runs once on the next file dialog that is up; until then it looks every 20 ms.
    QStringList listed;
    bool driven = false;
    QTimer driver;
    driver.setInterval(20);
    // The action for the dialog now open. It returns false to be called again on a later tick and
    // true once it has answered the dialog.
    std::function<bool(QFileDialog*)> step;
    // The slots called below block while their dialog is open, but the dialog's own event loop
    // still delivers timer events. That is how this code can act on a dialog from within the call
    // that opened it.
    connect(&driver, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog && step && step(dialog)) {
            // Clearing the step stops later ticks from acting on a dialog that is already
            // answered.
            step = nullptr;
            driven = true;
        }
    });
    driver.start();

    step = [&folder](QFileDialog* dialog) {
        dialog->setDirectory(folder);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name)
            return false;
        name->setText(QStringLiteral("mylist"));
        return clickButton(dialog, QDialogButtonBox::Save);
    };
    f.symbols() = names({ "GOLDM-I", "INFY" });
    f.exchanges() = names({ "MCX", "CASH" });
    f.window->on_save_list_clicked();
    // Shows that a dialog really appeared and was answered, so the file checks below rest on that
    // path.
    QVERIFY(driven);
    QCOMPARE(readFile(folder + QStringLiteral("/mylist.flxdList")), QByteArray("GOLDM-I,INFY#MCX,CASH"));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/mylist")));

    // The load dialog lists what its filter lets through, once the folder has been read.
    driven = false;
    // Counts the ticks on which the list was still empty. At 20 ms a tick, the 3000th reaches
    // 60000 and ends the waiting.
    int tries = 0;
    step = [&folder, &listed, &tries](QFileDialog* dialog) {
        if (dialog->directory().absolutePath() != QDir(folder).absolutePath())
            dialog->setDirectory(folder);
        auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
        if (!view || !view->model())
            return false;
        // Each tick collects the names afresh, so that repeated looks at the same folder don't
        // pile up duplicates.
        listed.clear();
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
            listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
        // Still reading the folder; one whose filter lets nothing through is given up after a long while (the
        // limit of any wait of these tests), and the comparison below tells what it listed.
        if (listed.isEmpty() && ++tries * 20 < 60000)
            return false;
        if (listed.isEmpty()) {
            // Closing the dialog lets the blocked load slot return. The step still reports
            // success, so the test fails on the comparison of the listed names and not by hanging.
            dialog->reject();
            return true;
        }
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name)
            return false;
        name->setText(listed.first());
        return clickButton(dialog, QDialogButtonBox::Open);
    };
    f.window->on_DeleteAll_clicked();
    f.window->on_load_list_2_clicked();
    QVERIFY(driven);
    // The folder also holds other.txt with a well-formed list in it, so its absence here is the
    // filter's doing.
    QCOMPARE(listed, QStringList { QStringLiteral("mylist.flxdList") });
    QCOMPARE(f.symbols(), names({ "GOLDM-I", "INFY" }));
    QCOMPARE(f.exchanges(), names({ "MCX", "CASH" }));
    // Puts back the closer that this test removed in order to answer the dialogs itself.
    f.closer = std::make_unique<ModalCloser>();
}

// Provides main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_watchlist)
#include "tst_watchlist.moc"
