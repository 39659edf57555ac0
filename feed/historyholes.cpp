// The holes that wait for a gap fill, per symbol.
#include "feed/historyholes.h"

#include "feed/linkgaps.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QtGlobal>

#include <map>
#include <tuple>

namespace {

// An absent or empty text is no moment; any other must read as one.
bool readTime(const QJsonObject& object, const QString& key, QDateTime& into)
{
    // An invalid moment with true means "none given", so a caller that must have the moment also
    // checks that it is valid, as fromJson() does for the beginning.
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull() || (value.isString() && value.toString().isEmpty())) {
        into = QDateTime();
        return true;
    }
    if (!value.isString())
        return false;
    // Kept with its offset, used as the feed's clocks give it: in local time, as the bars' minutes are.
    into = QDateTime::fromString(value.toString(), Qt::ISODateWithMs).toLocalTime();
    return into.isValid();
}

// The texts of one writing's moments. The holes of one gap share their moments, and each reading of the local
// clock's offset asks the C library, which looks at the zone's file each time: 10,000 holes cost a quarter of a
// second that way. A moment is known by its fields as read and what fixes its offset (a local time's daylight
// flag, which is known without a reading once the moment came from the clock), so the text is the same as
// timeText() gives.
class TimeTexts {
public:
    QString of(const QDateTime& at)
    {
        // A moment in a named zone goes past the cache, because the key holds nothing that tells
        // one zone from another.
        if (!at.isValid() || at.timeSpec() == Qt::TimeZone)
            return HistoryHoles::timeText(at);
        const Qt::TimeSpec spec = at.timeSpec();
        // The last part separates moments whose clock fields are equal: when clocks go back, 02:30
        // local time can come twice, once with the daylight flag and once without.
        const Key key { at.date().toJulianDay(), at.time().msecsSinceStartOfDay(), int(spec),
            spec == Qt::OffsetFromUTC                          ? at.offsetFromUtc()
                : spec == Qt::LocalTime && at.isDaylightTime() ? 1
                                                               : 0 };
        const auto it = m_texts.find(key);
        if (it != m_texts.end())
            return it->second;
        return m_texts.emplace(key, HistoryHoles::timeText(at)).first->second;
    }

private:
    using Key = std::tuple<qint64, int, int, int>;
    std::map<Key, QString> m_texts;
};

} // namespace

// An invalid moment becomes an empty text, which readTime() takes back as an invalid moment.
QString HistoryHoles::timeText(const QDateTime& at)
{
    // With the offset, so that a change of the machine's time zone between two runs moves nothing.
    return at.isValid() ? at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODateWithMs) : QString();
}

// Finds the symbol's hole or makes a closed one without an end. A known hole keeps the earlier
// beginning: one from 10:00 stays so when 10:20 comes, and moves when 09:50 comes. The revision
// goes up here on behalf of add(), open() and owe().
HistoryHoles::Hole& HistoryHoles::holeOf(const QDateTime& began, const QString& symbol)
{
    ++m_revision;
    auto it = m_holes.find(symbol);
    if (it == m_holes.end()) {
        // m_order and m_holes must name the same symbols. The list keeps the order of arrival,
        // which the hash does not, and other methods look up its symbols without checking that
        // they are found.
        m_order.append(symbol);
        it = m_holes.insert(symbol, Hole { Span { began, QDateTime(), QDateTime() }, false, 0, 0, QDateTime() });
        // A new hole is counted as awaiting its trade at once; setOpen() corrects the count if the
        // hole is then opened.
        ++m_awaitingTrade;
    } else if (began.isValid() && (!it->span.began.isValid() || began < it->span.began)) {
        it->span.began = began;
    }
    return it.value();
}

void HistoryHoles::setOpen(Hole& hole, bool open)
{
    // Without this return, opening an open hole would count it twice in m_open.
    if (hole.open == open)
        return;
    const bool awaited = awaitsTrade(hole);
    hole.open = open;
    m_open += open ? 1 : -1;
    // The count moves by the difference between the hole's state before and after, so it stays
    // right whichever way the change goes.
    m_awaitingTrade += (awaitsTrade(hole) ? 1 : 0) - (awaited ? 1 : 0);
}

