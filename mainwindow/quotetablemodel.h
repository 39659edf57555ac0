#pragma once

#include "feed/quotecell.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <vector>

// The quote table's rows: symbol, last price and quantity with the colours of their last change, and the tags of
// the row's "Backfill" and "X" buttons (which QuoteTableView paints). One plain struct per row, so 10,000 rows
// are 10,000 structs and no widget or item object.
class QuoteTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { SymbolColumn, LtpColumn, LtqColumn, BackfillColumn, DeleteColumn, ColumnCount };
    // A value cell's background: none yet, a rise, a fall, or white again after a run of unchanged values.
    using Shade = QuoteCell::Shade;

    struct Row {
        QString symbol; // column 0
        QuoteCell::Cell ltp; // column 1
        QuoteCell::Cell ltq; // column 2
        qint64 lastLineMs = -1; // awake clock of the row's last line in an answer; -1 before the first sweep
        bool stale = false; // no line for a while: price and quantity in grey
        bool hasButtons = false;
        QString buttonSymbol; // the buttons' tags
        QString exchange;
    };

    explicit QuoteTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    static const QBrush& brush(Shade shade);
    static const QBrush& staleBrush();

    // Every row anew from the watch list: the symbol, "0" for price and quantity, buttons tagged with the symbol
    // and exchange value, no colours. Also sets the five columns.
    void rebuild(const QStringList& symbols, const QStringList& exchanges);
    void setColumns(int count);
    // Grows or shrinks to `count` rows; added rows are empty and have no buttons.
    void setRows(int count);
    void removeRow(int row);
    // Empties every row's texts, colours and buttons; the rows stay.
    void clearContents();

    const Row& row(int row) const { return m_rows[static_cast<size_t>(row)]; }

    // Changing rows in place: change the row, mark each changed cell, and end with flushChanges(), which tells
    // the view about each run of neighbouring changed cells of a column, so only those are repainted.
    Row& rowForChange(int row) { return m_rows[static_cast<size_t>(row)]; }
    void markChanged(int row, int column)
    {
        m_changed[static_cast<size_t>(row)] |= static_cast<unsigned char>(1u << column);
        m_changedColumns |= 1u << column;
        if (m_firstChanged < 0 || row < m_firstChanged)
            m_firstChanged = row;
        if (row > m_lastChanged)
            m_lastChanged = row;
    }
    void flushChanges();

    // The row had a line in an answer now; a stale row is shown normal again (a change to flush).
    void noteLine(int row, qint64 nowMs)
    {
        Row& r = m_rows[static_cast<size_t>(row)];
        r.lastLineMs = nowMs;
        if (r.stale)
            showFresh(row, nowMs);
    }
    // Marks the rows without a line in the last staleMs, and flushes. The rows are looked at only when the oldest
    // line of a row shown normal may be that old.
    void markStale(qint64 nowMs, qint64 staleMs);

private:
    void showFresh(int row, qint64 nowMs);
    void sweepAgain() { m_oldestLineKnown = false; }

    std::vector<Row> m_rows;
    int m_columns = 0;
    std::vector<unsigned char> m_changed; // per row, a bit per changed column
    unsigned m_changedColumns = 0; // a bit per column with a changed row
    int m_firstChanged = -1;
    int m_lastChanged = -1;
    // No row shown normal has a line older than m_oldestLineMs (a line only ever makes a row's time later), so no
    // row can turn stale before that time plus staleMs. Unknown while rows wait for their first sweep.
    bool m_oldestLineKnown = false;
    qint64 m_oldestLineMs = 0;
};
