// Gap rules of the live feed: silence and sleep, and the day count that covers a gap.
#include "feed/linkgaps.h"

#include <QtGlobal>

// Decides from clock readings when the live feed has a gap, and gives the texts and day counts for
// it. tick() opens a gap after a sleep or too long a silence; answered() runs the same check, then
// records the answer and closes the gap. Both work on the last answer and the last tick, so
// readings must come from the same clocks, in the order taken. While a gap is open, no other
// begins.
LinkGaps::LinkGaps(int gapSeconds)
    : m_gapMs(qint64(qMax(1, gapSeconds)) * 1000)
{ }

void LinkGaps::begin(const QDateTime& at, Cause cause)
{
    m_inGap = true;
    m_gapBegan = at;
    m_cause = cause;
}

void LinkGaps::resume(const QDateTime& began, Cause cause) { begin(began, cause); }

bool LinkGaps::tick(qint64 awakeMs, qint64 bootMs, const QDateTime& wall)
{
    if (!m_started) {
        m_started = true;
        m_lastAnswerMs = awakeMs;
        m_lastAnswerWall = wall;
        m_lastTickAwakeMs = awakeMs;
        m_lastTickBootMs = bootMs;
        m_lastTickWall = wall;
        return false;
    }
    // The time between the two ticks that the awake clock did not see is time the machine was asleep.
    const qint64 asleepMs = (bootMs - m_lastTickBootMs) - (awakeMs - m_lastTickAwakeMs);
    const QDateTime before = m_lastTickWall;
    m_lastTickAwakeMs = awakeMs;
    m_lastTickBootMs = bootMs;
    m_lastTickWall = wall;
    if (m_inGap)
        return false;
    if (asleepMs > m_gapMs) {
        // With a limit of 60 s, a boot clock 600,000 ms on and an awake clock 500 ms on give
        // 599,500 ms asleep: a gap. It begins at the last answer, or at the tick before the sleep
        // if the wall clock was set back past that answer.
        begin(m_lastAnswerWall.isValid() && m_lastAnswerWall < before ? m_lastAnswerWall : before, Cause::Sleep);
        return true;
    }
    if (awakeMs - m_lastAnswerMs >= m_gapMs) {
        begin(m_lastAnswerWall, m_answersWithoutQuotes ? Cause::AnswersWithoutQuotes : Cause::NoAnswer);
        return true;
    }
    return false;
}

std::optional<LinkGaps::Gap> LinkGaps::answered(qint64 awakeMs, qint64 bootMs, const QDateTime& wall)
{
    // An answer is also a tick: a sleep found here belongs to the gap this answer ends.
    tick(awakeMs, bootMs, wall);
    // Set only after tick(), which measures the silence up to this answer; set earlier, it would
    // hide a silence no tick had found yet.
    m_lastAnswerMs = awakeMs;
    m_lastAnswerWall = wall;
    m_answersWithoutQuotes = false;
    if (!m_inGap)
        return std::nullopt;
    m_inGap = false;
    return Gap { m_gapBegan, wall };
}

int LinkGaps::daysToCover(const QDateTime& began, const QDate& today)
{
    // Calendar dates count, not hours: Monday to Wednesday is 2, so 3 days are asked. A beginning
    // after today gives 1.
    const qint64 days = began.date().daysTo(today);
    return int(qBound<qint64>(1, days + 1, 5));
}

QString LinkGaps::durationText(qint64 seconds)
{
    seconds = qMax<qint64>(0, seconds);
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'));
}

QString LinkGaps::causeText(Cause cause)
{
    switch (cause) {
    case Cause::AnswersWithoutQuotes:
        return QStringLiteral("answers without quotes");
    case Cause::Sleep:
        return QStringLiteral("a sleep seen by the clocks");
    case Cause::NoAnswer:
        break;
    }
    return QStringLiteral("no answer");
}

QString LinkGaps::causeKey(Cause cause)
{
    switch (cause) {
    case Cause::AnswersWithoutQuotes:
        return QStringLiteral("answersWithoutQuotes");
    case Cause::Sleep:
        return QStringLiteral("sleep");
    case Cause::NoAnswer:
        break;
    }
    return QStringLiteral("noAnswer");
}

bool LinkGaps::causeOfKey(const QString& key, Cause& cause)
{
    // A cause left out of this list could be written by causeKey() but not read back, and
    // HoleFile::decode() would refuse the file.
    for (const Cause c : { Cause::NoAnswer, Cause::AnswersWithoutQuotes, Cause::Sleep }) {
        if (key == causeKey(c)) {
            cause = c;
            return true;
        }
    }
    return false;
}
