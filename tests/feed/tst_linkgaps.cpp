// When the live feed has a gap, where it begins and ends, how many days of history cover it, and what the gaps'
// fill still has to fetch.
#include "feed/historyholes.h"
#include "feed/linkgaps.h"
#include "feed/linkwatch.h"
#include "feed/quotelines.h"

#include <QtTest>

namespace {

// One step of a script: 't' a tick, 'a' a successful answer, 'q' an answer without quotes, at these seconds of
// the awake clock, the boot clock and the wall clock (all from the start of the script).
struct Step {
    char kind;
    int awake;
    int boot;
    int wall;
};

// Each step's wall seconds are added to this moment, and gaps() turns the ended gaps back into
// seconds from it, so the spans column stays in the script's own numbers.
const QDateTime start(QDate(2026, 12, 18), QTime(11, 0, 0));

using Spans = QList<QPair<int, int>>;

} // namespace

// QFETCH and addColumn carry their values in QVariant, which needs the type declared. It has to
// stand at global scope and before the first use of the type in a column.
Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(QList<LinkGaps::Cause>)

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
    void answerHoldsQuotes_data();
    void answerHoldsQuotes();
};

void tst_linkgaps::gaps_data()
{
    QTest::addColumn<QList<Step>>("script");
    QTest::addColumn<QList<int>>("beginsAt"); // steps at which a gap begins
    QTest::addColumn<QList<LinkGaps::Cause>>("causes"); // of each gap, as it began
    QTest::addColumn<Spans>("spans"); // wall seconds of each ended gap: began, ended

    // Both ends count, so from 0 to 10 gives 11 steps. The scripts below run on from second 0
    // without a break, which makes a step's index equal to its awake second; the beginsAt column
    // relies on that. The wall offset comes before the boot offset: (11, 40, 'a', 20) starts with
    // awake 11, boot 11, wall 31.
    auto everySecond = [](int from, int to, char kind, int wallOffset = 0, int bootOffset = 0) {
        QList<Step> steps;
        for (int s = from; s <= to; ++s)
            steps.append({ kind, s, s + bootOffset, s + wallOffset });
        return steps;
    };
    using Causes = QList<LinkGaps::Cause>;
    const auto none = LinkGaps::Cause::NoAnswer;
    const auto withoutQuotes = LinkGaps::Cause::AnswersWithoutQuotes;
    const auto sleep = LinkGaps::Cause::Sleep;

    QTest::newRow("answers every second") << everySecond(0, 60, 'a') << QList<int>() << Causes() << Spans();

    // The answers at 5 s and 19 s are 14 s apart, and the last tick between them, at 18 s, is 13 s
    // after an answer. Both stay under the limit of 15.
    QList<Step> short14 = everySecond(0, 5, 'a') + everySecond(6, 18, 't') + everySecond(19, 25, 'a');
    QTest::newRow("13 s without an answer") << short14 << QList<int>() << Causes() << Spans();

    QList<Step> outage = everySecond(0, 10, 'a') + everySecond(11, 30, 't') + everySecond(31, 35, 'a');
    // The last answer at 10 s; 15 s later, at the tick of 25 s (step 25), the gap begins.
    QTest::newRow("20 s outage") << outage << QList<int> { 25 } << Causes { none } << Spans { { 10, 31 } };

    // The timing is that of the outage above, with the same beginning and the same span. Answers
    // without quotes neither put off the gap nor end it; they only change its cause.
    QList<Step> portal = everySecond(0, 10, 'a') + everySecond(11, 30, 'q') + everySecond(31, 35, 'a');
    QTest::newRow("20 s of answers without quotes")
        << portal << QList<int> { 25 } << Causes { withoutQuotes } << Spans { { 10, 31 } };

    // The answer at 40 s starts the count afresh, so the second gap begins at the tick of 55 s and
    // reaches back to 40 s, not to the first outage.
    QList<Step> two = everySecond(0, 10, 'a') + everySecond(11, 30, 't') + everySecond(31, 40, 'a')
        + everySecond(41, 60, 't') + everySecond(61, 62, 'a');
    QTest::newRow("two outages, two gaps")
        << two << QList<int> { 25, 55 } << Causes { none, none } << Spans { { 10, 31 }, { 40, 61 } };

    // Asleep for two hours: the awake clock moves one second, the boot and wall clocks 7,201.
    QList<Step> sleeping = everySecond(0, 10, 'a');
    // The boot clock runs 7,200 s ahead of the awake clock from here on. The answer itself finds
    // the sleep and ends its gap in one call, so no tick reports a beginning and beginsAt stays
    // empty.
    sleeping.append({ 'a', 11, 11 + 7200, 11 + 7200 });
    // The two clocks are still 7,200 s apart, but the difference has not grown since the step
    // before, so no second gap comes of it.
    sleeping.append({ 'a', 12, 12 + 7200, 12 + 7200 });
    QTest::newRow("sleep and resume") << sleeping << QList<int>() << Causes { sleep } << Spans { { 10, 7211 } };

    QList<Step> sleepThenTicks = everySecond(0, 10, 'a');
    // Here a tick comes first after the sleep: it begins the gap at step 11, and the next answer
    // ends it at wall second 7,212.
    sleepThenTicks.append({ 't', 11, 11 + 7200, 11 + 7200 });
    sleepThenTicks.append({ 'a', 12, 12 + 7200, 12 + 7200 });
    QTest::newRow("resume noticed by a tick")
        << sleepThenTicks << QList<int> { 11 } << Causes { sleep } << Spans { { 10, 7212 } };

    // A sleep is told by the clocks alone: the wall clock set back while asleep changes nothing of it.
    QList<Step> sleepClockBack = everySecond(0, 10, 'a');
    // The wall clock reads 5 s after having read 10 s, so the expected span ends before it begins.
    // Whoever takes a gap's length from its two moments must be ready for a negative one.
    sleepClockBack.append({ 'a', 11, 11 + 7200, 5 });
    QTest::newRow("sleep while the wall clock was set back")
        << sleepClockBack << QList<int>() << Causes { sleep } << Spans { { 10, 5 } };

    // Boot and awake clocks agree throughout, so a jump of the wall clock alone is no sleep and no
    // missing answer.
    QTest::newRow("wall clock stepped 20 s ahead, answers going on")
        << everySecond(0, 10, 'a') + everySecond(11, 40, 'a', 20) << QList<int>() << Causes() << Spans();
    QTest::newRow("wall clock set two hours ahead")
        << everySecond(0, 10, 'a') + everySecond(11, 40, 'a', 7200) << QList<int>() << Causes() << Spans();
    // At step 11 the boot clock moves 11 s and the awake clock one. The difference of 10 s is
    // under the limit of 15, so it does not count as a gap.
    QTest::newRow("boot clock 10 s ahead: a sleep shorter than gapSeconds")
        << everySecond(0, 10, 'a') + everySecond(11, 20, 'a', 10, 10) << QList<int>() << Causes() << Spans();

    // With no answer to count from, the gap begins 15 s after the first tick, at second 0. It
    // never ends, so there is a cause but no span.
    QTest::newRow("never an answer") << everySecond(0, 20, 't') << QList<int> { 15 } << Causes { none } << Spans();
}

