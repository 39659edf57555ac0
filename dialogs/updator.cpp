// The self-update dialog: the download's progress and its failure box.
#include "dialogs/updator.h"

#include "ui_updator.h"

#include "app/config.h"
#include "dialogs/fatalbox.h"
#include "net/updatedownload.h"

updator::updator(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::updator)
{
    ui->setupUi(this);
    // OK and Cancel only close the dialog: the download goes on, and the process ends once the update is
    // installed or has failed. Without this, closing the last visible window would end the event loop.
    setAttribute(Qt::WA_QuitOnClose, false);
    const FeroluxConfig& config = FeroluxConfig::current();
    download = new UpdateDownload({ config.updateBytes, config.updateStallSeconds, config.updateRateBytes,
                                      config.updateRateSeconds, config.updatePublicKey },
        this);
    connect(download, &UpdateDownload::progress, this, &updator::downloadProgress);
    connect(download, &UpdateDownload::failed, this, [this] {
        informAndQuit(
            this, QStringLiteral("Check Connection"), QStringLiteral("Cannot Download Update.Check Connection!"));
    });
    show();
}

updator::~updator() { delete ui; }

void updator::startDownload(QString url, QString version) { download->start(url, version); }

void updator::downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    ui->downloadProgress->setValue(
        UpdateDownload::progressValue(bytesReceived, bytesTotal, ui->downloadProgress->value()));
}
