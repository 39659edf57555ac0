#include "mainwindow/amibrokerlivedata2.h"

#include "ui_amibrokerlivedata2.h"

#include "amibroker/livedataupdator.h"
#include "mainwindow/quotetext.h"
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

// Writes the new value text into the cell and colours it by the direction of the change.
void updateCell(QTableWidgetItem* item, const QString& newText, int& unchangedCount)
{
    const float oldValue = item->text().toFloat();
    const float newValue = newText.toFloat();
    setTextIfChanged(item, newText);
    if (newValue > oldValue) {
        item->setBackground(riseColour());
    } else if (newValue < oldValue) {
        item->setBackground(fallColour());
    } else if (++unchangedCount > unchangedLimit) {
        item->setBackground(Qt::white);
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
    table->setRowCount(0);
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
        table->setColumnWidth(DeleteColumn, 30);

        table->setItem(row, SymbolColumn, new QTableWidgetItem(symbol));
        table->setItem(row, LtpColumn, new QTableWidgetItem(QStringLiteral("0")));
        table->setItem(row, LtqColumn, new QTableWidgetItem(QStringLiteral("0")));
        table->setCellWidget(row, BackfillColumn, backfill);
        table->setCellWidget(row, DeleteColumn, remove);
    }
    table->setUpdatesEnabled(true);
}

void amibrokerlivedata2::updateDisplayTable()
{
    const QHash<QString, QuoteText::Entry> answer
        = liveDownloader ? QuoteText::parse(liveDownloader->replyBuffer) : QHash<QString, QuoteText::Entry>();
    const QStringList& symbols = importWorker->selectedSymbolsList;
    QTableWidget* table = ui->displayTableWidget;

    if (table->columnCount() < ColumnCount)
        table->setColumnCount(ColumnCount);
    setHeader(table, SymbolColumn, QStringLiteral("SYMBOL"));
    setHeader(table, LtpColumn, QStringLiteral("LTP"));
    setHeader(table, LtqColumn, QStringLiteral("LTQ"));
    table->setRowCount(symbols.size());

    // One pass over the rows with the model's notifications held; the view is told once at the end.
    table->setUpdatesEnabled(false);
    {
        const QSignalBlocker blocker(table->model());
        for (int row = 0; row < symbols.size(); ++row) {
            const QString& symbol = symbols.at(row);
            setTextIfChanged(itemAt(table, row, SymbolColumn), symbol);
            const auto entry = answer.constFind(symbol);
            if (entry == answer.constEnd())
                continue;
            updateCell(itemAt(table, row, LtpColumn), entry->ltp, ltpUnchangedCount);
            updateCell(itemAt(table, row, LtqColumn), entry->ltq, ltqUnchangedCount);
        }
    }
    if (!symbols.isEmpty()) {
        QAbstractItemModel* model = table->model();
        emit model->dataChanged(model->index(0, SymbolColumn), model->index(symbols.size() - 1, LtqColumn));
    }
    table->setUpdatesEnabled(true);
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
