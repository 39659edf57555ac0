// When the live feed has a gap, where it begins and ends, how many days of history cover it, and what the gaps'
// fill still has to fetch.
#include "feed/gapfill.h"
#include "feed/linkgaps.h"

#include <QtTest>

namespace {

// One step of a script: 't' a tick, 'a' a successful answer, at these seconds of the monotonic clock and of the
// wall clock (both from the start of the script).
struct Step {
    char kind;
    int monotonic;
    int wall;
};

const QDateTime start(QDate(2026, 12, 18), QTime(11, 0, 0));

using Spans = QList<QPair<int, int>>;

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class tst_linkgaps : public QObject {
    Q_OBJECT
private slots:
    void gaps_data();
    void gaps();
    void daysToCover_data();
    void daysToCover();
    void durationText_data();
    void durationText();
    void fillWaits_data();
    void fillWaits();
};

void tst_linkgaps::gaps_data()
{
    QTest::addColumn<QList<Step>>("script");
    QTest::addColumn<QList<int>>("beginsAt"); // steps at which a gap begins
    QTest::addColumn<Spans>("spans"); // wall seconds of each ended gap: began, ended

    auto everySecond = [](int from, int to, char kind, int wallOffset = 0) {
        QList<Step> steps;
        for (int s = from; s <= to; ++s)
            steps.append({ kind, s, s + wallOffset });
        return steps;
    };

    QTest::newRow("answers every second") << everySecond(0, 60, 'a') << QList<int>() << Spans();

    QList<Step> short14 = everySecond(0, 5, 'a') + everySecond(6, 18, 't') + everySecond(19, 25, 'a');
    QTest::newRow("13 s without an answer") << short14 << QList<int>() << Spans();

    QList<Step> outage = everySecond(0, 10, 'a') + everySecond(11, 30, 't') + everySecond(31, 35, 'a');
    // The last answer at 10 s; 15 s later, at the tick of 25 s (step 25), the gap begins.
    QTest::newRow("20 s outage") << outage << QList<int> { 25 } << Spans { { 10, 31 } };

    QList<Step> two = everySecond(0, 10, 'a') + everySecond(11, 30, 't') + everySecond(31, 40, 'a')
        + everySecond(41, 60, 't') + everySecond(61, 62, 'a');
    QTest::newRow("two outages, two gaps") << two << QList<int> { 25, 55 } << Spans { { 10, 31 }, { 40, 61 } };

    // Asleep for two hours: the monotonic clock moves one second, the wall clock 7,201.
    QList<Step> sleep = everySecond(0, 10, 'a');
    sleep.append({ 'a', 11, 11 + 7200 });
    sleep.append({ 'a', 12, 12 + 7200 });
    QTest::newRow("sleep and resume") << sleep << QList<int>() << Spans { { 10, 7211 } };

    QList<Step> sleepThenTicks = everySecond(0, 10, 'a');
    sleepThenTicks.append({ 't', 11, 11 + 7200 });
    sleepThenTicks.append({ 'a', 12, 12 + 7200 });
    QTest::newRow("resume noticed by a tick") << sleepThenTicks << QList<int> { 11 } << Spans { { 10, 7212 } };

    QList<Step> smallJump = everySecond(0, 10, 'a');
    smallJump.append({ 'a', 11, 11 + 10 });
    QTest::newRow("clock set 10 s ahead") << smallJump << QList<int>() << Spans();

    QTest::newRow("never an answer") << everySecond(0, 20, 't') << QList<int> { 15 } << Spans();
}

void tst_linkgaps::gaps()
{
    QFETCH(QList<Step>, script);
    QFETCH(QList<int>, beginsAt);
    QFETCH(Spans, spans);

    LinkGaps links(15);
    QList<int> begins;
    Spans ended;
    for (int i = 0; i < script.size(); ++i) {
        const Step& step = script.at(i);
        const QDateTime wall = start.addSecs(step.wall);
        if (step.kind == 't') {
            if (links.tick(qint64(step.monotonic) * 1000, wall))
                begins << i;
        } else if (const auto gap = links.answered(qint64(step.monotonic) * 1000, wall)) {
            ended.append({ int(start.secsTo(gap->began)), int(start.secsTo(gap->ended)) });
        }
    }
    QCOMPARE(begins, beginsAt);
    QCOMPARE(ended, spans);
}

void tst_linkgaps::daysToCover_data()
{
    QTest::addColumn<QDateTime>("began");
    QTest::addColumn<int>("days");

    const QDate today(2026, 12, 18);
    QTest::newRow("within today") << QDateTime(today, QTime(9, 20)) << 1;
    QTest::newRow("since yesterday evening") << QDateTime(today.addDays(-1), QTime(23, 50)) << 2;
    QTest::newRow("over a weekend") << QDateTime(today.addDays(-3), QTime(15, 0)) << 4;
    QTest::newRow("a week away") << QDateTime(today.addDays(-7), QTime(15, 0)) << 5;
    QTest::newRow("clock set back") << QDateTime(today.addDays(1), QTime(1, 0)) << 1;
}

void tst_linkgaps::daysToCover()
{
    QFETCH(QDateTime, began);
    QFETCH(int, days);
    QCOMPARE(LinkGaps::daysToCover(began, QDate(2026, 12, 18)), days);
}

void tst_linkgaps::durationText_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("seconds") << qint64(45) << QStringLiteral("45 s");
    QTest::newRow("minutes") << qint64(134) << QStringLiteral("2 min 14 s");
    QTest::newRow("hours") << qint64(3 * 3600 + 5 * 60 + 9) << QStringLiteral("3 h 05 min");
}

