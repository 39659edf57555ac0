// The backfill bar's texts without a window: each run kind, its place, its transfer and its waits.
#include "feed/runprogress.h"

#include <QtTest>

using Kind = RunProgress::Kind;
// Lets the enum be a column's type, as QVariant must know it.
Q_DECLARE_METATYPE(Kind)

class tst_runprogress : public QObject {
    Q_OBJECT
private slots:
    void texts_data();
    void texts();
    void archiveName_data();
    void archiveName();
};

// One table serves two functions: a row with waitMs of 0 or more is checked against waitText(),
// the others against transferText().
void tst_runprogress::texts_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<int>("room"); // characters the bar has room for; -1: no limit
    QTest::addColumn<qint64>("waitMs"); // -1: a transfer, else a wait of this long
    QTest::addColumn<bool>("again");
    QTest::addColumn<QString>("expected");

    // Stands for two things below: a size that is not known, and, in the waitMs column, no wait.
    const qint64 none = -1;
    const qint64 mb = 1024 * 1024;
    // The ampersand of M&M stays single: the text is not made ready for a widget that reads it as
    // a shortcut mark.
    QTest::newRow("backfill") << Kind::Backfill << 12 << 25 << "M&M" << qint64(0) << none << "16.6 kB/s" << -1 << none
                              << false << "Backfill 12 of 25: M&M at 16.6 kB/s";
    QTest::newRow("gap fill") << Kind::GapFill << 3 << 10 << "SBIN" << qint64(0) << none << "2.0 kB/s" << -1 << none
                              << false << "Gap fill 3 of 10: SBIN at 2.0 kB/s";
    // One unit serves both numbers and is written once, after the size.
    QTest::newRow("end of day, size known")
        << Kind::EndOfDay << 1 << 1 << "CASH-1" << qint64(4.2 * mb) << qint64(9.8 * mb) << "1.5 MB/s" << -1 << none
        << false << "EOD CASH-1: 4.2 of 9.8 MB at 1.5 MB/s";
    // The size picks the unit, so the 512 bytes received show as 0.5 kB beside 38400 / 1024 =
    // 37.5.
    QTest::newRow("end of day, size in kB")
        << Kind::EndOfDay << 1 << 1 << "FUTURE-2" << qint64(512) << qint64(38400) << "0.0 bytes/sec" << -1 << none
        << false << "EOD FUTURE-2: 0.5 of 37.5 kB at 0.0 bytes/sec";
    // Under 1024 bytes the numbers are whole, without a decimal.
    QTest::newRow("end of day, size in bytes")
        << Kind::EndOfDay << 1 << 1 << "MCX-3" << qint64(640) << qint64(900) << "640.0 bytes/sec" << -1 << none << false
        << "EOD MCX-3: 640 of 900 bytes at 640.0 bytes/sec";
    // Without a size, the received bytes pick the unit and the "of" part goes.
    QTest::newRow("end of day, size not told") << Kind::EndOfDay << 1 << 1 << "CASH-1" << qint64(3 * mb) << none
                                               << "1.0 MB/s" << -1 << none << false << "EOD CASH-1: 3.0 MB at 1.0 MB/s";
    // A total of 0 leaves the place out, instead of showing "0 of 0".
    QTest::newRow("no place in a run") << Kind::Backfill << 0 << 0 << "RELIANCE-I" << qint64(0) << none << "2.0 kB/s"
                                       << -1 << none << false << "Backfill: RELIANCE-I at 2.0 kB/s";
    // Only the speed gives way; a bar too narrow even then clips the rest itself.
    QTest::newRow("no room for the speed")
        << Kind::GapFill << 120 << 250 << "NIFTY24JAN21500CE" << qint64(0) << none << "999.9 kB/s" << 40 << none
        << false << "Gap fill 120 of 250: NIFTY24JAN21500CE";
    // The full text has exactly 32 characters, so a text as long as the room still keeps its
    // speed.
    QTest::newRow("room just enough") << Kind::Backfill << 1 << 2 << "ACC" << qint64(0) << none << "1.0 kB/s" << 32
                                      << none << false << "Backfill 1 of 2: ACC at 1.0 kB/s";
    // An empty speed takes the word "at" with it.
    QTest::newRow("no speed") << Kind::Backfill << 1 << 2 << "ACC" << qint64(0) << none << "" << -1 << none << false
                              << "Backfill 1 of 2: ACC";
    QTest::newRow("waiting to ask again") << Kind::Backfill << 4 << 9 << "RELIANCE" << qint64(0) << none << "" << -1
                                          << qint64(8000) << true << "Waiting 8 s to ask RELIANCE again";
    // Rounded up: 7001 ms show as 8 s, so the text never promises an earlier attempt than the real
    // one.
    QTest::newRow("a part of a second counts whole")
        << Kind::Backfill << 4 << 9 << "RELIANCE" << qint64(0) << none << "" << -1 << qint64(7001) << true
        << "Waiting 8 s to ask RELIANCE again";
    // Rounding up would give 0 here; the text does not go below 1 s.
    QTest::newRow("the last moment shows 1 s") << Kind::GapFill << 1 << 3 << "SBIN" << qint64(0) << none << "" << -1
                                               << qint64(0) << true << "Waiting 1 s to ask SBIN again";
    QTest::newRow("waiting for a first attempt") << Kind::Backfill << 5 << 9 << "M&M" << qint64(0) << none << "" << -1
                                                 << qint64(10000) << false << "Waiting 10 s to ask M&M";
    // 2500 ms round up to 3 s. The run's kind plays no part in a wait's text, so the archive has
    // no "EOD" before it.
    QTest::newRow("an archive waits") << Kind::EndOfDay << 1 << 1 << "CASH-1" << qint64(0) << none << "" << -1
                                      << qint64(2500) << true << "Waiting 3 s to ask CASH-1 again";
}

