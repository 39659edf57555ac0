// The watch-list file, its save and load, and Add Symbol, without a window.
#include "feed/segments.h"
#include "feed/watchlistedit.h"
#include "feed/watchlistfile.h"
#include "support/lists.h"

#include <QTemporaryDir>
#include <QtTest>

// The file text, the restore clean-up and Add Symbol, without a window or database.
class tst_watchlistfile : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs a slot once per row of the _data slot named after it; slots without one, such
    // as roundTrip, run once.
    void format_data();
    void format();
    void parse_data();
    void parse();
    void roundTrip();
    void savedNameHasTheSuffix_data();
    void savedNameHasTheSuffix();
    void fileResults_data();
    void fileResults();
    void dropUnknownExchanges_data();
    void dropUnknownExchanges();
    void segmentTable();
    void addSelected_data();
    void addSelected();
    void unsendableNamesAreLeftOut();
};

// Symbols and exchanges are two lists matched by position: entry i of one belongs to entry i of
// the other, and "#" stands between them in the file.
void tst_watchlistfile::format_data()
{
    QTest::addColumn<QStringList>("symbols");
    QTest::addColumn<QStringList>("exchanges");
    QTest::addColumn<QByteArray>("text");

    // An empty list is written as a lone "#", not as an empty file.
    QTest::newRow("empty list") << QStringList() << QStringList() << QByteArray("#");
    QTest::newRow("two entries") << QStringList { QStringLiteral("NIFTY-I"), QStringLiteral("GOLDM-I") }
                                 << QStringList { QStringLiteral("FUTURE"), QStringLiteral("MCX") }
                                 << QByteArray("NIFTY-I,GOLDM-I#FUTURE,MCX");
    // UTF-8 without byte-order mark.
    QTest::newRow("non-ASCII name") << QStringList { QString::fromUtf8("\xc3\x89TOILE") }
                                    << QStringList { QStringLiteral("CASH") } << QByteArray("\xc3\x89TOILE#CASH");
}

void tst_watchlistfile::format()
{
    QFETCH(QStringList, symbols);
    QFETCH(QStringList, exchanges);
    QFETCH(QByteArray, text);
    const QByteArray written = WatchListFile::format(symbols, exchanges);
    QCOMPARE(written, text);
    // The file is a single line with no line end, not even after the last exchange.
    QVERIFY(!written.contains('\n') && !written.contains('\r'));
}

void tst_watchlistfile::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("symbols");
    QTest::addColumn<QStringList>("exchanges");
    // Whether both lists have the same length. parse returns what it read in either case, and
    // isPaired tells the two apart.
    QTest::addColumn<bool>("paired");

    const QString e; // an empty entry
    QTest::newRow("normal") << QByteArray("NIFTY-I,GOLDM-I#FUTURE,MCX")
                            << QStringList { QStringLiteral("NIFTY-I"), QStringLiteral("GOLDM-I") }
                            << QStringList { QStringLiteral("FUTURE"), QStringLiteral("MCX") } << true;
    // Splitting an empty text gives one empty entry, so the "#" saved from an empty list comes
    // back as one empty pair and not as empty lists. dropUnknownExchanges takes that pair away.
    QTest::newRow("only #") << QByteArray("#") << QStringList { e } << QStringList { e } << true;
    QTest::newRow("empty file") << QByteArray() << QStringList { e } << QStringList { e } << true;
    // The symbols are the part before the first "#" and the exchanges the part after the last;
    // with no "#" both are the same text.
    QTest::newRow("no #, whole text twice")
        << QByteArray("A,B") << QStringList { QStringLiteral("A"), QStringLiteral("B") }
        << QStringList { QStringLiteral("A"), QStringLiteral("B") } << true;
    QTest::newRow("several #: first and last part")
        << QByteArray("A,B#X,Y,Z#CASH,MCX") << QStringList { QStringLiteral("A"), QStringLiteral("B") }
        << QStringList { QStringLiteral("CASH"), QStringLiteral("MCX") } << true;
    // Empty entries hold their place; leaving one out of a single list would pair the later
    // symbols with the wrong exchanges.
    QTest::newRow("empty parts kept") << QByteArray("A,,B#CASH,,MCX")
                                      << QStringList { QStringLiteral("A"), e, QStringLiteral("B") }
                                      << QStringList { QStringLiteral("CASH"), e, QStringLiteral("MCX") } << true;
    QTest::newRow("trailing comma") << QByteArray("A,#CASH,") << QStringList { QStringLiteral("A"), e }
                                    << QStringList { QStringLiteral("CASH"), e } << true;
    // The length of 14 is given because the constructor would otherwise stop at the NUL itself and
    // the row would prove nothing. Reading past the NUL would give X,Y as the exchanges, the part
    // after the last "#".
    QTest::newRow("text ends at the first NUL")
        << QByteArray("A#CASH\0B,C#X,Y", 14) << QStringList { QStringLiteral("A") }
        << QStringList { QStringLiteral("CASH") } << true;
    QTest::newRow("more symbols than exchanges")
        << QByteArray("A,B,C#CASH,MCX") << QStringList { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") }
        << QStringList { QStringLiteral("CASH"), QStringLiteral("MCX") } << false;
    // The empty part counts as one entry, against two exchanges.
    QTest::newRow("empty symbol part, two exchanges")
        << QByteArray("#CASH,MCX") << QStringList { e } << QStringList { QStringLiteral("CASH"), QStringLiteral("MCX") }
        << false;
}

