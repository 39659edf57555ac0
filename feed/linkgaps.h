#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

// Finds the holes that the live feed leaves in the charts' history: a stretch of at least gapSeconds without a
// successful live answer (network down, the quote server failing or refusing, or answering without a quote), or
// a sleep of the machine: the boot clock (which counts the time asleep) running ahead of the awake clock (which
// does not) between two ticks. The wall clock only names the moments: a step of it, with both clocks going on
// together, is a clock change and no gap. A gap ends with the first successful answer after it. The clocks are
// handed in, so the rules run without waiting for real time.
class LinkGaps {
public:
    enum class Cause { NoAnswer, AnswersWithoutQuotes, Sleep };

    struct Gap {
        QDateTime began; // the last moment the feed is known to have been whole
        QDateTime ended; // the first successful answer after it
    };

    explicit LinkGaps(int gapSeconds);

    // The feed's clock ticks (at least every second or so). True when a gap begins at this tick.
    bool tick(qint64 awakeMs, qint64 bootMs, const QDateTime& wall);
    // A successful live answer; the gap it ends, if one was open.
    std::optional<Gap> answered(qint64 awakeMs, qint64 bootMs, const QDateTime& wall);
    // An answer came, but held no quote: no answer for the gap rules, only the cause of a gap they find.
    void answeredWithoutQuotes() { m_answersWithoutQuotes = true; }
    // A gap that began then, for that cause, is still open: a gap the last run of the program did not see end.
    // No new gap begins until an answer ends it.
    void resume(const QDateTime& began, Cause cause);

    bool inGap() const { return m_inGap; }
    QDateTime gapBegan() const { return m_gapBegan; }
    Cause cause() const { return m_cause; }
    QDateTime lastAnswer() const { return m_lastAnswerWall; }

    // Days of intraday history that cover a gap that began then, asked for today: 1 within today, one more for
    // each day since, at most 5.
    static int daysToCover(const QDateTime& began, const QDate& today);
    // "2 min 14 s", "45 s", "3 h 05 min".
    static QString durationText(qint64 seconds);
    // "no answer", "answers without quotes", "a sleep seen by the clocks".
    static QString causeText(Cause cause);
    // The cause as the hole file keeps it: "noAnswer", "answersWithoutQuotes", "sleep"; false for another text.
    static QString causeKey(Cause cause);
    static bool causeOfKey(const QString& key, Cause& cause);

private:
    void begin(const QDateTime& at, Cause cause);

    qint64 m_gapMs;
    bool m_started = false; // a first tick or answer has set the clocks
    qint64 m_lastAnswerMs = 0; // awake; the start counts as an answer, so a feed that never answers opens a gap
    QDateTime m_lastAnswerWall;
    qint64 m_lastTickAwakeMs = 0;
    qint64 m_lastTickBootMs = 0;
    QDateTime m_lastTickWall;
    bool m_answersWithoutQuotes = false; // since the last successful answer
    bool m_inGap = false;
    QDateTime m_gapBegan;
    Cause m_cause = Cause::NoAnswer;
};
