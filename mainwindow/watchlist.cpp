#include "mainwindow/amibrokerlivedata2.h"

#include "ui_amibrokerlivedata2.h"

#include "amibroker/livedataupdator.h"
#include "amibroker/watchlistedit.h"
#include "amibroker/watchlistfile.h"
#include "app/paths.h"
#include "app/settingsstore.h"
#include "dialogs/infobox.h"
#include "mainwindow/listbatch.h"

#include <QBrush>
#include <QColor>
#include <QFile>
#include <QFileDialog>
#include <QListWidget>
#include <QSaveFile>
#include <QTableWidget>

namespace {

void setAllChecks(QListWidget* list, Qt::CheckState state)
{
    ListBatch batch(list);
    const int count = list->count();
    for (int row = 0; row < count; ++row)
        list->item(row)->setCheckState(state);
}

} // namespace

void amibrokerlivedata2::on_selectAll_clicked() { setAllChecks(ui->symbolsListWidget, Qt::Checked); }

void amibrokerlivedata2::on_selectNone_clicked() { setAllChecks(ui->symbolsListWidget, Qt::Unchecked); }

void amibrokerlivedata2::on_addSelected_clicked()
{
    const QBrush ticked(QColor(QStringLiteral("#00ff00")));
    const QBrush unticked(QColor(QStringLiteral("#ffffff")));

    QList<WatchListEdit::ShownEntry> shown;
    QListWidget* list = ui->symbolsListWidget;
    {
        ListBatch batch(list);
        const int count = list->count();
        shown.reserve(count);
        for (int row = 0; row < count; ++row) {
            QListWidgetItem* item = list->item(row);
            const bool isTicked = item->checkState() == Qt::Checked;
            item->setBackground(isTicked ? ticked : unticked);
            shown.append({ item->text(), isTicked });
        }
    }

    const WatchListFile::Lists lists = WatchListEdit::addSelected(
        { importWorker->selectedSymbolsList, importWorker->corrExchList }, shown, currentExchange);
    importWorker->selectedSymbolsList = lists.symbols;
    importWorker->corrExchList = lists.exchanges;

    updateUrlDataState();
}

void amibrokerlivedata2::on_DeleteAll_clicked()
{
    ui->displayTableWidget->clearContents();
    importWorker->selectedSymbolsList.clear();
    importWorker->corrExchList.clear();
    updateUrlDataState();
}

void amibrokerlivedata2::on_save_list_clicked()
{
    const QString fileName = askWatchListFileName
        ? askWatchListFileName(true)
        : QFileDialog::getSaveFileName(this, QStringLiteral("Save Wishlist To"), QString(), Paths::watchListFilter);
    if (fileName.isEmpty())
        return;

    // Written to a temporary file and renamed over the old one only when every byte got out, so a full disk
    // never leaves a cut-off list behind and never passes for a saved one.
    const QByteArray text = WatchListFile::format(importWorker->selectedSymbolsList, importWorker->corrExchList);
    QSaveFile file(fileName);
    // Where the folder allows no new file but the list file itself may be written, write it in place.
    file.setDirectWriteFallback(true);
    const bool saved
        = file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush() && file.commit();
    if (!saved) {
        informPlain(this, QStringLiteral("Save Wishlist To"),
            QStringLiteral("The watch list could not be saved to\n%1\n%2")
                .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    }
}

void amibrokerlivedata2::on_load_list_2_clicked()
{
    const QString fileName = askWatchListFileName
        ? askWatchListFileName(false)
        : QFileDialog::getOpenFileName(this, QStringLiteral("Import Wishlist"), QString(), Paths::watchListFilter);
    if (fileName.isEmpty())
        return;

    QFile file(fileName);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        informPlain(this, QStringLiteral("Import Wishlist"),
            QStringLiteral("The watch-list file could not be read:\n%1\n%2")
                .arg(QDir::toNativeSeparators(fileName), file.errorString()));
        return;
    }
    file.close();

    const WatchListFile::Lists lists = WatchListFile::parse(bytes);
    if (!WatchListFile::isPaired(lists)) {
        informPlain(this, QStringLiteral("Import Wishlist"),
            QStringLiteral("The watch-list file holds %1 symbols but %2 exchange values; the list was not "
                           "changed:\n%3")
                .arg(lists.symbols.size())
                .arg(lists.exchanges.size())
                .arg(QDir::toNativeSeparators(fileName)));
        return;
    }

    importWorker->selectedSymbolsList = lists.symbols;
    importWorker->corrExchList = lists.exchanges;
    updateUrlDataState();
}

void amibrokerlivedata2::restoreWatchList()
{
    QStringList symbols;
    QStringList exchanges;
    {
        const auto store = SettingsStore::open();
        symbols = SettingsStore::read(*store, SettingsStore::selectedSymbolsList);
        exchanges = SettingsStore::read(*store, SettingsStore::corrExchList);
    }
    WatchListFile::dropUnknownExchanges(symbols, exchanges);
    importWorker->selectedSymbolsList = symbols;
    importWorker->corrExchList = exchanges;
}