void tst_watchlistfile::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, symbols);
    QFETCH(QStringList, exchanges);
    QFETCH(bool, paired);
    const WatchListFile::Lists lists = WatchListFile::parse(bytes);
    QCOMPARE(lists.symbols, symbols);
    QCOMPARE(lists.exchanges, exchanges);
    QCOMPARE(WatchListFile::isPaired(lists), paired);
}

void tst_watchlistfile::savedNameHasTheSuffix_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("saved");
    QTest::newRow("bare name") << "/lists/mylist"
                               << "/lists/mylist.flxdList";
    QTest::newRow("has it") << "/lists/mylist.flxdList"
                            << "/lists/mylist.flxdList";
    // The suffix is recognised in any letter case, and the name is left as typed.
    QTest::newRow("has it in other letters") << "C:/Lists/MYLIST.FLXDLIST"
                                             << "C:/Lists/MYLIST.FLXDLIST";
    // The suffix is added after a foreign extension, which is not replaced.
    QTest::newRow("another extension") << "/lists/my.txt"
                                       << "/lists/my.txt.flxdList";
    QTest::newRow("the word without its dot") << "/lists/flxdList"
                                              << "/lists/flxdList.flxdList";
    // An empty name stays empty and doesn't turn into a bare ".flxdList".
    QTest::newRow("cancelled") << ""
                               << "";
}

void tst_watchlistfile::savedNameHasTheSuffix()
{
    QFETCH(QString, name);
    QFETCH(QString, saved);
    QCOMPARE(WatchListFile::withSuffix(name), saved);
}

// What format writes, parse reads back unchanged, here with two Devanagari characters of three
// UTF-8 bytes each. None of the entries holds a comma or "#", the characters parse splits at.
void tst_watchlistfile::roundTrip()
{
    const QStringList symbols { QStringLiteral("BANKNIFTY-I"), QStringLiteral("CRUDEOIL-I"),
        QString::fromUtf8("\xe0\xa4\xa8\xe0\xa4\xbf"), QStringLiteral("ICICIBANK") };
    const QStringList exchanges { QStringLiteral("FUTURE"), QStringLiteral("MCX"), QStringLiteral("NCDEX"),
        QStringLiteral("CASH") };
    const WatchListFile::Lists lists = WatchListFile::parse(WatchListFile::format(symbols, exchanges));
    QCOMPARE(lists.symbols, symbols);
    QCOMPARE(lists.exchanges, exchanges);
}

