// The holes of single symbols while the link holds.
#include "feed/symbolsilence.h"

#include <QMap>
#include <QtGlobal>

// The gap is at least one second: 0 or a negative value gives 1000 ms. The multiplication runs in
// 64 bits, so a large number of seconds cannot overflow an int.
SymbolSilence::SymbolSilence(int gapSeconds)
    : m_gapMs(qint64(qMax(1, gapSeconds)) * 1000)
{ }

void SymbolSilence::watch(const QStringList& symbols, const QuoteLines::Watched& watched)
{
    // States are set aside by name before the tables are rebuilt, because the same symbol may get
    // another id in the new reading. An unseen state equals a fresh one and needs no saving.
    QHash<QString, State> kept;
    kept.reserve(int(m_names.size()));
    for (size_t id = 0; id < m_names.size(); ++id) {
        if (m_states[id].seen)
            kept.insert(m_names[id], m_states[id]);
    }
    const size_t count = size_t(qMax(0, watched.nameCount()));
    m_names.assign(count, QString());
    m_states.assign(count, State());
    m_silentCount = 0;
    for (int position = 0; position < symbols.size(); ++position) {
        const int id = watched.idOfPosition(position);
        // Positions can share an id. A name that is already set means the id was filled by an
        // earlier position, and skipping it keeps a silent symbol from being counted twice.
        if (id < 0 || size_t(id) >= count || !m_names[size_t(id)].isNull())
            continue;
        m_names[size_t(id)] = symbols.at(position);
        const auto it = kept.constFind(symbols.at(position));
        if (it != kept.cend()) {
            m_states[size_t(id)] = *it;
            m_silentCount += it->silent ? 1 : 0;
        }
    }
    m_watchedFor = symbols;
}

SymbolSilence::Changes SymbolSilence::answered(
    const std::vector<QuoteLines::Entry>& entries, qint64 awakeMs, const QDateTime& wall)
{
    Changes changes;
    const qint64 wallMs = wall.toMSecsSinceEpoch();
    // An answer and the watch tables may differ in size, so only ids present in both are looked
    // at.
    const size_t count = qMin(entries.size(), m_states.size());
    // Grouped by their beginning, in ms since the epoch; made only when a symbol changes.
    QMap<qint64, QStringList> silent;
    QMap<qint64, QStringList> back;
    for (size_t id = 0; id < count; ++id) {
        State& state = m_states[id];
        if (entries[id].found) {
            if (state.silent) {
                // The hole's beginning must be read here, before the wall time is overwritten
                // below.
                back[state.lastLineWallMs] << m_names[id];
                state.silent = false;
                --m_silentCount;
            }
            state.seen = true;
            state.lastLineAwakeMs = awakeMs;
            state.lastLineWallMs = wallMs;
        } else if (state.seen && !state.silent && awakeMs - state.lastLineAwakeMs >= m_gapMs) {
            // With a gap of 60 s and a last line at 100000 ms, the hole opens at the first answer
            // from 160000 ms on. The last-line times stay untouched while it lasts, so the return
            // reports the same beginning.
            state.silent = true;
            ++m_silentCount;
            silent[state.lastLineWallMs] << m_names[id];
        }
    }
    // QMap walks its keys in ascending order, so the oldest beginning comes first.
    for (auto it = silent.cbegin(); it != silent.cend(); ++it)
        changes.silent.append({ it.value(), QDateTime::fromMSecsSinceEpoch(it.key()) });
    for (auto it = back.cbegin(); it != back.cend(); ++it)
        changes.back.append({ it.value(), QDateTime::fromMSecsSinceEpoch(it.key()), wall });
    return changes;
}

void SymbolSilence::linkBack(qint64 awakeMs)
{
    // Only the awake time moves. The wall time still names the last real line, so a hole found
    // later begins there.
    for (State& state : m_states) {
        if (state.seen && !state.silent)
            state.lastLineAwakeMs = awakeMs;
    }
}

bool SymbolSilence::isSilent(const QString& symbol) const
{
    if (m_silentCount == 0)
        return false;
    for (size_t id = 0; id < m_names.size(); ++id) {
        // An id without a name keeps its default state and so is never silent.
        if (m_states[id].silent && m_names[id] == symbol)
            return true;
    }
    return false;
}

QStringList SymbolSilence::silentSymbols() const
{
    QStringList symbols;
    if (m_silentCount == 0)
        return symbols;
    for (size_t id = 0; id < m_names.size(); ++id) {
        if (m_states[id].silent)
            symbols << m_names[id];
    }
    return symbols;
}

namespace {

// The digits of the text as a number; -1 when one is no digit.
int digits(QLatin1String text, int from, int count)
{
    if (text.size() < from + count)
        return -1;
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const char c = text.at(i).toLatin1();
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

QDateTime SymbolSilence::tradeTime(const QuoteLines::Entry& entry)
{
    // The sizes are tested first, which keeps at(2) and at(5) inside the text.
    if (!entry.found || entry.date.size() != 8 || entry.time.size() != 8 || entry.time.at(2) != QLatin1Char(':')
        || entry.time.at(5) != QLatin1Char(':'))
        return QDateTime();
    const QDate date(digits(entry.date, 0, 4), digits(entry.date, 4, 2), digits(entry.date, 6, 2));
    const QTime time(digits(entry.time, 0, 2), digits(entry.time, 3, 2), digits(entry.time, 6, 2));
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    // Without a time zone given, Qt takes this date and time as local time.
    return QDateTime(date, time);
}
