// The main window's quote table: building it and taking each answer into it.
#include "mainwindow/amibrokerlivedata2.h"

#include "ui_amibrokerlivedata2.h"

#include "amibroker/livedataupdator.h"
#include "feed/linkwatch.h"
#include "feed/quotecell.h"
#include "feed/quotelines.h"
#include "mainwindow/quotetableview.h"
#include "net/mydownloader.h"
#include "platform/platform.h"

#include <QHeaderView>

void amibrokerlivedata2::addDisplayTable()
{
    QuoteTableView* table = ui->displayTableWidget;
    table->quoteModel()->rebuild(importWorker->selectedSymbolsList, importWorker->corrExchList);
    table->setColumnWidth(QuoteTableModel::SymbolColumn, 165);
    table->setColumnWidth(QuoteTableModel::LtpColumn, 80);
    table->setColumnWidth(QuoteTableModel::LtqColumn, 70);
    table->setColumnWidth(QuoteTableModel::BackfillColumn, 100);
    // The delete column narrows to its button once a row exists. 30 pixels is below some styles' smallest
    // section.
    QHeaderView* header = table->horizontalHeader();
    header->setMinimumSectionSize(qMin(header->minimumSectionSize(), 30));
    table->setColumnWidth(QuoteTableModel::DeleteColumn, importWorker->selectedSymbolsList.isEmpty() ? 60 : 30);
}

void amibrokerlivedata2::updateDisplayTable()
{
    const QStringList& symbols = importWorker->selectedSymbolsList;
    // The live import has read the same answer, as a rule: its reading serves here.
    const QuoteLines::Watched& watched = importWorker->watchedNames();
    const std::vector<QuoteLines::Entry>& entries
        = importWorker->tableEntries(liveDownloader ? liveDownloader->replyBuffer : QByteArray());
    QuoteTableModel* model = ui->displayTableWidget->quoteModel();
    const qint64 now = linkWatch ? linkWatch->nowMs() : Platform::awakeMilliseconds();

    if (model->columnCount() < QuoteTableModel::ColumnCount)
        model->setColumns(QuoteTableModel::ColumnCount);
    model->setRows(symbols.size());

    for (int row = 0; row < symbols.size(); ++row) {
        QuoteTableModel::Row& r = model->rowForChange(row);
        // A row's symbol shares the watch list's string once set, so the next answers need not compare it.
        const QString& symbol = symbols.at(row);
        if (!r.symbol.isSharedWith(symbol)) {
            if (r.symbol != symbol)
                model->markChanged(row, QuoteTableModel::SymbolColumn);
            r.symbol = symbol;
        }
        const int id = watched.idOfPosition(row);
        if (id < 0 || !entries[static_cast<size_t>(id)].found)
            continue;
        const QuoteLines::Entry& entry = entries[static_cast<size_t>(id)];
        model->noteLine(row, now);
        if (QuoteCell::take(r.ltp, entry.ltp, ltpUnchangedCount))
            model->markChanged(row, QuoteTableModel::LtpColumn);
        if (QuoteCell::take(r.ltq, entry.ltq, ltqUnchangedCount))
            model->markChanged(row, QuoteTableModel::LtqColumn);
    }
    model->flushChanges();
}

void amibrokerlivedata2::closeButtonClicked(bool clicked)
{
    Q_UNUSED(clicked);
    const BackfillRun::Row tags = buttonTags(sender());
    if (tags.symbol.isEmpty())
        return;

    QStringList& symbols = importWorker->selectedSymbolsList;
    QStringList& exchanges = importWorker->corrExchList;
    // The first position holding this symbol with this exchange value; failing that, the first with the symbol.
    int position = -1;
    for (int i = symbols.indexOf(tags.symbol); i >= 0; i = symbols.indexOf(tags.symbol, i + 1)) {
        if (exchanges.value(i) == tags.exchange) {
            position = i;
            break;
        }
        if (position < 0)
            position = i;
    }
    if (position < 0)
        return;

    ui->displayTableWidget->quoteModel()->removeRow(position);
    symbols.removeAt(position);
    if (position < exchanges.size())
        exchanges.removeAt(position);
    storeEdit();
}