void HistoryHoles::setEnded(Hole& hole, const QDateTime& ended)
{
    // A later end is a later look at the symbol: its first line after that is what tells of the hole.
    const bool awaited = awaitsTrade(hole);
    // An invalid, equal or earlier end changes nothing. With an end of 10:05, 10:02 is ignored,
    // while 10:09 replaces it and forgets the trade noted for the old end.
    if (ended.isValid() && (!hole.span.ended.isValid() || hole.span.ended < ended)) {
        hole.span.ended = ended;
        hole.span.tradeAfter = QDateTime();
    }
    m_awaitingTrade += (awaitsTrade(hole) ? 1 : 0) - (awaited ? 1 : 0);
}

void HistoryHoles::add(const QDateTime& began, const QStringList& symbols, const QDateTime& ended)
{
    for (const QString& symbol : symbols) {
        Hole& hole = holeOf(began, symbol);
        setOpen(hole, false);
        setEnded(hole, ended);
        // The pending wait is dropped but waitMs stays, so another failure goes on doubling from
        // the last wait.
        hole.retryAt = QDateTime();
    }
}

// A closed hole that still waits is opened again with its earlier beginning, so one span covers
// both: 10:00 to 10:05, opened again at 10:20, runs from 10:00 with no end until close() gives it
// one.
void HistoryHoles::open(const QString& symbol, const QDateTime& began)
{
    Hole& hole = holeOf(began, symbol);
    setOpen(hole, true);
    hole.span.ended = QDateTime();
    hole.span.tradeAfter = QDateTime();
}

void HistoryHoles::close(const QString& symbol, const QDateTime& ended)
{
    auto it = m_holes.find(symbol);
    // Only an open hole takes this end; an unknown symbol or a hole already closed is left alone.
    if (it == m_holes.end() || !it->open)
        return;
    ++m_revision;
    setOpen(*it, false);
    setEnded(*it, ended);
    it->retryAt = QDateTime();
}

void HistoryHoles::closeAll(const QDateTime& ended)
{
    if (m_open == 0)
        return;
    // close() changes the holes but not m_order, so the list can be walked meanwhile.
    for (const QString& symbol : qAsConst(m_order))
        close(symbol, ended);
}

// With wholeMinutes set, lastMinute() passes over the noted trade and goes by the minute in which
// the hole ended.
void HistoryHoles::keptFromTheLastRun()
{
    for (Hole& hole : m_holes)
        hole.span.wholeMinutes = true;
    ++m_revision;
}

void HistoryHoles::noteTrade(const QString& symbol, const QDateTime& tradeTime)
{
    auto it = m_holes.find(symbol);
    // Only the first valid trade time after the hole's end is kept. Later ones find the hole no
    // longer waiting, so the count goes down once per hole.
    if (it == m_holes.end() || !awaitsTrade(*it) || !tradeTime.isValid())
        return;
    ++m_revision;
    it->span.tradeAfter = tradeTime;
    --m_awaitingTrade;
}

bool HistoryHoles::awaitsTrade(const QString& symbol) const
{
    // The count spares the lookup when no hole waits for a trade.
    if (m_awaitingTrade == 0)
        return false;
    const auto it = m_holes.constFind(symbol);
    return it != m_holes.cend() && awaitsTrade(*it);
}

QStringList HistoryHoles::awaitingTrades() const
{
    QStringList symbols;
    if (m_awaitingTrade == 0)
        return symbols;
    for (const QString& symbol : m_order) {
        if (awaitsTrade(m_holes.value(symbol)))
            symbols << symbol;
    }
    return symbols;
}

void HistoryHoles::owe(const QDateTime& began, const QString& symbol, int days)
{
    Hole& hole = holeOf(began, symbol);
    // The larger debt wins, and due() treats it as a minimum: 5 days owed with a hole that needs 2
    // asks for 5, while a hole that needs 7 asks for 7.
    hole.owedDays = qMax(hole.owedDays, days);
    hole.retryAt = QDateTime();
}