// Plays the script into one LinkGaps as its owner would and records three things: the steps at
// which tick() reports a beginning, the cause of each gap, and the span that answered() hands
// back.
void tst_linkgaps::gaps()
{
    QFETCH(QList<Step>, script);
    QFETCH(QList<int>, beginsAt);
    QFETCH(QList<LinkGaps::Cause>, causes);
    QFETCH(Spans, spans);

    // The limit in seconds. The steps 25, 55 and 15 in the table are worked out from it, so
    // changing it means changing them.
    LinkGaps links(15);
    QList<int> begins;
    QList<LinkGaps::Cause> seen;
    Spans ended;
    for (int i = 0; i < script.size(); ++i) {
        const Step& step = script.at(i);
        const QDateTime wall = start.addSecs(step.wall);
        // LinkGaps takes these two clocks in milliseconds, the script has them in seconds.
        const qint64 awake = qint64(step.awake) * 1000;
        const qint64 boot = qint64(step.boot) * 1000;
        if (step.kind != 'a') {
            // The note comes before the tick of the same step, so a gap that this tick begins can
            // already take it into its cause.
            if (step.kind == 'q')
                links.answeredWithoutQuotes();
            // True only at the step where a gap begins: the outage row expects step 25 alone,
            // though the ticks go on to 30.
            if (links.tick(awake, boot, wall)) {
                begins << i;
                seen << links.cause();
            }
            continue;
        }
        // Read before answered(), which ends the gap; afterwards it could not be told whether a
        // tick had already recorded this gap's cause.
        const bool wasInGap = links.inGap();
        if (const auto gap = links.answered(awake, boot, wall)) {
            if (!wasInGap)
                seen << links.cause(); // a sleep found by the answer that ends it
            ended.append({ int(start.secsTo(gap->began)), int(start.secsTo(gap->ended)) });
        }
    }
    QCOMPARE(begins, beginsAt);
    QCOMPARE(seen, causes);
    QCOMPARE(ended, spans);
}

