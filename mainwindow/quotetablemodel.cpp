// The quote table's rows as a model.
#include "mainwindow/quotetablemodel.h"

#include <QBrush>
#include <QColor>

#include <algorithm>
#include <limits>

namespace {

const QString headers[QuoteTableModel::ColumnCount] = { QStringLiteral("SYMBOL"), QStringLiteral("LTP"),
    QStringLiteral("LTQ"), QStringLiteral("Backfill"), QStringLiteral("Del") };

} // namespace

// The model starts with no columns, so the view shows nothing until rebuild() or setColumns() sets
// a count.
QuoteTableModel::QuoteTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{ }

int QuoteTableModel::rowCount(const QModelIndex& parent) const
{
    // Cells have no children, so a valid parent has no rows below it.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int QuoteTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_columns; }

// The brushes are made on first use and live until the program ends, so the returned reference
// stays valid. White is a brush of its own and not the same as none: white paints over the view's
// background, while none leaves it to the view.
const QBrush& QuoteTableModel::brush(Shade shade)
{
    static const QBrush none;
    static const QBrush rise(QColor(173, 216, 230));
    static const QBrush fall(QColor(255, 192, 203));
    static const QBrush white(Qt::white);
    switch (shade) {
    case Shade::Rise:
        return rise;
    case Shade::Fall:
        return fall;
    case Shade::White:
        return white;
    case Shade::None:
        break;
    }
    return none;
}

const QBrush& QuoteTableModel::staleBrush()
{
    static const QBrush grey(QColor(150, 150, 150));
    return grey;
}

QVariant QuoteTableModel::data(const QModelIndex& index, int role) const
{
    // row() reads the vector unchecked, so an index that outlived its row has to be turned away
    // here.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= m_columns)
        return {};
    const Row& r = row(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case SymbolColumn:
            return r.symbol;
        case LtpColumn:
            return r.ltp.shown();
        case LtqColumn:
            return r.ltq.shown();
        default:
            return {};
        }
    }
    if (role == Qt::BackgroundRole) {
        const Shade shade
            = index.column() == LtpColumn ? r.ltp.shade : (index.column() == LtqColumn ? r.ltq.shade : Shade::None);
        if (shade != Shade::None)
            return brush(shade);
    }
    // Staleness changes only the text colour; the rise or fall background of the last change
    // stays.
    if (role == Qt::ForegroundRole && r.stale && (index.column() == LtpColumn || index.column() == LtqColumn))
        return staleBrush();
    return {};
}

