// Whether an intraday answer reached a symbol's hole, and which of its bytes may be imported.
#include "feed/fillcompleteness.h"

#include <QtTest>

using Verdict = FillCompleteness::Verdict;

Q_DECLARE_METATYPE(FillCompleteness::Verdict)

namespace {

const QDate today(2027, 1, 4);

QDateTime at(const char* time, const QDate& date = today)
{
    return QDateTime(date, QTime::fromString(QLatin1String(time), QStringLiteral("HH:mm:ss")));
}

QByteArray bar(const char* symbol, const char* date, const char* time, const char* close = "215.50")
{
    return QByteArray(symbol) + ',' + date + ',' + time + ",215.40,215.65,215.10," + close + ",120,0\n";
}

// SBIN's bars of today from 11:00 to the minute given, one a minute.
QByteArray barsUntil(int lastMinute, const char* symbol = "SBIN", const char* date = "20270104")
{
    QByteArray text;
    for (int minute = 0; minute <= lastMinute; ++minute)
        text += bar(symbol, date, QStringLiteral("11:%1:00").arg(minute, 2, 10, QLatin1Char('0')).toLatin1());
    return text;
}

} // namespace

class tst_fillcompleteness : public QObject {
    Q_OBJECT
private slots:
    void judge_data();
    void judge();
    void askedOnceItsLastMinuteIsOver_data();
    void askedOnceItsLastMinuteIsOver();
};

void tst_fillcompleteness::judge_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("days");
    QTest::addColumn<QDateTime>("tradeAfter"); // the first live line's trade after the hole; invalid: unknown
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<int>("importBytes"); // -1: the whole answer

    // The hole: 11:02:14 to 11:05:02, SBIN asked on the day for one day, once 11:05 is over. Without a trade time,
    // its last minute is the one it ended in, 11:05.
    const QByteArray whole = barsUntil(5);
    const QDateTime unknown;

    QTest::newRow("reached: a bar of the minute the hole ended in") << whole << 1 << unknown << Verdict::Reached << -1;
    QTest::newRow("reached: later bars too") << barsUntil(6) << 1 << unknown << Verdict::Reached << -1;
    // The minute the hole ended in lost its trades up to the end: the bar before it is not enough.
    QTest::newRow("ended a minute before the hole's last minute")
        << barsUntil(4) << 1 << unknown << Verdict::NotReached << -1;
    QTest::newRow("no trade evidence: bars end before the hole")
        << barsUntil(1) << 1 << unknown << Verdict::NotReached << -1;
    QTest::newRow("the live line shows no trade in the hole: bars before it do")
        << barsUntil(1) << 1 << at("11:01:40") << Verdict::Reached << -1;
    QTest::newRow("tradeAfter inside the hole: a bar of its minute reaches")
        << barsUntil(3) << 1 << at("11:03:10") << Verdict::Reached << -1;
    QTest::newRow("tradeAfter inside the hole: bars before its minute do not")
        << barsUntil(2) << 1 << at("11:03:10") << Verdict::NotReached << -1;
    QTest::newRow("tradeAfter after the hole's end: the minute it ended in counts")
        << barsUntil(4) << 1 << at("11:05:01").addSecs(30) << Verdict::NotReached << -1;

    // A whole answer cut inside its last line: the bar 11:05 is broken (close 21 beside a low of 215.10).
    const QByteArray cut = whole.left(whole.size() - 12);
    QTest::newRow("cut last line: not imported, and no reach")
        << cut << 1 << unknown << Verdict::NotReached << int(barsUntil(4).size());
    QTest::newRow("cut after a line that reaches: the rest is complete")
        << whole + QByteArray("SBIN,20270104,11:06:00,21") << 1 << unknown << Verdict::Reached << int(whole.size());
    QTest::newRow("another day's bars do not count, but are lines")
        << barsUntil(10, "SBIN", "20270103") << 1 << unknown << Verdict::NotReached << -1;
    QTest::newRow("a later day's bars do not count")
        << barsUntil(10, "SBIN", "20270105") << 1 << unknown << Verdict::NotReached << -1;
    QTest::newRow("another symbol's bars do not count")
        << barsUntil(1) + barsUntil(10, "INFY") << 1 << unknown << Verdict::NotReached << -1;
    QTest::newRow("empty, no trade evidence") << QByteArray() << 1 << unknown << Verdict::NotReached << 0;
    QTest::newRow("blank, trades seen after the hole began")
        << QByteArray("\r\n\n") << 1 << at("11:04:30") << Verdict::NotReached << 3;
    QTest::newRow("empty, the live line's trade before the hole: no trades")
        << QByteArray() << 1 << at("10:58:00") << Verdict::NoTrades << 0;
    QTest::newRow("empty, the trade before the hole, yesterday")
        << QByteArray() << 1 << at("15:29:00", today.addDays(-1)) << Verdict::NoTrades << 0;

    const QByteArray html("<html><head><title>Error</title></head>\n<body>Service busy, bars,,,,,, soon</body>\n");
    QTest::newRow("HTML after bars that fall short: their lines only")
        << barsUntil(2) + html + bar("SBIN", "20270104", "11:05:00") << 1 << unknown << Verdict::NotReached
        << int(barsUntil(2).size());
    QTest::newRow("HTML after bars that reach: complete")
        << whole + html << 1 << unknown << Verdict::Reached << int(whole.size());
    QTest::newRow("a line glued to a page is no bar")
        << barsUntil(4) + QByteArray("SBIN,20270104,11:05:00,215.40,215.65,215.10,21<html>,120,0\n") << 1 << unknown
        << Verdict::NotReached << int(barsUntil(4).size());
    QTest::newRow("CR LF lines and HH:MM times") << barsUntil(4) + "SBIN,20270104,11:05,1,2,0.5,1.5,10,0\r\n"
                                                 << 1 << unknown << Verdict::Reached << -1;
}

