// The main window's watch-list editing and files.
#include "mainwindow/amibrokerlivedata2.h"

#include "ui_amibrokerlivedata2.h"

#include "amibroker/livedataupdator.h"
#include "app/paths.h"
#include "app/settingsstore.h"
#include "dialogs/infobox.h"
#include "feed/watchlistedit.h"
#include "feed/watchlistfile.h"
#include "mainwindow/listbatch.h"
#include "mainwindow/messagelog.h"

#include <QBrush>
#include <QColor>
#include <QDir>
#include <QFileDialog>
#include <QListWidget>

namespace {

// Changes only the ticks here; importWorker's lists take them over when on_addSelected_clicked()
// reads the rows.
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

    QStringList refused;
    const WatchListFile::Lists lists = WatchListEdit::addSelected(
        { importWorker->selectedSymbolsList, importWorker->corrExchList }, shown, currentExchange, &refused);
    importWorker->selectedSymbolsList = lists.symbols;
    importWorker->corrExchList = lists.exchanges;
    if (!refused.isEmpty()) {
        // Shown as what it is: not on the watch list.
        ListBatch batch(list);
        for (int row = 0; row < list->count(); ++row) {
            QListWidgetItem* item = list->item(row);
            if (refused.contains(item->text())) {
                item->setCheckState(Qt::Unchecked);
                item->setBackground(unticked);
            }
        }
        messages->append(
            WatchListFile::unsendableText(QStringLiteral("Not added"), refused), MessageLog::Tone::Warning);
    }

    storeEdit();
    updateUrlDataState();
}

void amibrokerlivedata2::on_DeleteAll_clicked()
{
    ui->displayTableWidget->clearContents();
    importWorker->selectedSymbolsList.clear();
    importWorker->corrExchList.clear();
    storeEdit();
    updateUrlDataState();
}

void amibrokerlivedata2::on_save_list_clicked()
{
    QString fileName;
    if (askWatchListFileName) {
        fileName = askWatchListFileName(true);
    } else {
        QFileDialog dialog(this, QStringLiteral("Save Wishlist To"), QString(), Paths::watchListFilter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The dialog adds the extension to a bare name itself, and asks before replacing a file of that name.
        dialog.setDefaultSuffix(WatchListFile::suffix);
        if (dialog.exec() == QDialog::Accepted)
            fileName = dialog.selectedFiles().value(0);
    }
    // A name with another extension gets it too: the load dialog lists only the program's own files.
    fileName = WatchListFile::withSuffix(fileName);
    if (fileName.isEmpty())
        return;

    const WatchListFile::FileResult saved
        = WatchListFile::save(fileName, importWorker->selectedSymbolsList, importWorker->corrExchList);
    if (!saved.ok)
        informPlain(this, QStringLiteral("Save Wishlist To"), saved.error);
}

void amibrokerlivedata2::on_load_list_2_clicked()
{
    const QString fileName = askWatchListFileName
        ? askWatchListFileName(false)
        : QFileDialog::getOpenFileName(this, QStringLiteral("Import Wishlist"), QString(), Paths::watchListFilter);
    if (fileName.isEmpty())
        return;

    const WatchListFile::FileResult loaded = WatchListFile::load(fileName);
    if (!loaded.ok) {
        informPlain(this, QStringLiteral("Import Wishlist"), loaded.error);
        return;
    }
    importWorker->selectedSymbolsList = loaded.lists.symbols;
    importWorker->corrExchList = loaded.lists.exchanges;
    if (!loaded.unsendable.isEmpty()) {
        messages->append(
            WatchListFile::unsendableText(
                QStringLiteral("Not loaded from %1").arg(QDir::toNativeSeparators(fileName)), loaded.unsendable),
            MessageLog::Tone::Warning);
    }
    storeEdit();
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
    const QStringList unsendable = WatchListFile::dropUnsendable(symbols, exchanges);
    if (!unsendable.isEmpty()) {
        messages->append(WatchListFile::unsendableText(QStringLiteral("Dropped from the watch list"), unsendable),
            MessageLog::Tone::Warning);
    }
    importWorker->selectedSymbolsList = symbols;
    importWorker->corrExchList = exchanges;
}
