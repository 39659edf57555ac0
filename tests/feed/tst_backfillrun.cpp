// The backfill run without a window: which rows each action asks for, and how a run goes from URL to URL.
#include "feed/backfillrun.h"

#include <QtTest>

using Run = BackfillRun;
using State = BackfillRun::State;
using Requests = QList<BackfillRun::Request>;

// Test columns keep their values by Qt metatype, so the list type has to be declared before
// addColumn<Requests>() and QFETCH name it.
Q_DECLARE_METATYPE(Requests)

namespace {

// BSE is left out on purpose of the table below: it is the one thing that keeps the row OTHER from
// being asked for.
const QStringList allExchanges { "CASH", "FUTURE", "OPTION", "MCX", "CURRENCY", "SPOTINDEX", "NCDEX" };

// ACC and DUP are watched; GONE is in the table but no longer watched; OTHER's exchange takes no part; the
// last row has no buttons.
const QList<Run::Row> table { { "ACC", "CASH" }, { "OTHER", "BSE" }, { "DUP", "FUTURE" }, { "GONE", "MCX" },
    { "DUP", "FUTURE" }, { QString(), QString() } };
// OTHER is watched, so its absence from a result can come from its exchange alone; GONE is missing
// here while its exchange MCX takes part, so its absence comes from the watch list.
const QStringList watched { "ACC", "OTHER", "DUP" };

// Steps of a run, one letter each: n next(), s succeeded(), f failed(), x stop(). The trace records what each
// step gave: the URL handed out ("-" for none), "again" or "given up", and the state afterwards.
QStringList drive(Run& run, const QString& steps)
{
    QStringList trace;
    // Holds the run by reference, so each call reads the state as the step just taken left it.
    const auto state = [&run] {
        switch (run.state()) {
        case State::Idle:
            return QStringLiteral("idle");
        case State::Intraday:
            return QStringLiteral("intraday");
        case State::EndOfDay:
            return QStringLiteral("eod");
        case State::Stopping:
            return QStringLiteral("stopping");
        }
        // Reached by a value outside the enumeration; the trace entry then ends in a blank and
        // matches no expected one. Without a default label the compiler can still warn when a
        // state is added.
        return QString();
    };
    for (const QChar step : steps) {
        QString what;
        if (step == QLatin1Char('n')) {
            // An empty URL means that nothing was handed out and the run is over.
            what = run.next();
            if (what.isEmpty())
                what = QStringLiteral("-");
        } else if (step == QLatin1Char('s')) {
            run.succeeded();
            what = QStringLiteral("ok");
        } else if (step == QLatin1Char('f')) {
            // failed() both records the failed attempt and answers whether the same URL is to be
            // asked again.
            what = run.failed() ? QStringLiteral("again") : QStringLiteral("given up");
        } else {
            // Any letter other than n, s and f lands here, so a slip in a row's steps acts as a
            // stop and not as an error.
            run.stop();
            what = QStringLiteral("stop");
        }
        trace << what + QLatin1Char(' ') + state();
    }
    return trace;
}

} // namespace

// QtTest runs the private slots as tests and calls the slot of the same name with _data first to
// fill the table, so a pair must keep matching names.
class tst_backfillrun : public QObject {
    Q_OBJECT
private slots:
    void requests_data();
    void requests();
    void urlsCarryTheService();
    void runs_data();
    void runs();
    void endText_data();
    void endText();
    void importTally();
    void archivesLeaveTheIntradayQueue();
    void placeInTheRun();
    void deadServerIsNotAskedAtTheTick();
    void tickCountsFromTheAnswer();
    void answerHoldsBars_data();
    void answerHoldsBars();
    void daysOfARequest();
};

