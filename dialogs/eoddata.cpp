// The end-of-day dialog: feed, period and the watch-list choice.
#include "dialogs/eoddata.h"

#include "ui_eoddata.h"

#include "net/backfillurl.h"
#include "resources/resources.h"

#include <QCloseEvent>

eoddata::eoddata(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::eoddata)
{
    registerResources(); // the window icon
    // The flags go on before the form is built, so that no child loses the font it inherits.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    ui->setupUi(this);
    // Escape rejects without a close event; the dialog goes then too.
    connect(this, &QDialog::rejected, this, &QObject::deleteLater);
}

eoddata::~eoddata() { delete ui; }

QString eoddata::archiveName() const
{
    return BackfillUrl::archiveName(ui->eodFeedBox->currentText(), ui->eodDataSelectorBox->currentIndex());
}

void eoddata::on_backfillButton_clicked()
{
    watchListOnly = ui->selectedSymbolsBackfill->isChecked();
    emit doBackfill(archiveName()); // handled at once, while the dialog still exists
    deleteLater();
}

void eoddata::closeEvent(QCloseEvent* event)
{
    deleteLater();
    QDialog::closeEvent(event);
}
