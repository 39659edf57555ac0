// The self-update dialog: download, checks and the hand-over to the update script.
#include "dialogs/updator.h"

#include "ui_updator.h"

#include "app/config.h"
#include "app/endprocess.h"
#include "app/updatename.h"
#include "app/updatesignature.h"
#include "dialogs/fatalbox.h"
#include "platform/platform.h"
#include "platform/processrunner.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QTimer>

namespace {
// What Qt may buffer of an answer before the program has taken it.
constexpr qint64 readBufferBytes = 1 << 20;
} // namespace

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
    m_stallTimer = new QTimer(this);
    m_stallTimer->setSingleShot(true);
    m_stallTimer->setInterval(FeroluxConfig::current().updateStallSeconds * 1000);
    connect(
        m_stallTimer, &QTimer::timeout, this, [this] { giveUp(m_signatureReply ? m_signatureReply : updateReply); });
    // A server that sends a byte now and then never stalls; the deadline ends the update step all the same.
    m_deadlineTimer = new QTimer(this);
    m_deadlineTimer->setSingleShot(true);
    m_deadlineTimer->setInterval(FeroluxConfig::current().updateSeconds * 1000);
    connect(
        m_deadlineTimer, &QTimer::timeout, this, [this] { giveUp(m_signatureReply ? m_signatureReply : updateReply); });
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

void updator::startDownload(QString url, QString version)
{
    m_urlText = url;
    m_version = version.trimmed();
    updateFileName = url.split(QLatin1Char('/')).last();
    // The name comes from the account record. It is only compared with the signed statement, but a name that
    // Windows, 7-Zip or the program would read as something else is refused before anything is asked for.
    if (!UpdateName::isAcceptable(updateFileName))
        failDownload();
    updateUrl = QUrl(url, QUrl::TolerantMode);
    // Only the web: a file: or UNC address would have the program read (or, on Windows, log on to) another
    // machine's share.
    if ((updateUrl.scheme() != QLatin1String("http") && updateUrl.scheme() != QLatin1String("https"))
        || updateUrl.host().isEmpty())
        failDownload();
    updateFile = std::make_unique<QSaveFile>(QDir::current().filePath(UpdateName::archiveFileName));
    if (!updateFile->open(QIODevice::WriteOnly))
        failDownload();
    requestData();
}

void updator::requestData()
{
    if (!m_deadlineTimer->isActive())
        m_deadlineTimer->start();
    updateReply = networkManager->get(QNetworkRequest(updateUrl));
    updateReply->setReadBufferSize(readBufferBytes);
    connect(updateReply, &QNetworkReply::readyRead, this, &updator::archiveDataArrived);
    connect(updateReply, &QNetworkReply::downloadProgress, this, &updator::downloadProgress);
    connect(updateReply, &QNetworkReply::finished, this, &updator::downloadCompleted);
    progressClock.restart();
    m_stallTimer->start();
}

void updator::downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    // An archive announced larger than the limit is not waited for.
    if (bytesTotal > FeroluxConfig::current().updateBytes)
        giveUp(updateReply);
    ui->downloadProgress->setValue(progressValue(bytesReceived, bytesTotal, ui->downloadProgress->value()));
}

void updator::archiveDataArrived()
{
    m_stallTimer->start();
    const QByteArray chunk = updateReply->readAll();
    m_received += chunk.size();
    if (m_received > FeroluxConfig::current().updateBytes)
        giveUp(updateReply);
    if (updateFile->write(chunk) != chunk.size())
        giveUp(updateReply);
    m_hash.addData(chunk);
}

void updator::downloadCompleted()
{
    m_stallTimer->stop();
    if (updateReply->error() != QNetworkReply::NoError)
        failDownload();
    archiveDataArrived();
    m_stallTimer->stop();
    updateReply->deleteLater();
    updateReply = nullptr;

    m_signatureReply
        = networkManager->get(QNetworkRequest(QUrl(m_urlText + QStringLiteral(".sig"), QUrl::TolerantMode)));
    m_signatureReply->setReadBufferSize(UpdateSignature::maxSignatureFileSize + 1);
    connect(m_signatureReply, &QNetworkReply::readyRead, this, &updator::signatureDataArrived);
    connect(m_signatureReply, &QNetworkReply::finished, this, &updator::signatureCompleted);
    m_stallTimer->start();
}

void updator::signatureDataArrived()
{
    m_stallTimer->start();
    replyData += m_signatureReply->read(UpdateSignature::maxSignatureFileSize + 1 - replyData.size());
    if (replyData.size() > UpdateSignature::maxSignatureFileSize)
        giveUp(m_signatureReply);
}

void updator::signatureCompleted()
{
    m_stallTimer->stop();
    if (m_signatureReply->error() != QNetworkReply::NoError)
        failDownload();
    signatureDataArrived();
    m_stallTimer->stop();
    m_signatureReply->deleteLater();
    m_signatureReply = nullptr;

    if (!UpdateSignature::verifyRelease(
            replyData, FeroluxConfig::current().updatePublicKey, updateFileName, m_version, m_hash.result()))
        failDownload();
    install();
}

void updator::install()
{
    m_deadlineTimer->stop();
    // Only now does the verified download become the archive file; an archive left from before is replaced.
    if (!updateFile->commit())
        failDownload();
    updateFile.reset();
    // "--" ends 7-Zip's switches, so the archive name is only ever a name.
    installProcess->run(Platform::sevenZipProgram(),
        { QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("--"), UpdateName::archiveFileName },
        installWaitMs);
    // The script replaces the program's files, which it can only do after this process has gone.
    installProcess->run(Platform::updateScriptProgram(), Platform::updateScriptArguments(), installWaitMs,
        QDir::currentPath(), ProcessRunner::OnTimeout::LeaveRunning);
    endProcessNow(0);
}

void updator::giveUp(QNetworkReply* reply)
{
    if (reply) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
    failDownload();
}

void updator::failDownload()
{
    m_stallTimer->stop();
    m_deadlineTimer->stop();
    // The process ends without unwinding: the part of the archive already written goes now, or it would stay.
    if (updateFile) {
        updateFile->cancelWriting();
        updateFile.reset();
    }
    informAndQuit(this, QStringLiteral("Check Connection"), QStringLiteral("Cannot Download Update.Check Connection!"));
}