// The requests are worked out here, while the table is filled; requests() merely compares them. A
// crash in groupRequests() or its siblings therefore shows up in this slot.
void tst_backfillrun::requests_data()
{
    QTest::addColumn<Requests>("requests");
    QTest::addColumn<Requests>("expected");

    // The list above without CASH. ACC is the one CASH row, so it drops out while both DUP rows of
    // FUTURE stay.
    const QStringList noCash { "FUTURE", "OPTION", "MCX", "CURRENCY", "SPOTINDEX", "NCDEX" };
    QTest::newRow("group: watched rows of backfill exchanges, in row order, twice for a row twice there")
        << Run::groupRequests(table, allExchanges, watched, "10")
        << Requests { { "ACC", "10" }, { "DUP", "10" }, { "DUP", "10" } };
    QTest::newRow("group: a disabled segment takes its exchange out")
        << Run::groupRequests(table, noCash, watched, "3") << Requests { { "DUP", "3" }, { "DUP", "3" } };
    QTest::newRow("group: empty watch list") << Run::groupRequests(table, allExchanges, {}, "3") << Requests {};
    QTest::newRow("row: watched") << Run::rowRequests(table.at(0), allExchanges, watched, "30")
                                  << Requests { { "ACC", "30" } };
    QTest::newRow("row: no longer watched")
        << Run::rowRequests(table.at(3), allExchanges, watched, "30") << Requests {};
    QTest::newRow("row: exchange takes no part")
        << Run::rowRequests(table.at(1), allExchanges, watched, "30") << Requests {};
    QTest::newRow("row: without buttons") << Run::rowRequests(table.at(5), allExchanges, watched, "30") << Requests {};
    // No watch list is handed in, so GONE appears here. OTHER still drops out for its exchange,
    // and so does the row without buttons, whose exchange is empty.
    QTest::newRow("start-up: every row of a backfill exchange, watched or not, five days") << Run::startupRequests(
        table, allExchanges) << Requests { { "ACC", "5" }, { "DUP", "5" }, { "GONE", "5" }, { "DUP", "5" } };
}

void tst_backfillrun::requests()
{
    QFETCH(Requests, requests);
    QFETCH(Requests, expected);
    // Comparing the lists checks order and length too, so row order and the doubled DUP are part
    // of what callers may rely on.
    QCOMPARE(requests, expected);
}

void tst_backfillrun::urlsCarryTheService()
{
    const Run::Service service { "https", "bf.example/b", "UID", "K+Y" };
    // Symbol and key must be percent-encoded: a bare & in M&M would end the send parameter early,
    // and a bare + in the key may be read as a blank. Whole strings are compared, so the order of
    // the parameters counts as well.
    QCOMPARE(Run::urls(service, { { "M&M", "10" }, { "ACC", "5" } }),
        QStringList({ "https://bf.example/b?uid=UID&hash=K%2BY&d=10&send=M%26M",
            "https://bf.example/b?uid=UID&hash=K%2BY&d=5&send=ACC" }));
}

// A trace has one entry for each letter of its steps. A URL has three attempts: the first two
// failures give "again", the third "given up".
void tst_backfillrun::runs_data()
{
    QTest::addColumn<QStringList>("queued");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("trace");
    QTest::addColumn<int>("failed");

    QTest::newRow("empty queue ends at once") << QStringList {} << "n" << QStringList { "- idle" } << 0;
    QTest::newRow("one URL after the other")
        << QStringList { "a", "b" } << "nsnsn"
        << QStringList { "a intraday", "ok intraday", "b intraday", "ok intraday", "- idle" } << 0;
    QTest::newRow("a URL is given up after its attempts, the run goes on")
        << QStringList { "a", "b" } << "nfffnsn"
        << QStringList { "a intraday", "again intraday", "again intraday", "given up intraday", "b intraday",
               "ok intraday", "- idle" }
        << 1;
    // a uses up two failures before it succeeds; b still gets its full three, so the count of
    // attempts starts afresh with a URL handed out.
    QTest::newRow("each URL has attempts of its own")
        << QStringList { "a", "b" } << "nffsnfffn"
        << QStringList { "a intraday", "again intraday", "again intraday", "ok intraday", "b intraday",
               "again intraday", "again intraday", "given up intraday", "- idle" }
        << 1;
    // b is thrown away by the stop, but a is still on its way, so the run stays in Stopping until
    // next() is called and turns it idle.
    QTest::newRow("stop empties the queue; the next next() leaves it idle")
        << QStringList { "a", "b" } << "nxnn" << QStringList { "a intraday", "stop stopping", "- idle", "- idle" } << 0;
    QTest::newRow("stopping an idle run changes nothing") << QStringList {} << "x" << QStringList { "stop idle" } << 0;
    // Failures four and five and the late success arrive after the URL was given up: they neither
    // raise the count of 1 nor take it back.
    QTest::newRow("settling twice counts once")
        << QStringList { "a" } << "nfffffsn"
        << QStringList { "a intraday", "again intraday", "again intraday", "given up intraday", "given up intraday",
               "given up intraday", "ok intraday", "- idle" }
        << 1;
}