QList<HistoryHoles::Due> HistoryHoles::due(const QDateTime& now) const
{
    QList<Due> list;
    for (const QString& symbol : m_order) {
        const Hole& hole = *m_holes.constFind(symbol);
        if (isDue(hole, now))
            list.append({ symbol, qMax(hole.owedDays, LinkGaps::daysToCover(hole.span.began, now.date())) });
    }
    return list;
}

// Tells whether a closed hole is held back only because its last minute, with the delay for its
// bar, is not over. Holes without an askable moment are passed over.
bool HistoryHoles::waitsForLastMinute(const QDateTime& now) const
{
    for (const Hole& hole : qAsConst(m_holes)) {
        if (hole.open)
            continue;
        const QDateTime askable = askableAt(hole.span);
        if (askable.isValid() && askable > now)
            return true;
    }
    return false;
}

bool HistoryHoles::hasDue(const QDateTime& now) const
{
    for (const Hole& hole : m_holes) {
        if (isDue(hole, now))
            return true;
    }
    return false;
}

// For a hole from 10:00:10 to 10:05:40, a trade at 10:03:20 gives 10:03, and one at 10:06:02 gives
// 10:05, the minute of the end. A trade at 09:58:00 gives an invalid moment, since nothing traded
// in the hole and there is no bar to wait for.
QDateTime HistoryHoles::lastMinute(const Span& span)
{
    if (!span.ended.isValid())
        return {};
    const bool tradeKnown = span.tradeAfter.isValid() && !span.wholeMinutes;
    if (tradeKnown && span.began.isValid() && span.tradeAfter < span.began)
        return {};
    const QDateTime last = tradeKnown && span.tradeAfter < span.ended ? span.tradeAfter : span.ended;
    // The start of its minute, in the moment's own time spec and offset.
    const QTime time = last.time();
    return last.addMSecs(-(time.second() * 1000 + time.msec()));
}

QDateTime HistoryHoles::askableAt(const Span& span)
{
    const QDateTime last = lastMinute(span);
    // A last minute of 10:03 is over at 10:04:00, and barDelayMs is added to that. An invalid
    // result means there is no minute to wait for.
    return last.isValid() ? last.addMSecs(60 * 1000 + barDelayMs) : QDateTime();
}

bool HistoryHoles::isOpen(const QString& symbol) const
{
    const auto it = m_holes.constFind(symbol);
    return it != m_holes.cend() && it->open;
}

std::optional<HistoryHoles::Span> HistoryHoles::span(const QString& symbol) const
{
    const auto it = m_holes.constFind(symbol);
    if (it == m_holes.cend())
        return std::nullopt;
    return it->span;
}

void HistoryHoles::settle(const QString& symbol)
{
    auto it = m_holes.find(symbol);
    // An open hole stays, because its gap is still growing and what was fetched cannot cover the
    // rest.
    if (it == m_holes.end() || it->open)
        return;
    ++m_revision;
    // The count is corrected while the hole still exists. m_open needs no change, as only closed
    // holes get here.
    if (awaitsTrade(*it))
        --m_awaitingTrade;
    m_holes.erase(it);
    m_order.removeOne(symbol);
}

qint64 HistoryHoles::retryLater(const QString& symbol, const QDateTime& now)
{
    auto it = m_holes.find(symbol);
    if (it == m_holes.end())
        return 0;
    ++m_revision;
    // The first failure waits firstRetryMs, the next ones twice and four times that, up to
    // longestRetryMs. An unknown symbol returns 0 above.
    it->waitMs = it->waitMs == 0 ? firstRetryMs : qMin(it->waitMs * 2, longestRetryMs);
    it->retryAt = now.addMSecs(it->waitMs);
    return it->waitMs;
}

