// The live feed's figures for the event log's summary: counts, the medians of the kept samples, the largest of
// the whole period, and a new period after a reset.
#include "net/livefigures.h"

#include <QtTest>

class TestLiveFigures : public QObject {
    Q_OBJECT

private slots:
    void summaryOfAPeriod();
};

void TestLiveFigures::summaryOfAPeriod()
{
    LiveFigures figures;
    QCOMPARE(figures.text(),
        QStringLiteral("0 answers, 0 failures; answer time median 0 ms, largest 0 ms; interval median 0 ms, largest "
                       "0 ms; 0 bytes"));

    // More answers than samples are kept: the medians are of the latest, the largest of all of them.
    for (int i = 1; i <= 3000; ++i)
        figures.answered(i == 10 ? 9000 : i % 100, 1000, i == 1 ? -1 : 700 + (i == 20 ? 4300 : i % 3));
    figures.failed();
    figures.failed();
    QCOMPARE(figures.answers(), 3000);
    QCOMPARE(figures.failures(), 2);
    QCOMPARE(figures.text(),
        QStringLiteral("3000 answers, 2 failures; answer time median 51 ms, largest 9000 ms; interval median 701 ms, "
                       "largest 5000 ms; 3.0 MB"));

    figures.reset();
    figures.answered(12, 500, 800);
    QCOMPARE(figures.text(),
        QStringLiteral(
            "1 answers, 0 failures; answer time median 12 ms, largest 12 ms; interval median 800 ms, largest "
            "800 ms; 500 bytes"));
}

QTEST_GUILESS_MAIN(TestLiveFigures)
#include "tst_livefigures.moc"
