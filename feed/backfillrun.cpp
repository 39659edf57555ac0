// The backfill run's queue building, state and tally.
#include "feed/backfillrun.h"

#include "feed/barfields.h"
#include "net/backfillurl.h"

#include <QUrl>
#include <QUrlQuery>

#include <string_view>

namespace {

// Builds the lists of backfill URLs, judges the answers and keeps the state of the run that works
// through them. The static functions filter table rows into requests and turn these into URLs;
// start() queues them and next() hands them out singly. The caller reports each outcome through
// succeeded() or failed() before calling next() again. Intraday and end-of-day URLs wait in
// separate queues, and the state decides which one is drained.
const QString startupDays = QStringLiteral("5");

// SYMBOL,YYYYMMDD,HH:MM[:SS],OPEN,HIGH,LOW,CLOSE[,...]: the symbol, a date of eight digits, a time of digits and
// colons, and at least the four prices after them.
bool isBarOf(std::string_view line, std::string_view symbol)
{
    BarFields::Fields fields;
    if (!BarFields::split(line, fields) || fields[0] != symbol || fields[1].size() != 8
        || !BarFields::allDigits(fields[1]))
        return false;
    const std::string_view time = fields[2];
    if (time.size() < 4 || time.find(':') == std::string_view::npos)
        return false;
    for (const char c : time) {
        if (c != ':' && (c < '0' || c > '9'))
            return false;
    }
    return true;
}

} // namespace

QString BackfillRun::originText(Origin origin)
{
    switch (origin) {
    case Origin::User:
        return QStringLiteral("user");
    case Origin::Row:
        return QStringLiteral("row");
    case Origin::StartUp:
        return QStringLiteral("start-up");
    case Origin::GapFill:
        return QStringLiteral("gap fill");
    case Origin::EndOfDay:
        return QStringLiteral("EOD");
    }
    return QString();
}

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

int BackfillRun::daysOf(const QString& url) { return QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("d")).toInt(); }

bool BackfillRun::holdsBars(const QByteArray& answer, const QString& symbol)
{
    const QByteArray name = symbol.toUtf8();
    const std::string_view wanted(name.constData(), static_cast<size_t>(name.size()));
    std::string_view rest(answer.constData(), static_cast<size_t>(answer.size()));
    bool blank = true;
    while (!rest.empty()) {
        const size_t lf = rest.find('\n');
        const std::string_view line = rest.substr(0, lf);
        rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
        if (isBarOf(line, wanted))
            return true;
        blank = blank && BarFields::trimmed(line).empty();
    }
    return blank;
}

BackfillRun::BackfillRun(QStringList& queue)
    : m_queue(queue)
{ }

void BackfillRun::start(Kind kind, const QStringList& urls)
{
    // During a run only the queue grows; changing the kind here would not redirect the run in
    // progress.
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
        m_imported = {};
        m_givenUpInARow = 0;
        m_afterAnswer = false;
        m_handedOut = 0;
    }
    QStringList& queue = queueOf(kindOf(m_state));
    if (queue.isEmpty()) {
        m_state = State::Idle;
        m_nextKind = Kind::Intraday;
        return QString();
    }
    m_current = queue.takeFirst();
    ++m_handedOut;
    m_attempts = 0;
    m_awaiting = true;
    return m_current;
}

void BackfillRun::succeeded(const Imported& imported)
{
    if (!m_awaiting)
        return;
    m_awaiting = false;
    m_givenUpInARow = 0;
    m_afterAnswer = true;
    m_dropped += imported.droppedLines;
    m_imported.add(imported);
}

void BackfillRun::ImportTally::add(const Imported& imported)
{
    for (const QString& symbol : imported.symbols)
        m_symbols.insert(symbol);
    m_bars += imported.bars;
}

bool BackfillRun::failed()
{
    if (!m_awaiting)
        return false;
    // With three attempts per URL, the first and second failures return true and the third gives
    // the URL up.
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
    // The queue is cleared while the state still names the running kind; once it is Stopping,
    // kindOf() answers Intraday and an archive run would empty the wrong queue.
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

QString BackfillRun::symbolsText(const QStringList& symbols, int shown)
{
    if (symbols.size() <= shown)
        return symbols.join(QStringLiteral(", "));
    return QStringLiteral("%1 and %2 more")
        .arg(symbols.mid(0, shown).join(QStringLiteral(", ")))
        .arg(symbols.size() - shown);
}

QString BackfillRun::importedText(int symbols, qint64 bars)
{
    return QStringLiteral("%1 symbols and %2 bars imported").arg(symbols).arg(bars);
}

int BackfillRun::firstRequestDelayMs(int tickMs, int limitMs, qint64 sinceAnswerMs) const
{
    // With a tick of 1000 ms, an answer 300 ms ago leaves 700 ms to wait, and one 1500 ms ago
    // leaves none.
    if (m_givenUpInARow == 0 && m_afterAnswer && sinceAnswerMs >= 0)
        return int(qBound<qint64>(0, tickMs - sinceAnswerMs, tickMs));
    // Two URLs given up in a row shift the tick by 6, so 1000 ms becomes 64000 ms before the limit
    // applies. The cap of 20 keeps the shifted value within 64 bits.
    const int shift = qMin(attemptsPerUrl * m_givenUpInARow, 20);
    return int(qMin<qint64>(qint64(tickMs) << shift, qMax(tickMs, limitMs)));
}