// The count goes by calendar dates with both the first day and today in it, and is kept between 1
// and 5.
void tst_linkgaps::daysToCover_data()
{
    QTest::addColumn<QDateTime>("began");
    QTest::addColumn<int>("days");

    const QDate today(2026, 12, 18);
    QTest::newRow("within today") << QDateTime(today, QTime(9, 20)) << 1;
    // Only some hours back, but on another date, so two days are needed.
    QTest::newRow("since yesterday evening") << QDateTime(today.addDays(-1), QTime(23, 50)) << 2;
    QTest::newRow("over a weekend") << QDateTime(today.addDays(-3), QTime(15, 0)) << 4;
    // Eight dates would be needed; the count stops at five.
    QTest::newRow("a week away") << QDateTime(today.addDays(-7), QTime(15, 0)) << 5;
    // A beginning dated tomorrow would count to 0 days; today is asked for all the same.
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
    // From an hour on the seconds are left out (the 9 here), and the minutes take two digits.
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
    // Steps, from today's 11:00 on: "+H SYM SYM..." a gap that began H hours before now ended for these symbols;
    // "oH SYM D" a run's request of D days for SYM was given up in a gap that began H hours before now; "-SYM"
    // the symbol was fetched; "!SYM" the fill could not fetch it; "@M" M minutes pass; "[H SYM" the symbol's own
    // hole began H hours before now, "]SYM" its lines are back.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("dropped"); // given up for good, then
    QTest::addColumn<QStringList>("due"); // "SYM d", in order

    const QStringList none;
    QTest::newRow("one gap") << QStringList { "+1 ACC SBIN" } << none << QStringList { "ACC 1", "SBIN 1" };
    QTest::newRow("a symbol named twice is asked once")
        << QStringList { "+1 ACC SBIN ACC" } << none << QStringList { "ACC 1", "SBIN 1" };
    // 36 hours before 11:00 on the 18th is 23:00 on the 16th: three dates, so 3 days. SBIN was
    // only in the later gap and needs today alone.
    QTest::newRow("two gaps before the fill: the earlier beginning")
        << QStringList { "+36 ACC", "+1 ACC SBIN" } << none << QStringList { "ACC 3", "SBIN 1" };
    // The order in which gaps are added does not matter: the earlier beginning wins even when it
    // comes second.
    QTest::newRow("a later gap keeps the earlier beginning")
        << QStringList { "+1 ACC", "+36 ACC" } << none << QStringList { "ACC 3" };
    // A fetched symbol leaves its place, so the new gap puts ACC at the end, while SBIN and INFY
    // keep theirs.
    QTest::newRow("a new gap during the fill: the fetched ones again, after the rest")
        << QStringList { "+1 ACC SBIN INFY", "-ACC", "+0 ACC SBIN INFY" } << none
        << QStringList { "SBIN 1", "INFY 1", "ACC 1" };
    // The second -ACC settles a symbol that has no hole any more, which must do no harm.
    QTest::newRow("all fetched") << QStringList { "+1 ACC SBIN", "-SBIN", "-ACC", "-ACC" } << none << none;
    // 200 hours reach back to the 10th, nine dates; the request is held at five days.
    QTest::newRow("a week away is asked once, for what the service covers")
        << QStringList { "+200 ACC" } << none << QStringList { "ACC 5" };

    QTest::newRow("owed: the start-up run's five days beside the gap's one")
        << QStringList { "+1 ACC SBIN", "o1 SBIN 5" } << none << QStringList { "ACC 1", "SBIN 5" };
    // The larger of the two counts is asked: the gap needs 3 days, the run had asked 2.
    QTest::newRow("owed: fewer days than the gap needs")
        << QStringList { "+36 ACC", "o36 ACC 2" } << none << QStringList { "ACC 3" };
    // Owing makes a hole for a symbol that had none, and its 10 days are not cut to the five that
    // limit a gap's own count.
    QTest::newRow("owed: a symbol the gap's list lacks")
        << QStringList { "+1 ACC", "o1 TCS 10" } << none << QStringList { "ACC 1", "TCS 10" };
    QTest::newRow("owed once: fetched, it is owed no more")
        << QStringList { "o1 TCS 10", "-TCS", "+1 TCS" } << none << QStringList { "TCS 1" };

    QTest::newRow("a symbol's open hole is not due") << QStringList { "[1 SBIN" } << none << none;
    // A hole that has ended is due once the minute it ended in is over.
    QTest::newRow("its lines back, it is due from its own beginning")
        << QStringList { "[36 SBIN", "]SBIN" } << none << none;
    QTest::newRow("its lines back, due once the minute of its end is over")
        << QStringList { "[36 SBIN", "]SBIN", "@2" } << none << QStringList { "SBIN 3" };
    // The link's gap closes SBIN's open hole, so it is due at once, with the 36 hours of its own
    // beginning and the place it already had.
    QTest::newRow("the link's gap takes in an open hole: one request, the earlier beginning")
        << QStringList { "[36 SBIN", "+1 ACC SBIN" } << none << QStringList { "SBIN 3", "ACC 1" };
    // Settling does not end an open hole, since lines are still missing. Once closed and its
    // minute over, it is asked for in full.
    QTest::newRow("an answer fetched during an open hole leaves it open")
        << QStringList { "[1 SBIN", "-SBIN", "]SBIN", "@2" } << none << QStringList { "SBIN 1" };
    QTest::newRow("a waiting symbol whose lines stop again is asked once, when they are back")
        << QStringList { "+1 SBIN", "[0 SBIN" } << none << none;
    QTest::newRow("a failed symbol waits a minute")
        << QStringList { "+1 ACC SBIN", "!ACC", "@0" } << none << QStringList { "SBIN 1" };
    // The wait's end counts as over: failed at 11:00, due at 11:01 exactly.
    QTest::newRow("and is asked again after it")
        << QStringList { "+1 ACC SBIN", "!ACC", "-SBIN", "@1" } << none << QStringList { "ACC 1" };
    // The second failure, at 11:01, sets the wait to two minutes, until 11:03; the script stops at
    // 11:02.
    QTest::newRow("the second wait is two minutes")
        << QStringList { "+1 ACC", "!ACC", "@1", "!ACC", "@1" } << none << none;
    QTest::newRow("after two minutes it is due")
        << QStringList { "+1 ACC", "!ACC", "@1", "!ACC", "@2" } << none << QStringList { "ACC 1" };
    // The waits double from one minute: 1, 2, 4, 8, 16. The last failure here is the sixth and
    // would make it 32, which is held at 30. An hour between failures is longer than any wait, so
    // each one falls on a symbol that is due.
    const QStringList fiveFailures { "+1 ACC", "!ACC", "@60", "!ACC", "@60", "!ACC", "@60", "!ACC", "@60", "!ACC",
        "@60", "!ACC" };
    QTest::newRow("the wait stops growing at 30 minutes: not at 29")
        << fiveFailures + QStringList { "@29" } << none << none;
    QTest::newRow("the wait stops growing at 30 minutes: due at 30")
        << fiveFailures + QStringList { "@30" } << none << QStringList { "ACC 1" };
    // The new gap takes away the wait that the failure had set.
    QTest::newRow("a new gap makes a waiting symbol due at once")
        << QStringList { "+1 ACC", "!ACC", "+0 ACC" } << none << QStringList { "ACC 1" };
    // 8,640 minutes are six days. ACC has failed and is dropped; SBIN is as old but has not
    // failed, so it stays and is asked for five days.
    QTest::newRow("a failed hole older than five days is given up for good")
        << QStringList { "+1 ACC SBIN", "!ACC", "@8640" } << QStringList { "ACC" } << QStringList { "SBIN 5" };
    // 7,000 minutes are 4 days 20 h 40 min, and the hole began an hour earlier, so it is still
    // under five days old. It touches six dates, of which five are asked.
    QTest::newRow("a failed hole within five days still waits")
        << QStringList { "+1 ACC", "!ACC", "@7000" } << none << QStringList { "ACC 5" };
}

