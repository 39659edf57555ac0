// The main window's quote table: building it and taking each answer into it.
#include "mainwindow/amibrokerlivedata2.h"

#include "ui_amibrokerlivedata2.h"

#include "amibroker/livedataupdator.h"
#include "feed/linkwatch.h"
#include "feed/quotelines.h"
#include "mainwindow/quotetableview.h"
#include "net/mydownloader.h"
#include "platform/platform.h"

#include <QHeaderView>

#include <charconv>

namespace {

using Shade = QuoteTableModel::Shade;

// After this many unchanged values in a row (counted over all rows together) a cell's colour is reset.
constexpr int unchangedLimit = 29;

// A value text as a single-precision number, as QString::toFloat() reads it; 0 for what is not a number. The
// plain form the quote service sends ("-1234.25") is read from the bytes; any other form through QString.
float toFloat(QLatin1String text)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* p = begin + (begin < end && *begin == '-' ? 1 : 0);
    const char* digits = p;
    while (p < end && *p >= '0' && *p <= '9')
        ++p;
    bool plain = p > digits && text.size() <= 30;
    if (plain && p < end && *p == '.') {
        const char* fraction = ++p;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
        plain = p > fraction;
    }
    if (plain && p == end) {
        double value = 0; // through double, as QString::toFloat() goes
        if (std::from_chars(begin, end, value).ptr == end)
            return static_cast<float>(value);
    }
    return QString(text).toFloat();
}

// Writes the new value text into the cell and colours it by the direction of the change. Equal texts are equal
// numbers, so only a changed text is read as a number; the old text's number was kept when it was written.
// Returns whether the cell changed.
bool updateCell(QString& text, float& value, Shade& shade, QLatin1String newText, int& unchangedCount)
{
    const Shade before = shade;
    float newValue = value;
    bool textChanged = false;
    if (text != newText) {
        newValue = toFloat(newText);
        text = newText; // in the string's own buffer when it has room and is not shared
        textChanged = true;
    }
    if (newValue > value) {
        shade = Shade::Rise;
    } else if (newValue < value) {
        shade = Shade::Fall;
    } else if (++unchangedCount > unchangedLimit) {
        shade = Shade::White;
        unchangedCount = 0;
    }
    value = newValue;
    return textChanged || shade != before;
}

} // namespace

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
        if (r.symbol != symbols.at(row)) {
            r.symbol = symbols.at(row);
            model->markChanged(row, QuoteTableModel::SymbolColumn);
        }
        const int id = watched.idOfPosition(row);
        if (id < 0 || !entries[static_cast<size_t>(id)].found)
            continue;
        const QuoteLines::Entry& entry = entries[static_cast<size_t>(id)];
        model->noteLine(row, now);
        if (updateCell(r.ltp, r.ltpValue, r.ltpShade, entry.ltp, ltpUnchangedCount))
            model->markChanged(row, QuoteTableModel::LtpColumn);
        if (updateCell(r.ltq, r.ltqValue, r.ltqShade, entry.ltq, ltqUnchangedCount))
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
}
