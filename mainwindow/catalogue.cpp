// The main window's segment choice and symbol list.
#include "mainwindow/amibrokerlivedata2.h"

#include "ui_amibrokerlivedata2.h"

#include "amibroker/livedataupdator.h"
#include "db/accountdatabase.h"
#include "dialogs/infobox.h"
#include "feed/segments.h"
#include "mainwindow/listbatch.h"

#include <QListWidget>
#include <QRadioButton>
#include <QSet>

QList<QRadioButton*> amibrokerlivedata2::segmentButtons() const
{
    return { ui->cashBox, ui->futureBox, ui->optionBox, ui->commBox, ui->currBox, ui->spotBox, ui->agricommBox };
}

void amibrokerlivedata2::on_cashBox_toggled(bool checked) { segmentToggled(0, checked); }
void amibrokerlivedata2::on_futureBox_toggled(bool checked) { segmentToggled(1, checked); }
void amibrokerlivedata2::on_optionBox_toggled(bool checked) { segmentToggled(2, checked); }
void amibrokerlivedata2::on_commBox_toggled(bool checked) { segmentToggled(3, checked); }
void amibrokerlivedata2::on_currBox_toggled(bool checked) { segmentToggled(4, checked); }
void amibrokerlivedata2::on_spotBox_toggled(bool checked) { segmentToggled(5, checked); }
void amibrokerlivedata2::on_agricommBox_toggled(bool checked) { segmentToggled(6, checked); }

// Runs on every state change: choosing another segment first unchecks the old button (its list is rebuilt
// from memory) and then checks the new one, so the list and currentExchange end up on the new segment.
void amibrokerlivedata2::segmentToggled(int segment, bool checked)
{
    segmentChecked[static_cast<size_t>(segment)] = checked;
    currentExchange = Segments::exchangeValues().at(segment);
    loadSymbolList(currentExchange);
}

void amibrokerlivedata2::loadSymbolList(QString exchange)
{
    // An empty entry counts as not read: a segment without rows, or whose read failed, is asked again.
    // No reference into the cache is held across the query, whose error box runs an event loop.
    QStringList symbols = catalogueCache.value(exchange);
    if (symbols.isEmpty()) {
        if (!accountDatabase.isOpen())
            accountDatabase.open();
        symbols = querySymbols(exchange);
    }
    catalogueCache.insert(exchange, symbols);

    QListWidget* list = ui->symbolsListWidget;
    list->clear();
    list->addItems(symbols);

    // Ticks follow the watch list by name alone, whatever segment a watched name was added from.
    const QStringList& watched = importWorker->selectedSymbolsList;
    const QSet<QString> watchedNames(watched.cbegin(), watched.cend());
    ListBatch batch(list);
    const int count = list->count();
    for (int row = 0; row < count; ++row) {
        QListWidgetItem* item = list->item(row);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(watchedNames.contains(item->text()) ? Qt::Checked : Qt::Unchecked);
    }
}

QStringList amibrokerlivedata2::querySymbols(QString exchange)
{
    const AccountDatabase::Read<QStringList> catalogue
        = accountQuery ? AccountDatabase::readCatalogue(*accountQuery, exchange) : AccountDatabase::Read<QStringList>();
    if (!catalogue) {
        // The read may have left a dead link behind (the server went away, or stopped answering until the read
        // time-out): closed, so that the next choice of a segment opens a fresh one.
        accountDatabase.close();
        informPlain(this, QString(), QString());
    }
    return catalogue.value;
}
