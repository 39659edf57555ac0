// Gap rules of the live feed: silence and clock jumps, and the day count that covers a gap.
#include "feed/linkgaps.h"

#include <QtGlobal>

LinkGaps::LinkGaps(int gapSeconds)
    : m_gapMs(qint64(qMax(1, gapSeconds)) * 1000)
{ }

void LinkGaps::begin(const QDateTime& at)
{
    m_inGap = true;
    m_gapBegan = at;
}

bool LinkGaps::tick(qint64 monotonicMs, const QDateTime& wall)
{
    if (!m_started) {
        m_started = true;
        m_lastAnswerMs = monotonicMs;
        m_lastAnswerWall = wall;
        m_lastTickMs = monotonicMs;
        m_lastTickWall = wall;
        return false;
    }
    // While the machine sleeps the monotonic clock stands still and the wall clock does not: the time between
    // the two ticks that the monotonic clock did not see is time the feed was away.
    const qint64 unseenMs = m_lastTickWall.msecsTo(wall) - (monotonicMs - m_lastTickMs);
    const QDateTime before = m_lastTickWall;
    m_lastTickMs = monotonicMs;
    m_lastTickWall = wall;
    if (m_inGap)
        return false;
    if (unseenMs > m_gapMs) {
        begin(m_lastAnswerWall.isValid() && m_lastAnswerWall < before ? m_lastAnswerWall : before);
        return true;
    }
    if (monotonicMs - m_lastAnswerMs >= m_gapMs) {
        begin(m_lastAnswerWall);
        return true;
    }
    return false;
}

std::optional<LinkGaps::Gap> LinkGaps::answered(qint64 monotonicMs, const QDateTime& wall)
{
    // An answer is also a tick: a jump found here belongs to the gap this answer ends.
    tick(monotonicMs, wall);
    m_lastAnswerMs = monotonicMs;
    m_lastAnswerWall = wall;
    if (!m_inGap)
        return std::nullopt;
    m_inGap = false;
    return Gap { m_gapBegan, wall };
}

int LinkGaps::daysToCover(const QDateTime& began, const QDate& today)
{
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