void tst_backfillrun::runs()
{
    QFETCH(QStringList, queued);
    QFETCH(QString, steps);
    QFETCH(QStringList, trace);
    QFETCH(int, failed);
    // Declared before the run, which goes on working on this very list, so that the list is
    // destroyed after it.
    QStringList queue;
    Run run(queue);
    run.start(Run::Kind::Intraday, queued);
    QCOMPARE(queue, queued); // the queue is the caller's
    QCOMPARE(drive(run, steps), trace);
    QCOMPARE(run.failedCount(), failed);
    // Whether a row ran to its end or was stopped, nothing may be left for a later run to pick up.
    QVERIFY(queue.isEmpty());
    QVERIFY(!run.isAwaiting());
}

void tst_backfillrun::endText_data()
{
    QTest::addColumn<int>("givenUp");
    // The column is qint64, so the rows must write qint64(0); a plain 0 is an int, and QtTest
    // rejects a value of another type than its column.
    QTest::addColumn<qint64>("dropped");
    QTest::addColumn<QString>("text");
    QTest::newRow("all fetched") << 0 << qint64(0) << "Backfill Done";
    QTest::newRow("two failed") << 2 << qint64(0) << "Backfill Done, 2 failed";
    QTest::newRow("one line dropped") << 0 << qint64(1) << "Backfill Done, 1 line of another symbol dropped";
    QTest::newRow("both") << 1 << qint64(7) << "Backfill Done, 1 failed, 7 lines of other symbols dropped";
}

void tst_backfillrun::endText()
{
    QFETCH(int, givenUp);
    QFETCH(qint64, dropped);
    QFETCH(QString, text);
    QStringList queue;
    Run run(queue);
    run.start(Run::Kind::Intraday, { "fetched" });
    // The URLs that are to fail go straight onto the caller's list, behind the fetched one; the
    // run finds them there without another start().
    for (int i = 0; i < givenUp; ++i)
        queue << QStringLiteral("failing");
    QCOMPARE(run.next(), QStringLiteral("fetched"));
    run.succeeded({ {}, 0, dropped });
    // The inner loop spends the attempts of one URL, since failed() returns false once it is given
    // up. The outer one goes on until next() hands out nothing, which also ends the run. With
    // givenUp 2 that makes six calls of failed() and a count of 2.
    while (!run.next().isEmpty()) {
        while (run.failed()) { }
    }
    // Read after the run has ended: the tally has to outlive it for the closing text.
    QCOMPARE(run.endText(), text);
    QVERIFY(!run.wasStopped());

    // The next run starts its own tally.
    run.start(Run::Kind::Intraday, { "again" });
    run.next();
    run.succeeded();
    QVERIFY(run.next().isEmpty());
    QCOMPARE(run.endText(), QStringLiteral("Backfill Done"));
}

// What the imports handed over: each symbol once however often it came, every bar, and a stopped run keeps its
// tally until the next run begins.
void tst_backfillrun::importTally()
{
    QStringList queue { "a", "b", "c", "d" };
    Run run(queue);
    // No start() is needed: next() on an idle run with URLs waiting begins an intraday run itself.
    run.next();
    run.succeeded({ { "ACC" }, 375, 0 });
    run.next();
    run.succeeded({ { "ACC", "M&M" }, 40, 2 });
    run.next();
    run.succeeded({ {}, 0, 1 }); // no trades in the period
    run.stop();
    QVERIFY(run.next().isEmpty());
    // ACC came twice and counts once, which leaves ACC and M&M. The bars add up to 375 + 40 + 0 =
    // 415, the dropped lines to 0 + 2 + 1 = 3.
    QCOMPARE(run.symbolsImported(), 2);
    QCOMPARE(run.barsImported(), qint64(415));
    QCOMPARE(run.droppedLines(), qint64(3));
    QCOMPARE(Run::importedText(run.symbolsImported(), run.barsImported()),
        QStringLiteral("2 symbols and 415 bars imported"));

    queue << "e";
    // The tally is cleared by the next() that begins a run, not by the one that ended the last.
    run.next();
    QCOMPARE(run.symbolsImported(), 0);
    QCOMPARE(run.barsImported(), qint64(0));
}

