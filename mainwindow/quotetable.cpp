#include "mainwindow/amibrokerlivedata2.h"

#include "ui_amibrokerlivedata2.h"

#include "amibroker/livedataupdator.h"
#include "amibroker/quotelines.h"
#include "net/mydownloader.h"

#include <QHeaderView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTableWidgetItem>

namespace {

enum Column { SymbolColumn, LtpColumn, LtqColumn, BackfillColumn, DeleteColumn, ColumnCount };

// After this many unchanged values in a row (counted over all rows together) a cell's colour is reset.
constexpr int unchangedLimit = 29;

const char symbolProperty[] = "symbol";
const char exchangeProperty[] = "exchName";

const QColor& riseColour()
{
    static const QColor colour(173, 216, 230);
    return colour;
}

const QColor& fallColour()
{
    static const QColor colour(255, 192, 203);
    return colour;
}

QTableWidgetItem* itemAt(QTableWidget* table, int row, int column)
{
    QTableWidgetItem* item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        table->setItem(row, column, item);
    }
    return item;
}

void setTextIfChanged(QTableWidgetItem* item, const QString& text)
{
    if (item->text() != text)
        item->setText(text);
}

const QBrush& riseBrush()
{
    static const QBrush brush(riseColour());
    return brush;
}

const QBrush& fallBrush()
{
    static const QBrush brush(fallColour());
    return brush;
}

const QBrush& whiteBrush()
{
    static const QBrush brush(Qt::white);
    return brush;
}

// Writes the new value text into the cell and colours it by the direction of the change. Equal texts are
// equal numbers, so only a changed text needs reading as numbers.
void updateCell(QTableWidgetItem* item, QLatin1String newText, int& unchangedCount)
{
    const QString oldText = item->text();
    float oldValue = 0;
    float newValue = 0;
    if (oldText != newText) {
        const QString text(newText);
        oldValue = oldText.toFloat();
        newValue = text.toFloat();
        item->setText(text);
    }
    if (newValue > oldValue) {
        item->setBackground(riseBrush());
    } else if (newValue < oldValue) {
        item->setBackground(fallBrush());
    } else if (++unchangedCount > unchangedLimit) {
        item->setBackground(whiteBrush());
        unchangedCount = 0;
    }
}

void setHeader(QTableWidget* table, int column, const QString& text)
{
    QTableWidgetItem* header = table->horizontalHeaderItem(column);
    if (!header)
        table->setHorizontalHeaderItem(column, new QTableWidgetItem(text));
    else if (header->text() != text)
        header->setText(text);
}

} // namespace

void amibrokerlivedata2::addDisplayTable()
{
    const QStringList symbols = importWorker->selectedSymbolsList;
    const QStringList exchanges = importWorker->corrExchList;
    QTableWidget* table = ui->displayTableWidget;

    table->setUpdatesEnabled(false);
    table->setColumnCount(ColumnCount);
    table->setHorizontalHeaderLabels({ QStringLiteral("SYMBOL"), QStringLiteral("LTP"), QStringLiteral("LTQ"),
        QStringLiteral("Backfill"), QStringLiteral("Del") });
    table->setColumnWidth(SymbolColumn, 165);
    table->setColumnWidth(LtpColumn, 80);
    table->setColumnWidth(LtqColumn, 70);
    table->setColumnWidth(BackfillColumn, 100);
    table->setColumnWidth(DeleteColumn, 60);
    // The delete column is 30 pixels wide, narrower than some styles' smallest section.
    QHeaderView* header = table->horizontalHeader();
    header->setMinimumSectionSize(qMin(header->minimumSectionSize(), 30));
    table->setRowCount(symbols.size());

    for (int row = 0; row < symbols.size(); ++row) {
        const QString& symbol = symbols.at(row);
        const QString exchange = exchanges.value(row);

        // A row that already shows this symbol and exchange value keeps its two buttons: making buttons is
        // most of a rebuild's cost, and a kept button carries the same tags and connection as a new one.
        QWidget* oldBackfill = table->cellWidget(row, BackfillColumn);
        QWidget* oldRemove = table->cellWidget(row, DeleteColumn);
        const bool keepButtons = oldBackfill && oldRemove && oldBackfill->objectName() == symbol
            && oldBackfill->property(exchangeProperty).toString() == exchange
            && oldRemove->property(symbolProperty).toString() == symbol
            && oldRemove->property(exchangeProperty).toString() == exchange;
        if (!keepButtons) {
            // Made without a parent and handed to the cell, which owns them from then on. A button created as
            // the styled table's child would take the application's font instead of the table's.
            auto* backfill = new QPushButton(QStringLiteral("Backfill"));
            auto* remove = new QPushButton(QStringLiteral("X"));
            remove->setFixedWidth(30);
            remove->setProperty(symbolProperty, symbol);
            remove->setProperty(exchangeProperty, exchange);
            backfill->setObjectName(symbol);
            backfill->setProperty(exchangeProperty, exchange);
            connect(remove, &QPushButton::clicked, this, &amibrokerlivedata2::closeButtonClicked);
            connect(backfill, &QPushButton::clicked, this, &amibrokerlivedata2::backfillButtonClicked);
            table->setCellWidget(row, BackfillColumn, backfill);
            table->setCellWidget(row, DeleteColumn, remove);
        }
        table->setColumnWidth(DeleteColumn, 30);

        table->setItem(row, SymbolColumn, new QTableWidgetItem(symbol));
        table->setItem(row, LtpColumn, new QTableWidgetItem(QStringLiteral("0")));
        table->setItem(row, LtqColumn, new QTableWidgetItem(QStringLiteral("0")));
    }
    table->setUpdatesEnabled(true);
}

