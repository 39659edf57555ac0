// What the status line tells of the link in each state of the probe and the live feed, and which state counts.
#include "feed/feedstatus.h"

#include <QtTest>

namespace {

// A fixed day handed to shown(), so the texts do not depend on the day the test runs.
const QDate today(2026, 12, 18);
const QDateTime goodAnswer(today, QTime(11, 2, 14));

// One state, as the window hands it in: a missing value (or 0) leaves that part as a fresh status has it.
struct State {
    // Three values in one int, because "not yet reported" must be told apart from "does not
    // reach".
    int probe = -1; // -1 not yet reported, 0 does not reach, 1 reaches
    int lastAnswer = -1; // -1 none yet, 0 held no quotes, 1 held quotes
    QDateTime gapSince;
    int fillPosition = 0;
    int fillTotal = 0;
    int missing = 0;
};

// Lets a row name just the leading parts it needs. The values go into State by position, so the
// parameters must keep the order of its members.
State stateOf(int probe = -1, int lastAnswer = -1, const QDateTime& gapSince = {}, int fillPosition = 0,
    int fillTotal = 0, int missing = 0)
{
    return State { probe, lastAnswer, gapSince, fillPosition, fillTotal, missing };
}

} // namespace

// Has to stand outside the unnamed namespace, since the macro specialises a Qt template in the
// global one.
Q_DECLARE_METATYPE(State)
Q_DECLARE_METATYPE(FeedStatus::Tone)

class tst_feedstatus : public QObject {
    Q_OBJECT
private slots:
    void texts_data();
    void texts();
    void probeTextsAreTheStatusLinesOwn();
};

// The rows fix which state wins when several hold: an open gap goes before symbols' holes, these
// before a running fill, and a fill before what the probe says.
void tst_feedstatus::texts_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<FeedStatus::Tone>("tone");
    using Tone = FeedStatus::Tone;
    const QDateTime yesterday(today.addDays(-1), QTime(15, 29, 58));

    QTest::newRow("nothing known yet") << stateOf() << "Checking the link" << Tone::Waiting;
    QTest::newRow("probe reaches, no answer yet") << stateOf(1) << "Waiting for quotes" << Tone::Waiting;
    QTest::newRow("probe reaches, quotes come") << stateOf(1, 1) << "Connected" << Tone::Good;
    QTest::newRow("probe does not reach, quotes come") << stateOf(0, 1) << "Disconnected" << Tone::Down;
    // Quotes alone do not make the link "Connected"; the probe must have reported too.
    QTest::newRow("quotes come, probe not reported") << stateOf(-1, 1) << "Checking the link" << Tone::Waiting;
    QTest::newRow("gap open, probe reaches")
        << stateOf(1, 1, goodAnswer) << "No quotes since 11:02:14" << Tone::Warning;
    QTest::newRow("gap open, probe does not reach")
        << stateOf(0, 1, goodAnswer) << "No quotes since 11:02:14" << Tone::Warning;
    // For another day than today the date is added and the seconds are dropped, not rounded:
    // 15:29:58 shows as 15:29.
    QTest::newRow("gap open since yesterday")
        << stateOf(1, 1, yesterday) << "No quotes since 17 Dec 15:29" << Tone::Warning;
    // No gap is handed in here; the time shown is that of the last good answer, passed along with
    // setAnswer().
    QTest::newRow("answers without quotes before the gap")
        << stateOf(1, 0) << "No quotes since 11:02:14" << Tone::Warning;
    QTest::newRow("fill runs") << stateOf(1, 1, QDateTime(), 12, 25) << "Filling gap: 12 of 25" << Tone::Busy;
    QTest::newRow("fill runs, probe does not reach")
        << stateOf(0, 1, QDateTime(), 1, 3) << "Filling gap: 1 of 3" << Tone::Busy;
    QTest::newRow("symbols' holes") << stateOf(1, 1, QDateTime(), 0, 0, 3) << "Quotes missing for 3 symbols"
                                    << Tone::Warning;
    QTest::newRow("one symbol's hole") << stateOf(1, 1, QDateTime(), 0, 0, 1) << "Quotes missing for 1 symbol"
                                       << Tone::Warning;
    QTest::newRow("symbols' holes during a fill")
        << stateOf(1, 1, QDateTime(), 2, 5, 2) << "Quotes missing for 2 symbols" << Tone::Warning;
    QTest::newRow("gap beside symbols' holes")
        << stateOf(1, 1, goodAnswer, 0, 0, 2) << "No quotes since 11:02:14" << Tone::Warning;
}

void tst_feedstatus::texts()
{
    QFETCH(State, state);
    QFETCH(QString, text);
    QFETCH(FeedStatus::Tone, tone);

    FeedStatus status;
    // Called just for what has been reported, so the first row sees a status as it was
    // constructed.
    if (state.probe >= 0)
        status.setProbe(state.probe == 1);
    // An answer without quotes comes after one that held some, at 11:02:14.
    if (state.lastAnswer >= 0)
        status.setAnswer(state.lastAnswer == 1, goodAnswer);
    // These three are called in every row: an invalid time and zeros must read the same as no gap,
    // no fill and no holes.
    status.setGap(state.gapSince);
    status.setFill(state.fillPosition, state.fillTotal);
    status.setMissing(state.missing);

    const FeedStatus::Shown shown = status.shown(today);
    QCOMPARE(shown.text, text);
    QCOMPARE(shown.tone, tone);
    // The colour is taken from FeedStatus itself, so this checks the markup around it; the colour
    // values are fixed in the next test.
    QCOMPARE(FeedStatus::richText(shown),
        QStringLiteral("<span style=\"color:%1;\"><b>%2</b></span>").arg(FeedStatus::colour(tone), text));
}

void tst_feedstatus::probeTextsAreTheStatusLinesOwn()
{
    FeedStatus status;
    // Without an answer that held quotes, a probe that reaches would show "Waiting for quotes" and
    // not "Connected".
    status.setAnswer(true, goodAnswer);
    status.setProbe(true);
    QCOMPARE(FeedStatus::richText(status.shown(today)),
        QStringLiteral("<span style=\"color:#005605;\"><b>Connected</b></span>"));
    // The answer given above stays in place, so the probe alone turns the text.
    status.setProbe(false);
    QCOMPARE(FeedStatus::richText(status.shown(today)),
        QStringLiteral("<span style=\"color:#ff0000;\"><b>Disconnected</b></span>"));
}

QTEST_GUILESS_MAIN(tst_feedstatus)
#include "tst_feedstatus.moc"
