// The quote table's stale rows: which rows turn grey, and when, through a sequence of lines and sweeps.
#include "mainwindow/quotetablemodel.h"

#include <QTest>

namespace {

// Every sweep in the sequences uses this age limit. A row turns grey once its age reaches exactly
// 10000 ms, so many step times sit right at the limit or 1 ms short of it.
constexpr qint64 staleMs = 10000;

// One step of a sequence: "line R T" gives row R a line at T ms, "sweep T" marks the stale rows at T ms,
// "rows N" grows or shrinks the table to N rows, "clear" empties every row.
bool play(QuoteTableModel& model, const QStringList& steps)
{
    // Steps run in order on the same model, and an unknown word ends the run with false, so a
    // mistyped step fails the test.
    for (const QString& step : steps) {
        const QStringList w = step.split(QLatin1Char(' '));
        if (w.at(0) == QLatin1String("line"))
            model.noteLine(w.at(1).toInt(), w.at(2).toLongLong());
        else if (w.at(0) == QLatin1String("sweep"))
            model.markStale(w.at(1).toLongLong(), staleMs);
        else if (w.at(0) == QLatin1String("rows"))
            model.setRows(w.at(1).toInt());
        else if (w.at(0) == QLatin1String("clear"))
            model.clearContents();
        else
            return false;
    }
    return true;
}

// Lists the grey rows in ascending order, such as "0,2", or gives an empty string when no row is
// grey.
QString greyRows(const QuoteTableModel& model)
{
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        if (model.row(r).stale)
            rows << QString::number(r);
    }
    return rows.join(QLatin1Char(','));
}

} // namespace

class tst_quotetablemodel : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls the _data slot first, then runs staleRows once for each row it added.
    void staleRows_data();
    void staleRows();
};

void tst_quotetablemodel::staleRows_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("stale");

    // The sweep at 0 starts the clock for rows that have had no line yet.
    const QStringList threeRows { "rows 3", "sweep 0" };
    QTest::newRow("a row without lines turns grey staleMs after its first sweep")
        << (threeRows + QStringList { "line 0 5000", "line 1 5000", "sweep 10000" }) << "2";
    QTest::newRow("not a moment before") << (threeRows + QStringList { "line 0 5000", "line 1 5000", "sweep 9999" })
                                         << "";
    QTest::newRow("every row whose last line is old enough")
        << (threeRows + QStringList { "line 0 1000", "line 1 4000", "line 2 9000", "sweep 14500" }) << "0,1";
    // At 12000 the oldest line is 6000 ms old. At 16000 row 0 reaches 10000 while the others are
    // at 7000.
    QTest::newRow("a sweep that finds nothing old does not hide a row that ages later")
        << (threeRows + QStringList { "line 0 6000", "line 1 9000", "line 2 9000", "sweep 12000", "sweep 16000" })
        << "0";
    QTest::newRow("a grey row is normal again with its next line")
        << (threeRows + QStringList { "sweep 10000", "line 1 11000" }) << "0,2";
    // At 21000 row 1 is 10000 ms old, rows 0 and 2 only 9000.
    QTest::newRow("and grey again when that line grows old") << (threeRows
        + QStringList { "line 0 9000", "line 2 9000", "sweep 10000", "line 1 11000", "line 0 12000", "line 2 12000",
            "sweep 15000", "sweep 21000" }) << "1";
    QTest::newRow("every row grey, then one line: that row can turn grey again")
        << (threeRows + QStringList { "sweep 10000", "line 2 10500", "sweep 15000", "sweep 20500" }) << "0,1,2";
    // Rows 3 and 4 are first seen at 12000, so they turn grey at 22000, not at 21000.
    QTest::newRow("rows added later count from the sweep that first sees them") << (threeRows
        + QStringList { "line 0 8000", "line 1 8000", "line 2 8000", "sweep 10000", "rows 5", "sweep 12000",
            "line 0 17000", "line 1 17000", "line 2 17000", "sweep 21000", "sweep 22000" })
                                                                                << "3,4";
    // The clear drops the earlier clocks: rows 1 and 2 count from 11000 and turn grey at 21000.
    QTest::newRow("emptied rows count from the next sweep again") << (threeRows
        + QStringList { "line 0 9000", "sweep 10000", "clear", "sweep 11000", "line 0 20000", "sweep 20999",
            "sweep 21000" }) << "1,2";
}

void tst_quotetablemodel::staleRows()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, stale);
    // A fresh model for each data row keeps sequences independent. Only the state after the last
    // step is compared.
    QuoteTableModel model;
    QVERIFY(play(model, steps));
    QCOMPARE(greyRows(model), stale);
}

QTEST_MAIN(tst_quotetablemodel)
#include "tst_quotetablemodel.moc"