QStringList HistoryHoles::dropExpired(const QDateTime& now)
{
    QStringList dropped;
    const QDateTime oldest = now.addDays(-coveredDays);
    // A hole is asked for once however old it is (the service gives what it covers); only a failed one expires.
    for (const QString& symbol : m_order) {
        const Hole& hole = *m_holes.constFind(symbol);
        // A wait above 0 marks a hole whose fetch has failed at least once.
        if (hole.waitMs > 0 && !hole.open && hole.span.began < oldest)
            dropped << symbol;
    }
    // The symbols are gathered first and settled afterwards, because settle() removes from
    // m_order, which the loop above walks.
    for (const QString& symbol : dropped)
        settle(symbol);
    return dropped;
}

// Unlike settle(), this drops open holes too. When there are none the revision stays, as nothing
// changed.
void HistoryHoles::clear()
{
    if (m_order.isEmpty())
        return;
    ++m_revision;
    m_order.clear();
    m_holes.clear();
    m_open = 0;
    m_awaitingTrade = 0;
}

// Counts anew from the holes themselves, for fromJson(), which replaces them all without passing
// through the methods that keep the counts in step.
void HistoryHoles::recount()
{
    m_open = 0;
    m_awaitingTrade = 0;
    for (const Hole& hole : qAsConst(m_holes)) {
        m_open += hole.open ? 1 : 0;
        m_awaitingTrade += awaitsTrade(hole) ? 1 : 0;
    }
}

// The holes are written in their order of arrival, which fromJson() restores. wholeMinutes is not
// among the values written.
QJsonArray HistoryHoles::toJson() const
{
    QJsonArray holes;
    TimeTexts texts;
    for (const QString& symbol : m_order) {
        const Hole& hole = *m_holes.constFind(symbol);
        QJsonObject entry { { QStringLiteral("symbol"), symbol },
            { QStringLiteral("began"), texts.of(hole.span.began) },
            { QStringLiteral("ended"), texts.of(hole.span.ended) },
            { QStringLiteral("tradeAfter"), texts.of(hole.span.tradeAfter) }, { QStringLiteral("open"), hole.open },
            { QStringLiteral("owedDays"), hole.owedDays }, { QStringLiteral("waitMs"), double(hole.waitMs) },
            { QStringLiteral("retryAt"), texts.of(hole.retryAt) } };
        holes.append(entry);
    }
    return holes;
}

// All or nothing: entries are read into local copies, and the first bad one returns false with the
// present holes untouched. A symbol named twice is refused as well.
bool HistoryHoles::fromJson(const QJsonArray& holes, QString* problem)
{
    QStringList order;
    QHash<QString, Hole> read;
    for (int i = 0; i < holes.size(); ++i) {
        const QJsonObject entry = holes.at(i).toObject();
        const QString symbol = entry.value(QStringLiteral("symbol")).toString();
        Hole hole;
        const QJsonValue days = entry.value(QStringLiteral("owedDays"));
        const QJsonValue wait = entry.value(QStringLiteral("waitMs"));
        // The entry's own checks come first, then its moments. toInt(-1) gives -1 for a number
        // that is not whole, so 1.5 owed days are refused like negative ones.
        const bool ok = holes.at(i).isObject() && !symbol.isEmpty() && !read.contains(symbol)
            && readTime(entry, QStringLiteral("began"), hole.span.began) && hole.span.began.isValid()
            && readTime(entry, QStringLiteral("ended"), hole.span.ended)
            && readTime(entry, QStringLiteral("tradeAfter"), hole.span.tradeAfter)
            && readTime(entry, QStringLiteral("retryAt"), hole.retryAt) && entry.value(QStringLiteral("open")).isBool()
            && days.isDouble() && days.toInt(-1) >= 0 && wait.isDouble() && wait.toDouble() >= 0;
        if (!ok) {
            if (problem)
                *problem = QStringLiteral("hole %1 is not one of this program's").arg(i + 1);
            return false;
        }
        hole.open = entry.value(QStringLiteral("open")).toBool();
        hole.owedDays = days.toInt();
        hole.waitMs = qMin(qint64(wait.toDouble()), longestRetryMs);
        order << symbol;
        read.insert(symbol, hole);
    }
    m_order = order;
    m_holes = read;
    ++m_revision;
    recount();
    return true;
}