void tst_watchlistfile::fileResults_data()
{
    QTest::addColumn<QString>("name"); // below a fresh folder holding a file "plain.txt" and a folder "afolder"
    // Null and empty differ here: a default QByteArray is null and means that no file is made
    // beforehand.
    QTest::addColumn<QByteArray>("content"); // written to the name first, when not null
    QTest::addColumn<bool>("saving");
    QTest::addColumn<bool>("ok");

    QTest::newRow("save then load") << QStringLiteral("list.flxdList") << QByteArray() << true << true;
    // The old text has to be replaced as a whole, since loading afterwards must give just the new
    // entries.
    QTest::newRow("save over a file") << QStringLiteral("list.flxdList") << QByteArray("OLD#CASH") << true << true;
    // plain.txt is a file, so nothing can be created below it; its content is checked after the
    // failure.
    QTest::newRow("save: parent is a file")
        << QStringLiteral("plain.txt/list.flxdList") << QByteArray() << true << false;
    // save doesn't create missing folders.
    QTest::newRow("save: parent missing") << QStringLiteral("no/such/list.flxdList") << QByteArray() << true << false;
    QTest::newRow("save: name is a folder") << QStringLiteral("afolder") << QByteArray() << true << false;
    QTest::newRow("load: missing") << QStringLiteral("missing.flxdList") << QByteArray() << false << false;
    QTest::newRow("load: a folder") << QStringLiteral("afolder") << QByteArray() << false << false;
    // Three symbols against two exchanges: parse would return both lists, but load refuses the
    // file.
    QTest::newRow("load: unpaired") << QStringLiteral("uneven.flxdList") << QByteArray("A,B,C#CASH,MCX") << false
                                    << false;
    QTest::newRow("load: paired") << QStringLiteral("two.flxdList") << QByteArray("A,B#CASH,MCX") << false << true;
}

void tst_watchlistfile::fileResults()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, saving);
    QFETCH(bool, ok);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile plain(dir.filePath(QStringLiteral("plain.txt")));
    QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write("keep") == 4);
    // Closed so that its bytes are on disk before the call under test, and so that it can be
    // opened again for reading below.
    plain.close();
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("afolder")));
    const QString path = dir.filePath(name);
    if (!content.isNull()) {
        // Goes out of scope at the end of this block, which closes and flushes the file before
        // save or load opens it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    const QStringList symbols = names({ "NIFTY-I", "GOLDM-I" });
    const QStringList exchanges = names({ "FUTURE", "MCX" });
    const WatchListFile::FileResult result
        = saving ? WatchListFile::save(path, symbols, exchanges) : WatchListFile::load(path);
    QCOMPARE(result.ok, ok);
    if (!ok) {
        // The message names the file as the user's platform spells it; nothing was read into the lists.
        QVERIFY2(result.error.contains(QDir::toNativeSeparators(path)), qPrintable(result.error));
        QVERIFY(result.lists.symbols.isEmpty());
        // Checked after every failed row, not just the one whose path runs through plain.txt: no
        // failure may touch a neighbouring file.
        QVERIFY(plain.open(QIODevice::ReadOnly));
        QCOMPARE(plain.readAll(), QByteArray("keep"));
        return;
    }
    QVERIFY(result.error.isEmpty());
    if (saving) {
        // A save is judged by loading the file again, so this branch relies on load as well.
        const WatchListFile::FileResult loaded = WatchListFile::load(path);
        QVERIFY(loaded.ok);
        QCOMPARE(loaded.lists.symbols, symbols);
        QCOMPARE(loaded.lists.exchanges, exchanges);
    } else {
        // Reached by the one loading row that succeeds, whose content is A,B#CASH,MCX.
        QCOMPARE(result.lists.symbols, names({ "A", "B" }));
        QCOMPARE(result.lists.exchanges, names({ "CASH", "MCX" }));
    }
}

