// The self-update's download, limits and signature check, and the hand-over to the update script.
#include "net/updatedownload.h"

#include "app/config.h"
#include "app/endprocess.h"
#include "app/eventlog.h"
#include "app/identity.h"
#include "app/updatefiles.h"
#include "app/updatename.h"
#include "app/updatesignature.h"
#include "platform/platform.h"
#include "platform/processrunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {
// What Qt may buffer of an answer before the program has taken it.
constexpr qint64 readBufferBytes = 1 << 20;
} // namespace

UpdateDownload::UpdateDownload(const Limits& limits, QObject* parent)
    : QObject(parent)
    , m_limits(limits)
    , m_network(new QNetworkAccessManager(this))
    , m_install(new ProcessRunner(this))
    , m_stallTimer(new QTimer(this))
    , m_paceTimer(new QTimer(this))
{
    m_stallTimer->setSingleShot(true);
    m_stallTimer->setInterval(limits.stallSeconds * 1000);
    connect(m_stallTimer, &QTimer::timeout, this, [this, limits] {
        giveUp(m_signatureReply ? m_signatureReply : m_archiveReply, Failure::Connection,
            QStringLiteral("no byte came for %1 s").arg(limits.stallSeconds));
    });
    // A server that sends a byte now and then never stalls; the minimum rate and the cap end it all the same.
    m_paceTimer->setInterval(1000);
    connect(m_paceTimer, &QTimer::timeout, this, &UpdateDownload::checkPace);
    m_steady.start();
    m_clock = [this] { return m_steady.elapsed(); };
}

UpdateDownload::~UpdateDownload()
{
    for (QNetworkReply* reply : { m_archiveReply, m_signatureReply }) {
        if (reply) {
            reply->disconnect(this);
            reply->abort();
        }
    }
}

int UpdateDownload::progressValue(qint64 bytesReceived, qint64 bytesTotal, int current)
{
    if (bytesTotal <= 0)
        return current;
    const qint64 percent = bytesReceived * 100 / bytesTotal;
    return percent < 0 || percent > 100 ? current : static_cast<int>(percent);
}

qint64 UpdateDownload::capMs(const Limits& limits)
{
    const qint64 seconds = (limits.bytes + slowLinkBytesPerSecond - 1) / slowLinkBytesPerSecond + 60;
    return seconds * 1000;
}

void UpdateDownload::setClock(std::function<qint64()> nowMs) { m_clock = std::move(nowMs); }

void UpdateDownload::checkPace()
{
    QNetworkReply* current = m_signatureReply ? m_signatureReply : m_archiveReply;
    if (m_failed || !current)
        return;
    const qint64 now = m_clock();
    if (now - m_startedMs >= capMs(m_limits))
        return giveUp(current, Failure::Connection, QStringLiteral("not done within %1 s").arg(capMs(m_limits) / 1000));
    if (m_archiveReply && now - m_periodStartMs >= qint64(m_limits.rateSeconds) * 1000) {
        if (m_periodBytes < m_limits.rateBytes)
            return giveUp(m_archiveReply, Failure::Connection,
                QStringLiteral("fewer than %1 bytes came in %2 s").arg(m_limits.rateBytes).arg(m_limits.rateSeconds));
        m_periodStartMs = now;
        m_periodBytes = 0;
    }
}

void UpdateDownload::start(const QString& url, const QString& version)
{
    m_urlText = url;
    m_version = version.trimmed();
    m_fileName = url.split(QLatin1Char('/')).last();
    EventLog::info("update", QStringLiteral("downloading version %1 from %2").arg(m_version, EventLog::url(url)));
    // The name comes from the account record. It is only compared with the signed statement, but a name that
    // Windows, 7-Zip or the program would read as something else is refused before anything is asked for.
    if (!UpdateName::isAcceptable(m_fileName))
        return fail(Failure::NotPublisher, QStringLiteral("the archive's name is refused"));
    m_url = QUrl(url, QUrl::TolerantMode);
    // Only the web: a file: or UNC address would have the program read (or, on Windows, log on to) another
    // machine's share.
    if ((m_url.scheme() != QLatin1String("http") && m_url.scheme() != QLatin1String("https")) || m_url.host().isEmpty())
        return fail(Failure::NotPublisher, QStringLiteral("the address is not a web address"));
    m_file = std::make_unique<QSaveFile>(QDir::current().filePath(UpdateName::archiveFileName));
    if (!m_file->open(QIODevice::WriteOnly))
        return fail(Failure::FolderNotWritable,
            QStringLiteral("the working folder cannot be written: ") + m_file->errorString(), m_file->errorString());
    requestArchive();
}