void amibrokerlivedata2::updateDisplayTable()
{
    const QStringList& symbols = importWorker->selectedSymbolsList;
    // A copy of the buffer: the entries point into it.
    const QByteArray answer = liveDownloader ? liveDownloader->replyBuffer : QByteArray();
    const QuoteLines::Watched& watched = importWorker->watchedNames();
    const std::vector<QuoteLines::Entry> entries = QuoteLines::tableEntries(answer, watched);
    QTableWidget* table = ui->displayTableWidget;

    if (table->columnCount() < ColumnCount)
        table->setColumnCount(ColumnCount);
    setHeader(table, SymbolColumn, QStringLiteral("SYMBOL"));
    setHeader(table, LtpColumn, QStringLiteral("LTP"));
    setHeader(table, LtqColumn, QStringLiteral("LTQ"));
    table->setRowCount(symbols.size());

    // One pass over the rows with the model's notifications held; the view repaints once afterwards. (Painting
    // waits for the event loop anyway; switching updates off, or announcing the changed range to the view,
    // would visit each of the rows' buttons.)
    {
        const QSignalBlocker blocker(table->model());
        for (int row = 0; row < symbols.size(); ++row) {
            setTextIfChanged(itemAt(table, row, SymbolColumn), symbols.at(row));
            const int id = watched.idOfPosition(row);
            if (id < 0 || !entries[static_cast<size_t>(id)].found)
                continue;
            const QuoteLines::Entry& entry = entries[static_cast<size_t>(id)];
            updateCell(itemAt(table, row, LtpColumn), entry.ltp, ltpUnchangedCount);
            updateCell(itemAt(table, row, LtqColumn), entry.ltq, ltqUnchangedCount);
        }
    }
    table->viewport()->update();
}

void amibrokerlivedata2::closeButtonClicked(bool clicked)
{
    Q_UNUSED(clicked);
    const QObject* button = sender();
    if (!button)
        return;
    const QString symbol = button->property(symbolProperty).toString();
    const QString exchange = button->property(exchangeProperty).toString();

    QStringList& symbols = importWorker->selectedSymbolsList;
    QStringList& exchanges = importWorker->corrExchList;
    // The first position holding this symbol with this exchange value; failing that, the first with the symbol.
    int position = -1;
    for (int i = symbols.indexOf(symbol); i >= 0; i = symbols.indexOf(symbol, i + 1)) {
        if (exchanges.value(i) == exchange) {
            position = i;
            break;
        }
        if (position < 0)
            position = i;
    }
    if (position < 0)
        return;

    ui->displayTableWidget->removeRow(position);
    symbols.removeAt(position);
    if (position < exchanges.size())
        exchanges.removeAt(position);
}
