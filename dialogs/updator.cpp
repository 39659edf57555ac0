// The self-update dialog: the download's progress and its failure box.
#include "dialogs/updator.h"

#include "ui_updator.h"

#include "app/config.h"
#include "app/eventlog.h"
#include "app/identity.h"
#include "dialogs/infobox.h"
#include "net/updatedownload.h"

updator::updator(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::updator)
{
    ui->setupUi(this);
    // OK and Cancel only close the dialog: the download goes on, and the process ends once the update is
    // installed, or the start-up goes on once it has failed. Without this, closing the last visible window
    // would end the event loop.
    setAttribute(Qt::WA_QuitOnClose, false);
    const FeroluxConfig& config = FeroluxConfig::current();
    download = new UpdateDownload({ config.updateBytes, config.updateStallSeconds, config.updateRateBytes,
                                      config.updateRateSeconds, config.updatePublicKey },
        this);
    connect(download, &UpdateDownload::progress, this, &updator::downloadProgress);
    connect(download, &UpdateDownload::failed, this, [this](UpdateDownload::Failure failure, const QString& detail) {
        // From the event loop, not from inside the download's own handlers: the start-up goes on from here.
        QMetaObject::invokeMethod(
            this,
            [this, failure, detail] {
                m_failureText = UpdateDownload::failureText(failure, m_version, Identity::version, detail);
                EventLog::warning("update", QStringLiteral("the user is told: ") + m_failureText.simplified());
                informPlain(this, QStringLiteral("Update Not Installed"), m_failureText);
                hide();
                emit abandoned();
            },
            Qt::QueuedConnection);
    });
    show();
}

updator::~updator() { delete ui; }

void updator::startDownload(QString url, QString version)
{
    m_version = version.trimmed();
    download->start(url, version);
}

void updator::downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    ui->downloadProgress->setValue(
        UpdateDownload::progressValue(bytesReceived, bytesTotal, ui->downloadProgress->value()));
}
