// The backfill run's queue building, state and tally.
#include "feed/backfillrun.h"

#include "net/backfillurl.h"

#include <QSet>

namespace {
const QString startupDays = QStringLiteral("5");
} // namespace

QList<BackfillRun::Request> BackfillRun::groupRequests(
    const QList<Row>& rows, const QStringList& exchanges, const QStringList& watched, const QString& days)
{
    // A set: the watch list may hold thousands of names, and every row asks it.
    const QSet<QString> names(watched.cbegin(), watched.cend());
    QList<Request> requests;
    for (const Row& row : rows) {
        if (exchanges.contains(row.exchange) && names.contains(row.symbol))
            requests.append({ row.symbol, days });
    }
    return requests;
}

QList<BackfillRun::Request> BackfillRun::rowRequests(
    const Row& row, const QStringList& exchanges, const QStringList& watched, const QString& days)
{
    if (!exchanges.contains(row.exchange) || !watched.contains(row.symbol))
        return {};
    return { { row.symbol, days } };
}

QList<BackfillRun::Request> BackfillRun::startupRequests(const QList<Row>& rows, const QStringList& exchanges)
{
    QList<Request> requests;
    for (const Row& row : rows) {
        if (exchanges.contains(row.exchange))
            requests.append({ row.symbol, startupDays });
    }
    return requests;
}

QStringList BackfillRun::urls(const Service& service, const QList<Request>& requests)
{
    QStringList list;
    list.reserve(requests.size());
    for (const Request& r : requests)
        list << BackfillUrl::intraday(service.scheme, service.path, service.userId, service.key, r.days, r.symbol);
    return list;
}

BackfillRun::BackfillRun(QStringList& queue)
    : m_queue(queue)
{ }

void BackfillRun::start(Kind kind, const QStringList& urls)
{
    if (m_state == State::Idle)
        m_nextKind = kind;
    queueOf(kind) << urls;
}

QString BackfillRun::next()
{
    m_awaiting = false;
    m_current.clear();
    if (m_state == State::Stopping) {
        m_state = State::Idle;
        m_stopped = true;
        return QString();
    }
    if (m_state == State::Idle) {
        m_state = m_nextKind == Kind::EndOfDay ? State::EndOfDay : State::Intraday;
        m_stopped = false;
        m_failed = 0;
        m_dropped = 0;
        m_givenUpInARow = 0;
        m_afterAnswer = false;
    }
    QStringList& queue = queueOf(kindOf(m_state));
    if (queue.isEmpty()) {
        m_state = State::Idle;
        m_nextKind = Kind::Intraday;
        return QString();
    }
    m_current = queue.takeFirst();
    m_attempts = 0;
    m_awaiting = true;
    return m_current;
}

void BackfillRun::succeeded(qint64 droppedLines)
{
    if (!m_awaiting)
        return;
    m_awaiting = false;
    m_givenUpInARow = 0;
    m_afterAnswer = true;
    m_dropped += droppedLines;
}

bool BackfillRun::failed()
{
    if (!m_awaiting)
        return false;
    if (++m_attempts < attemptsPerUrl)
        return true;
    m_awaiting = false;
    ++m_failed;
    ++m_givenUpInARow;
    m_afterAnswer = false;
    return false;
}

void BackfillRun::stop()
{
    if (m_state == State::Idle)
        return;
    queueOf(kindOf(m_state)).clear();
    m_state = State::Stopping;
    m_awaiting = false;
    m_nextKind = Kind::Intraday;
}

QString BackfillRun::endText() const
{
    QString text = QStringLiteral("Backfill Done");
    if (m_failed > 0)
        text += QStringLiteral(", %1 failed").arg(m_failed);
    if (m_dropped == 1)
        text += QStringLiteral(", 1 line of another symbol dropped");
    else if (m_dropped > 1)
        text += QStringLiteral(", %1 lines of other symbols dropped").arg(m_dropped);
    return text;
}

int BackfillRun::firstRequestDelayMs(int tickMs, int limitMs, qint64 sinceAnswerMs) const
{
    if (m_givenUpInARow == 0 && m_afterAnswer && sinceAnswerMs >= 0)
        return int(qBound<qint64>(0, tickMs - sinceAnswerMs, tickMs));
    const int shift = qMin(attemptsPerUrl * m_givenUpInARow, 20);
    return int(qMin<qint64>(qint64(tickMs) << shift, qMax(tickMs, limitMs)));
}