void tst_fillcompleteness::judge()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, days);
    QFETCH(QDateTime, tradeAfter);
    QFETCH(Verdict, verdict);
    QFETCH(int, importBytes);
    const HistoryHoles::Span hole { at("11:02:14"), at("11:05:02"), tradeAfter };
    const FillCompleteness::Judgement judgement
        = FillCompleteness::judge(answer, { QStringLiteral("SBIN"), days, today }, hole);
    QCOMPARE(judgement.verdict, verdict);
    const qint64 bytes = importBytes < 0 ? answer.size() : importBytes;
    QCOMPARE(judgement.importBytes, bytes);
    QCOMPARE(FillCompleteness::importableBytes(answer), bytes);
}

void tst_fillcompleteness::askedOnceItsLastMinuteIsOver_data()
{
    QTest::addColumn<QDateTime>("tradeAfter");
    QTest::addColumn<bool>("kept"); // read from the file of a run that went during the hole
    QTest::addColumn<QDateTime>("askable"); // invalid: at once

    // The hole: 11:02:14 to 11:05:02.
    QTest::newRow("trade time unknown: once the minute it ended in is over") << QDateTime() << false << at("11:06:02");
    QTest::newRow("the last trade inside the hole: once its minute is over")
        << at("11:03:10") << false << at("11:04:02");
    QTest::newRow("the last trade in the minute it ended in") << at("11:05:01") << false << at("11:06:02");
    QTest::newRow("no trade in the hole: at once") << at("10:58:00") << false << QDateTime();
    // The run that went lost what its broker had not stored, and this one's first lines repeat trades: the bars
    // up to the minute the hole ended in are needed whatever the lines show.
    QTest::newRow("kept from the last run, no trade shown: once the minute it ended in is over")
        << at("10:58:00") << true << at("11:06:02");
    QTest::newRow("kept from the last run, a trade inside the hole: the same")
        << at("11:03:10") << true << at("11:06:02");
}

void tst_fillcompleteness::askedOnceItsLastMinuteIsOver()
{
    QFETCH(QDateTime, tradeAfter);
    QFETCH(bool, kept);
    QFETCH(QDateTime, askable);
    const QDateTime began = at("11:02:14");
    const QDateTime ended = at("11:05:02");
    QCOMPARE(HistoryHoles::askableAt({ began, ended, tradeAfter, kept }), askable);

    HistoryHoles holes;
    if (kept) {
        holes.open(QStringLiteral("SBIN"), began);
        holes.keptFromTheLastRun();
    }
    holes.add(began, { QStringLiteral("SBIN") }, ended);
    if (tradeAfter.isValid())
        holes.noteTrade(QStringLiteral("SBIN"), tradeAfter);
    const QDateTime from = askable.isValid() ? askable : ended;
    QVERIFY(!holes.hasDue(from.addMSecs(-1)) || !askable.isValid());
    QCOMPARE(holes.waitsForLastMinute(from.addMSecs(-1)), askable.isValid());
    QVERIFY(holes.hasDue(from));
    QVERIFY(!holes.waitsForLastMinute(from));
    QCOMPARE(holes.due(from).size(), 1);
    // An empty answer is "no trades" only where no bar is needed.
    const FillCompleteness::Judgement empty = FillCompleteness::judge(
        QByteArray(), { QStringLiteral("SBIN"), 1, today }, *holes.span(QStringLiteral("SBIN")));
    QCOMPARE(empty.verdict, askable.isValid() ? Verdict::NotReached : Verdict::NoTrades);
}

QTEST_APPLESS_MAIN(tst_fillcompleteness)
#include "tst_fillcompleteness.moc"