void tst_linkgaps::durationText()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(LinkGaps::durationText(seconds), text);
}

void tst_linkgaps::fillWaits_data()
{
    // Steps: "+H SYM SYM..." a gap that began H hours before today's 11:00 ended for these symbols; "-SYM" the
    // symbol was fetched or given up.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("due"); // "SYM d" at today's 11:00, in order

    QTest::newRow("one gap") << QStringList { "+1 ACC SBIN" } << QStringList { "ACC 1", "SBIN 1" };
    QTest::newRow("a symbol named twice is asked once")
        << QStringList { "+1 ACC SBIN ACC" } << QStringList { "ACC 1", "SBIN 1" };
    QTest::newRow("two gaps before the fill: the earlier beginning")
        << QStringList { "+36 ACC", "+1 ACC SBIN" } << QStringList { "ACC 3", "SBIN 1" };
    QTest::newRow("a later gap keeps the earlier beginning")
        << QStringList { "+1 ACC", "+36 ACC" } << QStringList { "ACC 3" };
    QTest::newRow("a new gap during the fill: the fetched ones again, after the rest")
        << QStringList { "+1 ACC SBIN INFY", "-ACC", "+0 ACC SBIN INFY" }
        << QStringList { "SBIN 1", "INFY 1", "ACC 1" };
    QTest::newRow("all fetched") << QStringList { "+1 ACC SBIN", "-SBIN", "-ACC", "-ACC" } << QStringList();
    QTest::newRow("a week away") << QStringList { "+200 ACC" } << QStringList { "ACC 5" };
}

void tst_linkgaps::fillWaits()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, due);
    const QDateTime now(QDate(2026, 12, 18), QTime(11, 0));
    GapFill fill;
    for (const QString& step : steps) {
        QStringList words = step.mid(1).split(QLatin1Char(' '));
        if (step.startsWith(QLatin1Char('-'))) {
            fill.settle(words.first());
            continue;
        }
        const int hours = words.takeFirst().toInt();
        fill.add(now.addSecs(-3600 * hours), words);
    }
    QStringList got;
    for (const GapFill::Due& d : fill.due(now.date()))
        got << QStringLiteral("%1 %2").arg(d.symbol).arg(d.days);
    QCOMPARE(got, due);
    QCOMPARE(fill.size(), due.size());
}

QTEST_GUILESS_MAIN(tst_linkgaps)
#include "tst_linkgaps.moc"