void UpdateDownload::requestArchive()
{
    m_startedMs = m_periodStartMs = m_clock();
    m_periodBytes = 0;
    m_paceTimer->start();
    m_archiveReply = m_network->get(QNetworkRequest(m_url));
    m_archiveReply->setReadBufferSize(readBufferBytes);
    connect(m_archiveReply, &QNetworkReply::readyRead, this, &UpdateDownload::archiveDataArrived);
    connect(m_archiveReply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        // An archive announced larger than the limit is not waited for.
        if (total > m_limits.bytes)
            return giveUp(m_archiveReply, Failure::NotPublisher,
                QStringLiteral("announced larger than %1 bytes").arg(m_limits.bytes));
        emit progress(received, total);
    });
    connect(m_archiveReply, &QNetworkReply::finished, this, &UpdateDownload::archiveCompleted);
    m_stallTimer->start();
}

void UpdateDownload::archiveDataArrived()
{
    if (m_failed)
        return;
    m_stallTimer->start();
    const QByteArray chunk = m_archiveReply->readAll();
    m_received += chunk.size();
    m_periodBytes += chunk.size();
    if (m_received > m_limits.bytes)
        return giveUp(
            m_archiveReply, Failure::NotPublisher, QStringLiteral("larger than %1 bytes").arg(m_limits.bytes));
    if (m_file->write(chunk) != chunk.size())
        return giveUp(m_archiveReply, Failure::FolderNotWritable,
            QStringLiteral("the archive cannot be written: ") + m_file->errorString(), m_file->errorString());
    m_hash.addData(chunk);
}

void UpdateDownload::archiveCompleted()
{
    m_stallTimer->stop();
    if (m_archiveReply->error() != QNetworkReply::NoError)
        return fail(Failure::Connection, QStringLiteral("the archive did not come: ") + m_archiveReply->errorString());
    archiveDataArrived();
    if (m_failed)
        return;
    m_stallTimer->stop();
    m_archiveReply->deleteLater();
    m_archiveReply = nullptr;

    m_signatureReply = m_network->get(QNetworkRequest(QUrl(m_urlText + QStringLiteral(".sig"), QUrl::TolerantMode)));
    m_signatureReply->setReadBufferSize(UpdateSignature::maxSignatureFileSize + 1);
    connect(m_signatureReply, &QNetworkReply::readyRead, this, &UpdateDownload::signatureDataArrived);
    connect(m_signatureReply, &QNetworkReply::finished, this, &UpdateDownload::signatureCompleted);
    m_stallTimer->start();
}

void UpdateDownload::signatureDataArrived()
{
    if (m_failed)
        return;
    m_stallTimer->start();
    m_signature += m_signatureReply->read(UpdateSignature::maxSignatureFileSize + 1 - m_signature.size());
    if (m_signature.size() > UpdateSignature::maxSignatureFileSize)
        giveUp(m_signatureReply, Failure::NotPublisher, QStringLiteral("the signed statement is too long"));
}

void UpdateDownload::signatureCompleted()
{
    m_stallTimer->stop();
    if (m_signatureReply->error() != QNetworkReply::NoError)
        return fail(Failure::Connection,
            QStringLiteral("the signed statement did not come: ") + m_signatureReply->errorString());
    signatureDataArrived();
    if (m_failed)
        return;
    m_stallTimer->stop();
    m_signatureReply->deleteLater();
    m_signatureReply = nullptr;

    if (!UpdateSignature::verifyRelease(
            m_signature, m_limits.publicKey, m_fileName, m_version, m_hash.result(), &m_files))
        return fail(Failure::NotPublisher,
            QStringLiteral("signature refused: the statement does not sign this archive as %1 with the "
                           "configured key")
                .arg(m_version));
    // A statement of the first form says nothing of the files, so what 7-Zip unpacks could not be checked.
    if (m_files.isEmpty())
        return fail(Failure::NotPublisher,
            QStringLiteral("the signed statement lists no files (made by an older release-signer)"));
    EventLog::info("update",
        QStringLiteral("signature checked: %1 bytes of %2 signed as version %3, %4 files listed")
            .arg(QString::number(m_received), m_fileName, m_version, QString::number(m_files.size())));
    install();
}