void tst_backfillrun::archivesLeaveTheIntradayQueue()
{
    QStringList queue { "left over" };
    Run run(queue);
    run.start(Run::Kind::EndOfDay, { "archive.zip" });
    // An archive's run hands out its own URLs and passes over what waits in the caller's list.
    QCOMPARE(run.next(), QStringLiteral("archive.zip"));
    QCOMPARE(run.state(), State::EndOfDay);
    QVERIFY(run.isAwaiting());
    // A start while the archive is on its way adds to the intraday queue, and the run stays an archive's.
    run.start(Run::Kind::Intraday, { "later" });
    QCOMPARE(run.state(), State::EndOfDay);
    run.stop();
    QVERIFY(run.next().isEmpty());
    QVERIFY(run.wasStopped());
    // Stopping an archive's run leaves the intraday URLs alone, whereas stopping an intraday run
    // empties the list.
    QCOMPARE(queue, QStringList({ "left over", "later" }));
    // The next run of its own is an intraday one.
    QCOMPARE(run.next(), QStringLiteral("left over"));
    QCOMPARE(run.state(), State::Intraday);
}

void tst_backfillrun::placeInTheRun()
{
    QStringList queue { "a", "b", "c" };
    Run run(queue);
    const auto place = [&run] { return QStringLiteral("%1 of %2").arg(run.number()).arg(run.total()); };
    QCOMPARE(run.next(), QStringLiteral("a"));
    // The total is the URLs handed out so far plus those waiting, here 1 + 2.
    QCOMPARE(place(), QStringLiteral("1 of 3"));
    run.succeeded();
    QCOMPARE(run.next(), QStringLiteral("b"));
    QCOMPARE(place(), QStringLiteral("2 of 3"));
    // Attempts again do not move it; URLs put on the queue during the run make it longer.
    QVERIFY(run.failed());
    run.start(Run::Kind::Intraday, { "d", "e" });
    // b is the second, and c, d and e wait: 2 + 3 = 5.
    QCOMPARE(place(), QStringLiteral("2 of 5"));
    // One attempt of b was spent above, so this loop uses up what is left of its three.
    while (run.failed()) { }
    QCOMPARE(run.next(), QStringLiteral("c"));
    QCOMPARE(place(), QStringLiteral("3 of 5"));
    run.stop();
    QVERIFY(run.next().isEmpty());

    // The next run counts from 1; an archive's run counts its archives, not the intraday URLs waiting.
    queue = QStringList { "left", "over" };
    run.start(Run::Kind::EndOfDay, { "CASH-1.zip" });
    QCOMPARE(run.next(), QStringLiteral("CASH-1.zip"));
    QCOMPARE(place(), QStringLiteral("1 of 1"));
    run.succeeded();
    // The end of the archive's run is reported by an empty URL although two intraday ones wait;
    // the call after it begins their run.
    QVERIFY(run.next().isEmpty());
    QCOMPARE(run.next(), QStringLiteral("left"));
    QCOMPARE(place(), QStringLiteral("1 of 2"));
}

void tst_backfillrun::deadServerIsNotAskedAtTheTick()
{
    QStringList queue { "a", "b", "c", "d", "e" };
    Run run(queue);
    QList<int> delays;
    while (!run.next().isEmpty()) {
        // The arguments are the tick and the upper limit, both in milliseconds. It is asked after
        // next() and before the first failure, so it is the wait before a URL's first attempt.
        delays << run.firstRequestDelayMs(50, 10000);
        while (run.failed()) { }
    }
    // Each URL given up in a row waits as long as its attempts' back-off grew, up to the limit.
    QCOMPARE(delays, QList<int>({ 50, 400, 3200, 10000, 10000 }));
    QCOMPARE(run.endText(), QStringLiteral("Backfill Done, 5 failed"));

    queue = QStringList { "a", "b" };
    run.next();
    while (run.failed()) { }
    run.next();
    run.succeeded();
    // b has settled but next() has not yet ended the run, so c joins the same run and the 50 below
    // is not owed to a new one.
    run.start(Run::Kind::Intraday, { "c" });
    run.next();
    QCOMPARE(run.firstRequestDelayMs(50, 10000), 50); // a success ends the row
}