void tst_watchlistfile::dropUnknownExchanges_data()
{
    QTest::addColumn<QStringList>("symbols");
    QTest::addColumn<QStringList>("exchanges");
    QTest::addColumn<QStringList>("keptSymbols");
    QTest::addColumn<QStringList>("keptExchanges");

    const QStringList abcd { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D") };
    QTest::newRow("all known") << abcd
                               << QStringList { QStringLiteral("CASH"), QStringLiteral("FUTURE"),
                                      QStringLiteral("SPOTINDEX"), QStringLiteral("NCDEX") }
                               << abcd
                               << QStringList { QStringLiteral("CASH"), QStringLiteral("FUTURE"),
                                      QStringLiteral("SPOTINDEX"), QStringLiteral("NCDEX") };
    // The entry that moves up into a dropped position is examined too.
    QTest::newRow("two neighbours unknown")
        << abcd
        << QStringList { QStringLiteral("CASH"), QStringLiteral("BSE"), QStringLiteral("NSE"), QStringLiteral("MCX") }
        << QStringList { QStringLiteral("A"), QStringLiteral("D") }
        << QStringList { QStringLiteral("CASH"), QStringLiteral("MCX") };
    // "cash" differs in case and "MCX " by a trailing space, so both go with their symbols. C
    // keeps its own CURRENCY, which shows that the two lists are cut at the same positions.
    QTest::newRow("comparison is exact") << QStringList { QStringLiteral("A"), QStringLiteral("B"),
        QStringLiteral(
            "C") } << QStringList { QStringLiteral("cash"), QStringLiteral("MCX "), QStringLiteral("CURRENCY") }
                                         << QStringList { QStringLiteral("C") }
                                         << QStringList { QStringLiteral("CURRENCY") };
    // The one empty pair that parse makes of a lone "#"; an empty exchange is not a known one, so
    // the list ends up empty.
    QTest::newRow("empty entry from an empty saved list")
        << QStringList { QString() } << QStringList { QString() } << QStringList() << QStringList();
    // A stays with OPTION, B goes because BAD is unknown, and C and D go because they have no
    // exchange at all.
    QTest::newRow("symbols beyond the exchanges dropped")
        << abcd << QStringList { QStringLiteral("OPTION"), QStringLiteral("BAD") }
        << QStringList { QStringLiteral("A") } << QStringList { QStringLiteral("OPTION") };
    // MCX is a known value but has no symbol beside it, so it is dropped too and the lists end up
    // equally long.
    QTest::newRow("exchanges beyond the symbols dropped")
        << QStringList { QStringLiteral("A") } << QStringList { QStringLiteral("CASH"), QStringLiteral("MCX") }
        << QStringList { QStringLiteral("A") } << QStringList { QStringLiteral("CASH") };
    QTest::newRow("nothing stored") << QStringList() << QStringList() << QStringList() << QStringList();
}

void tst_watchlistfile::dropUnknownExchanges()
{
    QFETCH(QStringList, symbols);
    QFETCH(QStringList, exchanges);
    QFETCH(QStringList, keptSymbols);
    QFETCH(QStringList, keptExchanges);
    // Edits both lists in place; QFETCH made local copies, so the row's data stays as it was.
    WatchListFile::dropUnknownExchanges(symbols, exchanges);
    QCOMPARE(symbols, keptSymbols);
    QCOMPARE(exchanges, keptExchanges);
}

void tst_watchlistfile::segmentTable()
{
    // Stored watch lists and the catalogue hold these values; a change here orphans the users' lists.
    QCOMPARE(Segments::exchangeValues(),
        QStringList({ QStringLiteral("CASH"), QStringLiteral("FUTURE"), QStringLiteral("OPTION"), QStringLiteral("MCX"),
            QStringLiteral("CURRENCY"), QStringLiteral("SPOTINDEX"), QStringLiteral("NCDEX") }));
    QCOMPARE(Segments::table().size(), Segments::count);
    // A segment's index has to be its position in the table, so a reordered or inserted entry
    // fails here unless its index is changed with it.
    for (int i = 0; i < Segments::count; ++i)
        QCOMPARE(Segments::table().at(i).index, i);
}

void tst_watchlistfile::addSelected_data()
{
    QTest::addColumn<QStringList>("symbols");
    QTest::addColumn<QStringList>("exchanges");
    QTest::addColumn<QStringList>("shown"); // the symbol list of the segment, in its order
    // Positions in the shown list, not names, so that one of two equal names can be ticked and the
    // other not.
    QTest::addColumn<QList<int>>("tickedRows"); // the others unticked
    QTest::addColumn<QString>("exchange"); // the shown segment's exchange value
    QTest::addColumn<QStringList>("expectedSymbols");
    QTest::addColumn<QStringList>("expectedExchanges");

    const QStringList future = names({ "BANKNIFTY-I", "FINNIFTY-I", "NIFTY-I" });
    const QStringList option = names({ "DUP", "DUP", "NIFTY-I" });
    // Rows 0 and 2 are ticked and go to the end in the shown order, both with FUTURE. INFY isn't
    // shown in this segment and is left alone.
    QTest::newRow("new ticks appended in list order")
        << names({ "INFY" }) << names({ "CASH" }) << future << QList<int> { 0, 2 } << "FUTURE"
        << names({ "INFY", "BANKNIFTY-I", "NIFTY-I" }) << names({ "CASH", "FUTURE", "FUTURE" });
    // Being watched is decided by name alone: the entry from SPOTINDEX counts, and its exchange
    // isn't changed to FUTURE.
    QTest::newRow("ticked and already watched is not added again")
        << names({ "NIFTY-I" }) << names({ "SPOTINDEX" }) << future << QList<int> { 2 } << "FUTURE"
        << names({ "NIFTY-I" }) << names({ "SPOTINDEX" });
    // Removal goes by name alone too, so NIFTY-I leaves with its SPOTINDEX. The other two shown
    // names are unticked but not watched, and nothing happens for them.
    QTest::newRow("untick removes the entry added from another segment")
        << names({ "INFY", "NIFTY-I", "GOLDM-I" }) << names({ "CASH", "SPOTINDEX", "MCX" }) << future << QList<int> {}
        << "FUTURE" << names({ "INFY", "GOLDM-I" }) << names({ "CASH", "MCX" });
    // Rows 0 and 2 are unticked and take out BANKNIFTY-I and NIFTY-I; row 1 adds FINNIFTY-I behind
    // INFY, the entry left.
    QTest::newRow("removals and additions together")
        << names({ "BANKNIFTY-I", "INFY", "NIFTY-I" }) << names({ "FUTURE", "CASH", "FUTURE" }) << future
        << QList<int> { 1 } << "FUTURE" << names({ "INFY", "FINNIFTY-I" }) << names({ "CASH", "FUTURE" });
    // One unticked entry removes one position: the first NIFTY-I goes with its CASH, the later one
    // stays with FUTURE.
    QTest::newRow("a repeated name loses its first position only")
        << names({ "NIFTY-I", "INFY", "NIFTY-I" }) << names({ "CASH", "CASH", "FUTURE" }) << future << QList<int> {}
        << "FUTURE" << names({ "INFY", "NIFTY-I" }) << names({ "CASH", "FUTURE" });
    // Entries are handled one after the other: the first DUP removes the watched DUP, the second adds it back.
    QTest::newRow("repeated catalogue name, unticked then ticked")
        << names({ "DUP", "INFY" }) << names({ "CASH", "CASH" }) << option << QList<int> { 1 } << "OPTION"
        << names({ "INFY", "DUP" }) << names({ "CASH", "OPTION" });
    // The reverse order: the first DUP is added at the end, the second, unticked, takes it out
    // again, and INFY alone is left.
    QTest::newRow("repeated catalogue name, ticked then unticked")
        << names({ "INFY" }) << names({ "CASH" }) << option << QList<int> { 0 } << "OPTION" << names({ "INFY" })
        << names({ "CASH" });
    // Two unticked DUP entries against three watched ones: the first removes the CASH position,
    // the second the MCX one, and NCDEX remains.
    QTest::newRow("every watched position of a name is removed once per unticked entry")
        << names({ "DUP", "DUP", "DUP" }) << names({ "CASH", "MCX", "NCDEX" }) << option << QList<int> {} << "OPTION"
        << names({ "DUP" }) << names({ "NCDEX" });
    QTest::newRow("empty watch list, nothing ticked")
        << QStringList() << QStringList() << future << QList<int> {} << "FUTURE" << QStringList() << QStringList();
    // With no shown entries there is nothing to untick, so an empty segment can't clear the watch
    // list.
    QTest::newRow("nothing shown leaves the list") << names({ "A" }) << names({ "CASH" }) << QStringList()
                                                   << QList<int> {} << "FUTURE" << names({ "A" }) << names({ "CASH" });
}

void tst_watchlistfile::addSelected()
{
    QFETCH(QStringList, symbols);
    QFETCH(QStringList, exchanges);
    QFETCH(QStringList, shown);
    QFETCH(QList<int>, tickedRows);
    QFETCH(QString, exchange);
    QFETCH(QStringList, expectedSymbols);
    QFETCH(QStringList, expectedExchanges);

    QList<WatchListEdit::ShownEntry> entries;
    // A row not listed in tickedRows is passed as unticked, which asks for removal and not for
    // being ignored.
    for (int row = 0; row < shown.size(); ++row)
        entries.append({ shown.at(row), tickedRows.contains(row) });
    const WatchListFile::Lists result = WatchListEdit::addSelected({ symbols, exchanges }, entries, exchange);
    QCOMPARE(result.symbols, expectedSymbols);
    QCOMPARE(result.exchanges, expectedExchanges);
}

void tst_watchlistfile::unsendableNamesAreLeftOut()
{
    // Add Symbol: a ticked name with the live request's separator is refused; the others go on as ever.
    QStringList refused;
    // C|D has the separator as well but isn't ticked, so it is neither added nor reported as
    // refused.
    const WatchListFile::Lists added = WatchListEdit::addSelected({ names({ "INFY" }), names({ "CASH" }) },
        { { QStringLiteral("A|B"), true }, { QStringLiteral("TCS"), true }, { QStringLiteral("|"), true },
            { QStringLiteral("C|D"), false } },
        QStringLiteral("CASH"), &refused);
    QCOMPARE(added.symbols, names({ "INFY", "TCS" }));
    QCOMPARE(added.exchanges, names({ "CASH", "CASH" }));
    QCOMPARE(refused, names({ "A|B", "|" }));

    // A file: those entries are left out with their exchange values; the file still loads.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pipes.flxdList"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // By position X|Y has CASH, INFY has FUTURE and |Z has MCX; the FUTURE expected below shows
    // that the exchanges were cut at the same places as the symbols.
    QVERIFY(file.write("X|Y,INFY,|Z#CASH,FUTURE,MCX") > 0);
    // Closed before load, so that the written text is in the file and no longer in the buffer.
    file.close();
    const WatchListFile::FileResult loaded = WatchListFile::load(path);
    // Names left out don't make the load fail; they are reported in unsendable, in file order.
    QVERIFY(loaded.ok);
    QCOMPARE(loaded.lists.symbols, names({ "INFY" }));
    QCOMPARE(loaded.lists.exchanges, names({ "FUTURE" }));
    QCOMPARE(loaded.unsendable, names({ "X|Y", "|Z" }));

    // A stored list: the same, and the names for the Messages line.
    QStringList symbols = names({ "P|Q", "NIFTY-I", "R|S" });
    QStringList exchanges = names({ "CASH", "FUTURE", "MCX" });
    // Shortens both lists in place and returns the names taken out, in their old order.
    QCOMPARE(WatchListFile::dropUnsendable(symbols, exchanges), names({ "P|Q", "R|S" }));
    QCOMPARE(symbols, names({ "NIFTY-I" }));
    QCOMPARE(exchanges, names({ "FUTURE" }));
    // The caller gives the opening words; the reason and the names, joined by a comma and a space,
    // are added to them.
    QCOMPARE(WatchListFile::unsendableText(QStringLiteral("Not added"), names({ "P|Q", "R|S" })),
        QStringLiteral("Not added (a \"|\" in a name would split the live request): P|Q, R|S"));
}

QTEST_GUILESS_MAIN(tst_watchlistfile)
#include "tst_watchlistfile.moc"