void tst_runprogress::texts()
{
    QFETCH(Kind, kind);
    QFETCH(int, number);
    QFETCH(int, total);
    QFETCH(QString, name);
    QFETCH(qint64, received);
    QFETCH(qint64, size);
    QFETCH(QString, speed);
    QFETCH(int, room);
    QFETCH(qint64, waitMs);
    QFETCH(bool, again);
    QFETCH(QString, expected);

    // Zero counts as a wait too; the row of the last moment depends on it. The return keeps a wait
    // from being checked as a transfer as well.
    if (waitMs >= 0) {
        QCOMPARE(RunProgress::waitText(name, waitMs, again), expected);
        return;
    }
    const RunProgress::Place place { kind, number, total, name, received, size };
    // Left empty when the row has no limit; transferText() then has to give the full text with no
    // one to ask.
    std::function<bool(const QString&)> fits;
    // Counts characters in place of a measured width, so the rule for leaving out the speed can be
    // tested without a font or a window.
    if (room >= 0)
        fits = [room](const QString& text) { return text.size() <= room; };
    QCOMPARE(RunProgress::transferText(place, speed, fits), expected);
}

// The name is the last part of the address without its extension: the folders before it, dates
// included, must not show.
void tst_runprogress::archiveName_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("archive") << "http://files.example/backfillS21/e/2026-01-05/p/CASH-1.zip"
                             << "CASH-1";
    // The extension goes whatever its case, while the name keeps its own.
    QTest::newRow("upper-case extension") << "http://files.example/e/FUTURE-2.ZIP"
                                          << "FUTURE-2";
    // With no slash at all, the whole text is taken as the file's name.
    QTest::newRow("bare name") << "NCDEX-4.zip"
                               << "NCDEX-4";
}

void tst_runprogress::archiveName()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(RunProgress::archiveName(url), expected);
}

QTEST_GUILESS_MAIN(tst_runprogress)
#include "tst_runprogress.moc"