QVariant QuoteTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Other sections go to the base class, which numbers the rows from 1.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return headers[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags QuoteTableModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void QuoteTableModel::rebuild(const QStringList& symbols, const QStringList& exchanges)
{
    beginResetModel();
    m_columns = ColumnCount;
    m_rows.assign(static_cast<size_t>(symbols.size()), Row());
    for (int i = 0; i < symbols.size(); ++i) {
        Row& r = m_rows[static_cast<size_t>(i)];
        r.symbol = symbols.at(i);
        r.ltp.text = "0";
        r.ltq.text = "0";
        r.hasButtons = true;
        r.buttonSymbol = symbols.at(i);
        // value() gives an empty string when the exchange list is shorter than the symbol list.
        r.exchange = exchanges.value(i);
    }
    m_changed.assign(m_rows.size(), 0);
    m_firstChanged = m_lastChanged = -1;
    m_changedColumns = 0;
    // The new rows have no line time yet, so the old bound in m_oldestLineMs says nothing about
    // them and the next markStale() has to look at every row.
    sweepAgain();
    endResetModel();
}

void QuoteTableModel::setColumns(int count)
{
    if (count == m_columns)
        return;
    if (count > m_columns) {
        // Both ends are inclusive: going from 0 to 5 columns announces 0 to 4. The count has to
        // change between the begin and end calls, as the view may ask for it in either.
        beginInsertColumns({}, m_columns, count - 1);
        m_columns = count;
        endInsertColumns();
    } else {
        beginRemoveColumns({}, count, m_columns - 1);
        m_columns = count;
        endRemoveColumns();
    }
}

// Rows come and go at the end only, so the remaining rows keep their numbers and, when growing,
// pending marks stay valid.
void QuoteTableModel::setRows(int count)
{
    const int rows = rowCount();
    if (count > rows) {
        beginInsertRows({}, rows, count - 1);
        m_rows.resize(static_cast<size_t>(count));
        m_changed.resize(m_rows.size(), 0);
        sweepAgain();
        endInsertRows();
    } else if (count < rows) {
        // Pending marks may lie in the rows about to go, and a later flush would then read past
        // the end of m_changed.
        flushChanges();
        beginRemoveRows({}, count, rows - 1);
        m_rows.resize(static_cast<size_t>(count));
        m_changed.resize(m_rows.size());
        endRemoveRows();
    }
}

void QuoteTableModel::removeRow(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    // Rows below the removed one move up by one, so marks are reported while their row numbers
    // still fit. m_oldestLineMs may stay: if it belonged to the removed row it is merely too
    // early, which costs one extra sweep.
    flushChanges();
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    m_changed.erase(m_changed.begin() + row);
    endRemoveRows();
}

void QuoteTableModel::clearContents()
{
    // The fresh rows also lose their line time, which is why the sweep bound is dropped below.
    beginResetModel();
    for (Row& r : m_rows)
        r = Row();
    m_firstChanged = m_lastChanged = -1;
    m_changedColumns = 0;
    std::fill(m_changed.begin(), m_changed.end(), 0);
    sweepAgain();
    endResetModel();
}

// Only the symbol, price and quantity columns are reported; a mark in a button column would be
// cleared without a signal.
void QuoteTableModel::flushChanges()
{
    if (m_firstChanged < 0)
        return;
    for (int column = SymbolColumn; column <= LtqColumn; ++column) {
        const unsigned char bit = static_cast<unsigned char>(1u << column);
        if (!(m_changedColumns & bit))
            continue;
        int runStart = -1;
        // The loop goes one row past the last mark so that a run ending there is closed too. With
        // rows 3, 4 and 7 marked, row 5 closes 3 to 4 and row 8 closes 7 to 7.
        for (int r = m_firstChanged; r <= m_lastChanged + 1; ++r) {
            // The range test comes first because the extra row may lie beyond m_changed.
            const bool changed = r <= m_lastChanged && (m_changed[static_cast<size_t>(r)] & bit);
            if (changed && runStart < 0)
                runStart = r;
            if (!changed && runStart >= 0) {
                emit dataChanged(index(runStart, column), index(r - 1, column),
                    { Qt::DisplayRole, Qt::BackgroundRole, Qt::ForegroundRole });
                runStart = -1;
            }
        }
    }
    std::fill(m_changed.begin() + m_firstChanged, m_changed.begin() + m_lastChanged + 1, 0);
    m_firstChanged = m_lastChanged = -1;
    m_changedColumns = 0;
}

void QuoteTableModel::showFresh(int row, qint64 nowMs)
{
    m_rows[static_cast<size_t>(row)].stale = false;
    // A stale row was left out of the bound, so it has to be counted again now that it shows
    // normal. While the bound is unknown, the next sweep works it out anyway.
    if (m_oldestLineKnown)
        m_oldestLineMs = std::min(m_oldestLineMs, nowMs);
    markChanged(row, LtpColumn);
    markChanged(row, LtqColumn);
}

void QuoteTableModel::markStale(qint64 nowMs, qint64 staleMs)
{
    // With the oldest line at 1000 and staleMs at 5000, a call at 5999 only flushes and a call at
    // 6000 sweeps.
    if (m_oldestLineKnown && nowMs - m_oldestLineMs < staleMs) {
        flushChanges();
        return;
    }
    // If no row is left showing normal, the maximum stays as the bound; the difference above is
    // then negative and sweeps are skipped until showFresh() lowers it.
    qint64 oldest = std::numeric_limits<qint64>::max();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        Row& r = m_rows[i];
        // A row counts from the first sweep that sees it.
        if (r.lastLineMs < 0)
            r.lastLineMs = nowMs;
        // A grey row needs no second mark and must not hold the bound down, or each call would
        // sweep again.
        if (r.stale)
            continue;
        if (nowMs - r.lastLineMs < staleMs) {
            oldest = std::min(oldest, r.lastLineMs);
            continue;
        }
        r.stale = true;
        markChanged(int(i), LtpColumn);
        markChanged(int(i), LtqColumn);
    }
    m_oldestLineKnown = true;
    // This is the exact oldest time now. Later lines make it too early but never too late, so the
    // early return above cannot miss a row.
    m_oldestLineMs = oldest;
    flushChanges();
}
