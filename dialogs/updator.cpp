#include "dialogs/updator.h"

#include "ui_updator.h"

#include "app/config.h"
#include "app/endprocess.h"
#include "app/updatesignature.h"
#include "dialogs/fatalbox.h"
#include "platform/platform.h"
#include "platform/processrunner.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>

updator::updator(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::updator)
{
    ui->setupUi(this);
    // OK and Cancel only close the dialog: the download goes on, and the process ends once the update is
    // installed or has failed. Without this, closing the last visible window would end the event loop.
    setAttribute(Qt::WA_QuitOnClose, false);
    installProcess = new ProcessRunner(this);
    networkManager = new QNetworkAccessManager(this);
    show();
}

updator::~updator() { delete ui; }

int updator::progressValue(qint64 bytesReceived, qint64 bytesTotal, int current)
{
    if (bytesTotal <= 0)
        return current;
    const qint64 percent = bytesReceived * 100 / bytesTotal;
    return percent < 0 || percent > 100 ? current : static_cast<int>(percent);
}

void updator::startDownload(QString url)
{
    m_urlText = url;
    updateFileName = url.split(QLatin1Char('/')).last();
    // The name comes from the account record; it may only ever name a file in the working folder.
    if (!UpdateSignature::isPlainFileName(updateFileName))
        failDownload();
    updateFile.setFileName(QDir::current().filePath(updateFileName));
    updateUrl = QUrl(url, QUrl::TolerantMode);
    requestData();
}

void updator::requestData()
{
    updateReply = networkManager->get(QNetworkRequest(updateUrl));
    connect(updateReply, &QNetworkReply::downloadProgress, this, &updator::downloadProgress);
    connect(updateReply, &QNetworkReply::finished, this, &updator::downloadCompleted);
    progressClock.restart();
}

void updator::downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    ui->downloadProgress->setValue(progressValue(bytesReceived, bytesTotal, ui->downloadProgress->value()));
}

void updator::downloadCompleted()
{
    if (updateReply->error() != QNetworkReply::NoError)
        failDownload();
    replyData = updateReply->readAll();
    updateReply->deleteLater();
    updateReply = nullptr;

    m_signatureReply
        = networkManager->get(QNetworkRequest(QUrl(m_urlText + QStringLiteral(".sig"), QUrl::TolerantMode)));
    connect(m_signatureReply, &QNetworkReply::finished, this, &updator::signatureCompleted);
}

void updator::signatureCompleted()
{
    if (m_signatureReply->error() != QNetworkReply::NoError)
        failDownload();
    const QByteArray signatureText = m_signatureReply->read(4096);
    m_signatureReply->deleteLater();
    m_signatureReply = nullptr;

    // Checked before anything reaches the disk: an unauthenticated download must not even replace a file of
    // the same name in the working folder.
    if (!UpdateSignature::verifyWithSignatureFile(replyData, signatureText, FeroluxConfig::current().updatePublicKey))
        failDownload();
    install();
}

void updator::install()
{
    if (updateFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        updateFile.write(replyData);
        updateFile.close();
    }
    installProcess->run(
        Platform::sevenZipProgram(), { QStringLiteral("x"), updateFileName, QStringLiteral("-y") }, installWaitMs);
    // The script replaces the program's files, which it can only do after this process has gone.
    installProcess->run(Platform::updateScriptProgram(), Platform::updateScriptArguments(), installWaitMs,
        QDir::currentPath(), ProcessRunner::OnTimeout::LeaveRunning);
    endProcessNow(0);
}

void updator::failDownload()
{
    informAndQuit(this, QStringLiteral("Check Connection"), QStringLiteral("Cannot Download Update.Check Connection!"));
}
