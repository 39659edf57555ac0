// The live feed's gap watch: the tick and the answers that drive the gap rules.
#include "feed/linkwatch.h"

#include "platform/platform.h"

#include <algorithm>

namespace {
// Drives the gap rules from a 500 ms timer and from the live answers, and signals when a gap
// begins or ends. An answer goes to the link's rules first and to the symbols' silence second. The
// gap signals come last, so their receivers find both already up to date.
constexpr int tickMs = 500;
} // namespace

LinkWatch::LinkWatch(int gapSeconds, QObject* parent)
    : QObject(parent)
    , awakeClock(&Platform::awakeMilliseconds)
    , bootClock(&Platform::bootMilliseconds)
    , wallClock(&QDateTime::currentDateTime)
    , m_gaps(gapSeconds)
    , m_silence(gapSeconds)
{
    m_timer.setInterval(tickMs);
    connect(&m_timer, &QTimer::timeout, this, &LinkWatch::tick);
}

bool LinkWatch::holdsQuotes(const std::vector<QuoteLines::Entry>& tableEntries)
{
    return std::any_of(
        tableEntries.cbegin(), tableEntries.cend(), [](const QuoteLines::Entry& entry) { return entry.found; });
}

void LinkWatch::start()
{
    // This first tick sets the starting clocks, so silence is measured from here and not from the
    // first timeout.
    m_gaps.tick(awakeClock(), bootClock(), wallClock());
    m_timer.start();
}

void LinkWatch::tick()
{
    const qint64 now = awakeClock();
    if (m_gaps.tick(now, bootClock(), wallClock()))
        emit gapBegan(m_gaps.gapBegan());
    emit ticked(now);
}

void LinkWatch::answered() { answered(std::vector<QuoteLines::Entry>()); }

SymbolSilence::Changes LinkWatch::answered(const std::vector<QuoteLines::Entry>& tableEntries)
{
    // Read before m_gaps.answered() clears it: it tells a gap that was already open from one that
    // this answer itself found.
    const bool wasInGap = m_gaps.inGap();
    const QDateTime wall = wallClock();
    const qint64 awake = awakeClock();
    const std::optional<LinkGaps::Gap> gap = m_gaps.answered(awake, bootClock(), wall);
    m_lastAnswer = wall;
    if (gap)
        m_silence.linkBack(awake);
    const SymbolSilence::Changes changes = m_silence.answered(tableEntries, awake, wall);
    if (gap) {
        // A sleep found by this answer begins and ends its gap at once.
        if (!wasInGap)
            emit gapBegan(gap->began);
        emit gapEnded(gap->began, gap->ended);
    }
    return changes;
}

void LinkWatch::answeredWithoutQuotes() { m_gaps.answeredWithoutQuotes(); }