// Plays the steps into one HistoryHoles. Only '@' moves the clock, and hours in later steps count
// back from the moved time.
void tst_linkgaps::fillWaits()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, due);
    QDateTime now(QDate(2026, 12, 18), QTime(11, 0));
    HistoryHoles fill;
    for (const QString& step : steps) {
        QStringList words = step.mid(1).split(QLatin1Char(' '));
        const QChar kind = step.at(0);
        if (kind == QLatin1Char('-')) {
            fill.settle(words.first());
        } else if (kind == QLatin1Char('!')) {
            fill.retryLater(words.first(), now);
        } else if (kind == QLatin1Char('@')) {
            now = now.addSecs(60 * words.first().toInt());
        } else if (kind == QLatin1Char('[')) {
            fill.open(words.at(1), now.addSecs(-3600 * words.at(0).toInt()));
        } else if (kind == QLatin1Char(']')) {
            fill.close(words.first(), now);
        } else if (kind == QLatin1Char('o')) {
            fill.owe(now.addSecs(-3600 * words.at(0).toInt()), words.at(1), words.at(2).toInt());
        } else {
            // What is left is '+'. Taking the hours off the front leaves just the symbols in the
            // list.
            const int hours = words.takeFirst().toInt();
            fill.add(now.addSecs(-3600 * hours), words);
        }
    }
    // Comes before due(), so that what is given up for good is no longer in the list compared
    // below.
    QCOMPARE(fill.dropExpired(now), dropped);
    QStringList got;
    for (const HistoryHoles::Due& d : fill.due(now))
        got << QStringLiteral("%1 %2").arg(d.symbol).arg(d.days);
    QCOMPARE(got, due);
    QCOMPARE(fill.hasDue(now), !due.isEmpty());
}