void UpdateDownload::install()
{
    m_paceTimer->stop();
    // Only now does the verified download become the archive file; an archive left from before is replaced.
    if (!m_file->commit())
        return fail(Failure::FolderNotWritable, QStringLiteral("the archive cannot be kept: ") + m_file->errorString(),
            m_file->errorString());
    m_file.reset();
    const QDir work = QDir::current();
    m_archivePath = work.filePath(UpdateName::archiveFileName);

    // Unpacked into a folder of its own, never over the program: what 7-Zip leaves there is checked whole
    // before the update script moves anything.
    m_stagingPath = work.filePath(UpdateName::stagingFolderName);
    QDir staging(m_stagingPath);
    if (staging.exists() && !staging.removeRecursively())
        return fail(Failure::FolderNotWritable, QStringLiteral("an earlier staging folder cannot be removed"));
    if (!work.mkdir(UpdateName::stagingFolderName))
        return fail(Failure::FolderNotWritable, QStringLiteral("the staging folder cannot be made"));
    // "--" ends 7-Zip's switches, so the archive name is only ever a name.
    const ProcessRunner::Result unpacked = m_install->run(Platform::sevenZipProgram(),
        { QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-o") + m_stagingPath, QStringLiteral("--"),
            UpdateName::archiveFileName },
        installWaitMs);
    if (!unpacked.started)
        return fail(Failure::Damaged, QStringLiteral("7-Zip could not be started"));
    if (!unpacked.finished)
        return fail(Failure::Damaged, QStringLiteral("7-Zip did not end within %1 s").arg(installWaitMs / 1000));
    if (unpacked.exitCode != 0)
        return fail(Failure::Damaged, QStringLiteral("7-Zip ended with status %1").arg(unpacked.exitCode));
    const UpdateFiles::Check files = UpdateFiles::check(m_stagingPath, m_files);
    if (!files.ok)
        return fail(
            Failure::Damaged, QStringLiteral("the unpacked files are not those of the statement: ") + files.why);

    const QString runningProgram = QCoreApplication::applicationFilePath();
    const QString programName = QFileInfo(runningProgram).fileName();
    const QString stagedProgram = staging.filePath(QStringLiteral("update/") + programName);
    // A signed program is only ever replaced by a signed one (and not by a release without a program).
    if (Platform::codeSignatureVerifies(runningProgram) && !Platform::codeSignatureVerifies(stagedProgram))
        return fail(Failure::NotPublisher,
            QStringLiteral("the Authenticode signature of the new %1 does not verify").arg(programName));
    if (!QFileInfo(staging.filePath(Platform::updateScriptName())).isFile())
        return fail(Failure::Damaged, QStringLiteral("the release holds no %1").arg(Platform::updateScriptName()));

    // The new version's mark of a good start is waited for; one left from an earlier start would pass for it.
    QFile::remove(UpdateName::startedMarkFile());
    const FeroluxConfig& config = FeroluxConfig::current();
    const QStringList arguments { work.absolutePath(), m_stagingPath, programName,
        QString::number(QCoreApplication::applicationPid()), m_version, UpdateName::startedMarkFile(),
        UpdateName::rollbackNoteFile(), QString::number(config.updateStartSeconds), m_archivePath };
    // The script replaces the program's files, which it can only do after this process has gone: it starts a
    // second run of itself that waits for that, and returns.
    const ProcessRunner::Result script = m_install->run(Platform::updateScriptProgram(m_stagingPath),
        Platform::updateScriptArguments(m_stagingPath, arguments), installWaitMs, work.absolutePath(),
        ProcessRunner::OnTimeout::LeaveRunning);
    if (!script.started)
        return fail(Failure::Damaged, QStringLiteral("the update script could not be started"));
    EventLog::info("update",
        QStringLiteral("version %1 unpacked and checked (%2 %3 as listed); its update script started, Ferolux %4 ends")
            .arg(m_version, QString::number(m_files.size()),
                m_files.size() == 1 ? QStringLiteral("file") : QStringLiteral("files"), Identity::version));
    endProcessNow(0, QStringLiteral("the update script installs version %1").arg(m_version));
}

void UpdateDownload::giveUp(QNetworkReply* reply, Failure failure, const QString& why, const QString& detail)
{
    if (reply) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
    fail(failure, why, detail);
}

void UpdateDownload::fail(Failure failure, const QString& why, const QString& detail)
{
    if (m_failed)
        return;
    m_failed = true;
    EventLog::error("update",
        QStringLiteral("version %1 not installed after %2 bytes: %3; Ferolux %4 goes on")
            .arg(m_version, QString::number(m_received), why, Identity::version));
    m_stallTimer->stop();
    m_paceTimer->stop();
    // The part of the archive already written goes now, and what was unpacked of it: nothing of a failed
    // update stays behind.
    if (m_file) {
        m_file->cancelWriting();
        m_file.reset();
    }
    if (!m_stagingPath.isEmpty())
        QDir(m_stagingPath).removeRecursively();
    if (!m_archivePath.isEmpty())
        QFile::remove(m_archivePath);
    emit failed(failure, detail);
}

QString UpdateDownload::failureText(
    Failure failure, const QString& offeredVersion, const QString& runningVersion, const QString& detail)
{
    QString what;
    switch (failure) {
    case Failure::Connection:
        what = QStringLiteral("The update to %1 could not be downloaded: the connection to the update server "
                              "failed.")
                   .arg(offeredVersion);
        break;
    case Failure::NotPublisher:
        what = QStringLiteral("The update to %1 was refused: it is not the publisher's release.").arg(offeredVersion);
        break;
    case Failure::Damaged:
        what = QStringLiteral("The update to %1 was refused: its files are damaged or incomplete.").arg(offeredVersion);
        break;
    case Failure::FolderNotWritable:
        what = QStringLiteral("The update to %1 cannot be installed: the program folder cannot be written%2")
                   .arg(offeredVersion, detail.isEmpty() ? QStringLiteral(".") : QStringLiteral(" (%1)").arg(detail));
        break;
    }
    return what
        + QStringLiteral("\n\nFerolux %1 goes on. The update is offered again at the next start.").arg(runningVersion);
}
