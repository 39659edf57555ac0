// The live feed's gap watch: the tick and the answers that drive the gap rules.
#include "feed/linkwatch.h"

#include "platform/platform.h"

namespace {
constexpr int tickMs = 500;
} // namespace

LinkWatch::LinkWatch(int gapSeconds, QObject* parent)
    : QObject(parent)
    , awakeClock(&Platform::awakeMilliseconds)
    , wallClock(&QDateTime::currentDateTime)
    , m_gaps(gapSeconds)
{
    m_timer.setInterval(tickMs);
    connect(&m_timer, &QTimer::timeout, this, &LinkWatch::tick);
}

void LinkWatch::start()
{
    m_gaps.tick(awakeClock(), wallClock());
    m_timer.start();
}

void LinkWatch::tick()
{
    const qint64 now = awakeClock();
    if (m_gaps.tick(now, wallClock()))
        emit gapBegan(m_gaps.gapBegan());
    emit ticked(now);
}

void LinkWatch::answered()
{
    const bool wasInGap = m_gaps.inGap();
    const QDateTime wall = wallClock();
    const std::optional<LinkGaps::Gap> gap = m_gaps.answered(awakeClock(), wall);
    m_lastAnswer = wall;
    if (!gap)
        return;
    // A sleep found by this answer begins and ends its gap at once.
    if (!wasInGap)
        emit gapBegan(gap->began);
    emit gapEnded(gap->began, gap->ended);
}