void tst_linkgaps::answerHoldsQuotes_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("holds");

    const QByteArray acc = "NSE,ACC,20261218,11:45:03,2451.75,75,2451.70,2451.80\n";
    QTest::newRow("quotes") << acc << true;
    // One quote is enough; notices beside it do not spoil the answer.
    QTest::newRow("a quote beside failure notices") << "Failed,UNKNOWN-SYM\n" + acc << true;
    QTest::newRow("an empty body") << QByteArray() << false;
    QTest::newRow("only Failed lines") << QByteArray("Failed,ACC\nFailed,SBIN\n") << false;
    // It has a watched symbol in a quote line's place, but the word Failed rules the line out.
    QTest::newRow("a quote line holding Failed") << QByteArray("NSE,ACC,20261218,11:45:03,1,1,Failed\n") << false;
    QTest::newRow("a portal's login page")
        << QByteArray("<html><head><title>Hotel Wi-Fi</title></head><body>Please log in, ACC, guests</body></html>\n")
        << false;
    // The test watches ACC and SBIN only, so a well-formed line of TCS counts for nothing.
    QTest::newRow("an unwatched symbol's quote") << QByteArray("NSE,TCS,20261218,11:45:03,3000,5\n") << false;
    // Here the symbol comes first and the date second, where a quote line starts with the
    // exchange.
    QTest::newRow("backfill lines") << QByteArray("ACC,20261217,09:15:00,1,2,0.5,1.5,10,0\n") << false;
    // A line counts only when its LF has come: without it, the last field may have been cut short.
    QTest::newRow("a quote without its LF") << QByteArray("NSE,ACC,20261218,11:45:03,2451.75,75") << false;
}

// Goes the two steps of a real answer: tableEntries() picks the watched symbols' entries out of
// the bytes, and holdsQuotes() judges those alone.
void tst_linkgaps::answerHoldsQuotes()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, holds);
    const QuoteLines::Watched watched(QStringList { "ACC", "SBIN" });
    QCOMPARE(LinkWatch::holdsQuotes(QuoteLines::tableEntries(answer, watched)), holds);
}

QTEST_GUILESS_MAIN(tst_linkgaps)
#include "tst_linkgaps.moc"