// After a fetched URL the tick counts from its answer; the first URL of a run, and one after a URL given up,
// wait as before.
void tst_backfillrun::tickCountsFromTheAnswer()
{
    QStringList queue { "a", "b", "c", "d" };
    Run run(queue);
    run.next();
    QCOMPARE(run.firstRequestDelayMs(50, 10000, 5), 50); // the answer before belongs to no URL of this run
    run.succeeded();
    run.next();
    // The third argument is the time since the last answer, which is taken off the tick: 50 - 12 =
    // 38. Asking changes nothing in the run, so the same URL can be asked about several times
    // here.
    QCOMPARE(run.firstRequestDelayMs(50, 10000, 12), 38);
    QCOMPARE(run.firstRequestDelayMs(50, 10000, 0), 50);
    QCOMPARE(run.firstRequestDelayMs(50, 10000, 70), 0); // a long import: the request leaves at once
    // A negative time takes nothing off, so the full tick is waited.
    QCOMPARE(run.firstRequestDelayMs(50, 10000, -1), 50);
    while (run.failed()) { }
    run.next();
    QCOMPARE(run.firstRequestDelayMs(50, 10000, 12), 400); // given up: the back-off, whenever the last answer was
    run.succeeded();
    run.next();
    QCOMPARE(run.firstRequestDelayMs(50, 10000, 12), 38);
    run.succeeded();
    // This empty next() ends the run; without it e would belong to the old run, and its wait would
    // be 38.
    QVERIFY(run.next().isEmpty());
    queue << "e";
    run.next();
    QCOMPARE(run.firstRequestDelayMs(50, 10000, 12), 50); // a new run
}

// A true result means the answer can be taken as a proper one: it has a bar of the symbol asked
// for, or it is blank. Text without such a bar counts as no answer to the request.
void tst_backfillrun::answerHoldsBars_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("holds");

    const QByteArray bar = "RELIANCE,20261217,09:15:00,2450.10,2452.00,2449.50,2451.75,18250,0\n";
    QTest::newRow("bars") << bar + bar << true;
    // Seven fields are enough, up to the close; the volume and the field after it may be missing.
    // The row with too few fields stops at six.
    QTest::newRow("a bar without its LF, CRLF and blanks")
        << QByteArray(" RELIANCE ,20261217,09:15,1,2,0.5,1.5\r") << true;
    QTest::newRow("a bar among another symbol's and garbage")
        << "TCS,20261217,09:15:00,1,2,0.5,1.5,10,0\ngarbage\n" + bar << true;
    QTest::newRow("empty: no trades in the period") << QByteArray() << true;
    QTest::newRow("only blank lines") << QByteArray("\r\n \n\n") << true;
    QTest::newRow("a portal's login page") << QByteArray(
        "<!DOCTYPE html>\n<html><head><title>Hotel Wi-Fi</title></head>\n<body>Please log in</body>"
        "</html>\n") << false;
    QTest::newRow("an error page served as 200") << QByteArray("Service Unavailable\n") << false;
    QTest::newRow("only Failed lines") << QByteArray("Failed,RELIANCE\nFailed,RELIANCE\n") << false;
    QTest::newRow("another symbol's bars only") << QByteArray("TCS,20261217,09:15:00,1,2,0.5,1.5,10,0\n") << false;
    // The symbol stands in the second field here; a bar has it in the first.
    QTest::newRow("live quote lines") << QByteArray("NSE,RELIANCE,20261217,11:45:03,2451.75,75\n") << false;
    QTest::newRow("a date that is no date") << QByteArray("RELIANCE,2026-12-17,09:15:00,1,2,0.5,1.5,10,0\n") << false;
    QTest::newRow("a date of eight characters, not all digits")
        << QByteArray("RELIANCE,26-12-17,09:15:00,1,2,0.5,1.5,10,0\n") << false;
    QTest::newRow("a date of eight characters with a letter")
        << QByteArray("RELIANCE,2026121X,09:15:00,1,2,0.5,1.5,10,0\n") << false;
    QTest::newRow("a time that is no time") << QByteArray("RELIANCE,20261217,morning,1,2,0.5,1.5,10,0\n") << false;
    QTest::newRow("too few fields") << QByteArray("RELIANCE,20261217,09:15:00,1,2,0.5\n") << false;
}

void tst_backfillrun::answerHoldsBars()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, holds);
    QCOMPARE(Run::holdsBars(answer, QStringLiteral("RELIANCE")), holds);
}

void tst_backfillrun::daysOfARequest()
{
    const Run::Service service { "http", "bf.example/b", "UID", "KEY" };
    const QStringList urls = Run::urls(service, { { "M&M", "30" }, { "ACC", "5" } });
    // The days are read back from the d parameter that urls() wrote, so the two must change
    // together. The encoded & in M&M does not disturb the reading.
    QCOMPARE(Run::daysOf(urls.at(0)), 30);
    QCOMPARE(Run::daysOf(urls.at(1)), 5);
    // An archive's URL has no such parameter, which gives 0 and not an error.
    QCOMPARE(Run::daysOf(QStringLiteral("http://example/CASH-1.zip")), 0);
}

QTEST_GUILESS_MAIN(tst_backfillrun)
#include "tst_backfillrun.moc"
