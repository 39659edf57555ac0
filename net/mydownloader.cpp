// The polling HTTP downloader.
#include "net/mydownloader.h"

#include "app/folders.h"
#include "app/overwrite.h"
#include "app/paths.h"
#include "net/archivelisting.h"
#include "net/downloadjob.h"
#include "net/livefigures.h"
#include "platform/platform.h"
#include "platform/processrunner.h"

#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStorageInfo>

#include <memory>

MyDownloader::MyDownloader(QString fileName, QString url, QString destinationExtr, int method)
    : manager(new QNetworkAccessManager(this))
    , url(url, QUrl::TolerantMode)
    , pollTimer(new QTimer(this))
    , timeoutTimer(new QTimer(this))
    , outputFile(Paths::inRoot(fileName))
    , unpackProcess(new ProcessRunner(this))
    , fileName(fileName)
    , destinationExtr(destinationExtr)
    , method(method)
{
    connect(pollTimer, &QTimer::timeout, this, [this] {
        if (m_intervalAfterFirstTick > 0) {
            pollTimer->setInterval(m_intervalAfterFirstTick);
            m_intervalAfterFirstTick = 0;
        }
    });
}

MyDownloader::~MyDownloader()
{
    // The arming thread ends at once; a request still in flight is dropped without running the completion
    // step on a half-destroyed downloader.
    wait();
    if (currentReply) {
        currentReply->disconnect(this);
        currentReply->abort();
        delete currentReply;
        currentReply = nullptr;
    }
}

void MyDownloader::run()
{
    // Runs on the new thread, but pollTimer and this object belong to the creating thread, so the ticks are
    // handled there.
    rearm();
}

void MyDownloader::initialize(QString fileName, QString url, QString destinationExtr, int method)
{
    cancel();
    if (m_failures > 0)
        noteSuccess(); // a new target starts without the old one's back-off
    this->fileName = fileName;
    outputFile.setFileName(Paths::inRoot(fileName));
    this->url = QUrl(url, QUrl::TolerantMode);
    this->destinationExtr = destinationExtr;
    this->method = method;
}

void MyDownloader::take(const DownloadJob& job)
{
    pollTimer->stop();
    initialize(job.fileName, job.url, job.destination, job.method);
    byteLimit = job.byteLimit;
    emptyDestinationFirst = job.emptyDestinationFirst;
    unpackedByteLimit = job.unpackedByteLimit;
    entryLimit = job.entryLimit;
    unpackStallMs = job.unpackStallMs;
    answerCheck = nullptr;
    m_intervalAfterFirstTick = 0;
    pollTimer->setInterval(job.pollMs);
    timeoutTimer->setInterval(job.timeoutMs);
}

void MyDownloader::startPolling(int firstTickMs)
{
    const int interval = m_intervalAfterFirstTick > 0 ? m_intervalAfterFirstTick : pollTimer->interval();
    m_intervalAfterFirstTick = firstTickMs < interval ? interval : 0;
    pollTimer->start(qMax(0, firstTickMs));
}

void MyDownloader::cancel()
{
    const bool busy = currentReply || m_unpacking;
    dropArchive();
    if (currentReply) {
        QNetworkReply* reply = currentReply;
        currentReply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    unpackProcess->cancel();
    if (m_unpacking)
        dropUnpacked();
    disconnect(timeoutTimer, &QTimer::timeout, this, &MyDownloader::abort);
    timeoutTimer->stop();
    if (busy)
        rearm();
}

void MyDownloader::rearm()
{
    connect(pollTimer, &QTimer::timeout, this, &MyDownloader::requestData, Qt::UniqueConnection);
}

void MyDownloader::requestData()
{
    disconnect(pollTimer, &QTimer::timeout, this, &MyDownloader::requestData);
    // A direct call while an answer is still on its way, or being unpacked, must not start a second one.
    if (currentReply || m_unpacking)
        return;

    if (method == 0) {
        currentReply = manager->get(QNetworkRequest(url));
    } else {
        preparePost();
        currentReply = manager->post(m_postRequest, m_postBody);
    }
    transferClock.restart();

    m_overLimit = false;
    m_answerRefused = false;
    m_timedOut = false;
    m_receivedBytes = 0;
    m_reportedBytes = 0;
    m_reportedTotal = -1;
    m_body.clear();
    // An answer mostly has the size of the last one: room for it at once, rather than growing chunk by chunk.
    if (!isArchive())
        m_body.reserve(replyBuffer.size());
    if (isArchive()) {
        m_archive = std::make_unique<QSaveFile>(outputFile.fileName());
        m_archiveWritten = m_archive->open(QIODevice::WriteOnly);
    }
    // The answer is taken out of the reply as it arrives, and the reply holds no more than this meanwhile, so
    // the size limit is checked before the bytes pile up anywhere.
    currentReply->setReadBufferSize(readBufferBytes);
    connect(currentReply, &QIODevice::readyRead, this, [this] { storeArrived(currentReply); });
    connect(currentReply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = currentReply ? currentReply->header(QNetworkRequest::ContentLengthHeader) : QVariant();
        if (length.isValid() && exceedsLimit(length.toLongLong()))
            abortOverLimit();
    });
    connect(currentReply, &QNetworkReply::downloadProgress, this, &MyDownloader::downloadProgress);
    connect(currentReply, &QNetworkReply::finished, this, &MyDownloader::downloadCompleted);

    timeoutTimer->start();
    connect(timeoutTimer, &QTimer::timeout, this, &MyDownloader::abort, Qt::UniqueConnection);
}

void MyDownloader::preparePost()
{
    // Comparing with the URL the request was made of costs far less than taking the URL apart on every tick.
    if (!m_postFor.isEmpty() && m_postFor == url)
        return;
    const QStringList pieces = url.toString().split(QLatin1Char('?'));
    m_postRequest = QNetworkRequest(QUrl(pieces.first(), QUrl::TolerantMode));
    m_postRequest.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    m_postBody = pieces.last().toUtf8();
    m_postFor = url;
}

bool MyDownloader::exceedsLimit(qint64 bytes) const { return byteLimit > 0 && bytes > byteLimit; }

void MyDownloader::abortOverLimit()
{
    if (!currentReply || m_overLimit)
        return;
    m_overLimit = true;
    currentReply->abort(); // finishes at once, through downloadCompleted's error path
}

void MyDownloader::storeArrived(QNetworkReply* reply)
{
    if (!reply || m_overLimit)
        return;
    // The bytes go from the reply straight into the answer's buffer, whose room was reserved for an answer of the
    // last one's size, or through one kept buffer into the archive's file: no chunk is made and copied again.
    for (qint64 available = reply->bytesAvailable(); available > 0; available = reply->bytesAvailable()) {
        if (exceedsLimit(m_receivedBytes + available)) {
            m_receivedBytes += available;
            return abortOverLimit();
        }
        // The reply holds at most readBufferBytes, but a reply without that limit is taken in steps of it.
        const int step = int(qMin<qint64>(available, readBufferBytes));
        QByteArray& into = m_archive ? m_chunk : m_body;
        const int had = m_archive ? 0 : m_body.size();
        into.resize(had + step);
        const qint64 got = reply->read(into.data() + had, step);
        into.resize(had + int(qMax<qint64>(got, 0)));
        if (got <= 0)
            return;
        m_receivedBytes += got;
        if (m_archive && m_archiveWritten)
            m_archiveWritten = m_archive->write(m_chunk) == got;
    }
}

void MyDownloader::dropArchive()
{
    if (m_archive)
        m_archive->cancelWriting(); // the output file keeps what it held
    m_archive.reset();
}

void MyDownloader::downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    if (exceedsLimit(bytesReceived) || exceedsLimit(bytesTotal))
        return abortOverLimit();
    m_reportedBytes = bytesReceived;
    m_reportedTotal = bytesTotal;
    const QString progress = downloadProgressText(bytesReceived, bytesTotal);
    const QString speed = downloadSpeedText(bytesReceived, transferClock.elapsed());
    emit updateProgress(progress, speed);
    emit updateProgress2(progress, speed);
}

bool MyDownloader::isArchive() const
{
    return QFileInfo(outputFile.fileName()).suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0;
}

void MyDownloader::noteFailure()
{
    if (retryBackoffLimitMs <= 0)
        return;
    if (m_failures == 0)
        m_intervalBeforeFailures = pollTimer->interval();
    ++m_failures;
    const qint64 grown = qint64(qMax(1, m_intervalBeforeFailures)) << qMin(m_failures - 1, 20);
    const int interval = int(qMin<qint64>(grown, qMax(retryBackoffLimitMs, m_intervalBeforeFailures)));
    if (pollTimer->interval() != interval)
        pollTimer->setInterval(interval); // restarts a running timer, so the wait counts from the failure
}

void MyDownloader::noteSuccess()
{
    if (m_failures == 0)
        return;
    m_failures = 0;
    pollTimer->setInterval(m_intervalBeforeFailures);
}

void MyDownloader::failRequest(QNetworkReply* reply)
{
    m_body.clear();
    reply->deleteLater();
    noteFailure();
    if (figures)
        figures->failed();
    emit responseError();
    rearm();
}

void MyDownloader::downloadCompleted()
{
    disconnect(timeoutTimer, &QTimer::timeout, this, &MyDownloader::abort);
    timeoutTimer->stop();

    QNetworkReply* reply = currentReply;
    currentReply = nullptr;
    if (!reply) {
        rearm();
        return;
    }
    reply->disconnect(this);

    if (reply->error() != QNetworkReply::NoError) {
        m_failureText = causeOf(reply);
        if (m_overLimit)
            qWarning("The answer for %s grew past %lld bytes and was dropped", qUtf8Printable(fileName), byteLimit);
        m_overLimit = false;
        dropArchive();
        return failRequest(reply);
    }

    storeArrived(reply);
    if (!isArchive() && answerCheck && !answerCheck(m_body)) {
        m_answerRefused = true;
        m_failureText = QStringLiteral("answer turned down");
        return failRequest(reply);
    }
    noteSuccess();
    if (figures)
        figures->answered(transferClock.elapsed(), m_receivedBytes, msSinceAnswer());
    m_answered.start();
    if (!isArchive()) {
        replyBuffer = m_body;
        m_body.clear();
        reply->deleteLater();
        overwriteFile(outputFile, replyBuffer);
        emit downloadfinished();
        rearm();
        return;
    }

    // An archive is complete on disk, unpacked and deleted; polling is re-armed once the unpack has ended.
    reply->deleteLater();
    const bool saved = m_archive && m_archiveWritten && m_archive->commit();
    m_archive.reset();
    if (!saved) {
        QFile::remove(outputFile.fileName());
        emit unpackFailed(QStringLiteral("The archive could not be saved"));
        rearm();
        return;
    }
    unpackArchive();
}

void MyDownloader::unpackArchive()
{
    m_unpacking = true;
    ++m_unpackRun;
    const QString archive = Paths::native(outputFile.fileName());
    const QString program = Platform::sevenZipProgram();

    // The archive comes from the network: look at its entries before letting 7-Zip write anything, and
    // unpack nothing of an archive that could put a file outside the destination folder or fill the disk.
    ProcessRunner::Watch watch;
    watch.stallMs = unpackStallMs;
    watch.outputLimit = listingBytesLimit;
    watch.stopPastLimit = true;
    unpackProcess->start(program, ArchiveListing::listArguments(archive), watch,
        [this, archive, program](const ProcessRunner::Result& listing) {
            if (!listing.started)
                return finishUnpack(QStringLiteral("7-Zip (%1) could not be started").arg(program));
            if (listing.outputCut) {
                qWarning("Refused to unpack %s: its listing is longer than %lld bytes", qUtf8Printable(fileName),
                    listingBytesLimit);
                return finishUnpack(QStringLiteral("The archive was refused: its listing is longer than %1")
                                        .arg(QLocale::c().formattedDataSize(listingBytesLimit)));
            }
            if (listing.stalled)
                return finishUnpack(QStringLiteral("7-Zip made no progress listing the archive"));
            if (listing.exitCode != 0)
                return finishUnpack(QStringLiteral("7-Zip could not read the archive"));
            checkListing(listing.output, archive, program);
        });
}

void MyDownloader::checkListing(const QByteArray& listing, const QString& archive, const QString& program)
{
    const ArchiveListing::Limits limits { unpackedByteLimit, entryLimit,
        QStorageInfo(Paths::dataRoot()).bytesAvailable() };
    // Tens of thousands of entries take a while to read; the event loop, and the live feed with it, goes on.
    auto verdict = std::make_shared<ArchiveListing::Verdict>();
    QThread* reader
        = QThread::create([listing, limits, verdict] { *verdict = ArchiveListing::check(listing, limits); });
    connect(reader, &QThread::finished, reader, &QObject::deleteLater);
    connect(reader, &QThread::finished, this, [this, run = m_unpackRun, verdict, archive, program] {
        if (run != m_unpackRun || !m_unpacking)
            return; // cancelled meanwhile
        if (!verdict->safe) {
            qWarning("Refused to unpack %s: entry \"%s\" %s", qUtf8Printable(fileName), qUtf8Printable(verdict->entry),
                qUtf8Printable(verdict->reason));
            return finishUnpack(QStringLiteral("The archive was refused: %1").arg(verdict->reason));
        }
        extractArchive(archive, program);
    });
    reader->start();
}

void MyDownloader::extractArchive(const QString& archive, const QString& program)
{
    if (emptyDestinationFirst && !Folders::emptyFolder(destinationExtr))
        return finishUnpack(QStringLiteral("The folder %1 could not be emptied").arg(Paths::native(destinationExtr)));
    // Progress is 7-Zip's percentage line (-bsp1) or the folder growing; the output itself is not needed.
    ProcessRunner::Watch watch;
    watch.stallMs = unpackStallMs;
    watch.outputLimit = 64 * 1024;
    watch.progress = [probe = std::make_shared<Folders::SizeProbe>(destinationExtr)] { return probe->latest(); };
    unpackProcess->start(program,
        { QStringLiteral("x"), archive, QStringLiteral("-o") + destinationExtr, QStringLiteral("-y"),
            QStringLiteral("-bsp1") },
        watch, [this](const ProcessRunner::Result& result) {
            if (!result.started)
                return finishUnpack(QStringLiteral("7-Zip could not be started"));
            if (result.stalled)
                return finishUnpack(
                    QStringLiteral("7-Zip made no progress for %1 s and was stopped").arg(unpackStallMs / 1000.0));
            if (result.exitCode != 0)
                return finishUnpack(QStringLiteral("7-Zip could not unpack the archive"));
            finishUnpack(QString());
        });
}

void MyDownloader::finishUnpack(const QString& failure)
{
    m_unpacking = false;
    QFile::remove(outputFile.fileName());
    if (failure.isEmpty()) {
        emit downloadfinished();
    } else {
        if (emptyDestinationFirst)
            Folders::emptyFolder(destinationExtr);
        emit unpackFailed(failure);
    }
    rearm();
}

void MyDownloader::dropUnpacked()
{
    m_unpacking = false;
    ++m_unpackRun;
    QFile::remove(outputFile.fileName());
    if (emptyDestinationFirst)
        Folders::emptyFolder(destinationExtr);
}

QString MyDownloader::causeOf(const QNetworkReply* reply) const
{
    if (m_overLimit)
        return QStringLiteral("grew past %1 bytes").arg(byteLimit);
    if (m_timedOut)
        return QStringLiteral("timed out after %1 s").arg(timeoutTimer->interval() / 1000.0);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() >= 400)
        return QStringLiteral("HTTP %1").arg(status.toInt());
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("refused");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("closed early");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("host not found");
    case QNetworkReply::ProtocolFailure:
        // Qt's own text for a compressed body that does not decompress.
        if (reply->errorString().contains(QLatin1String("Data corrupted")))
            return QStringLiteral("bad gzip");
        break;
    default:
        break;
    }
    return reply->errorString();
}

void MyDownloader::abort()
{
    if (currentReply) {
        m_timedOut = true;
        currentReply->abort(); // finishes at once, through downloadCompleted's error path
    }
    rearm();
}

QString downloadProgressText(qlonglong bytesReceived, qlonglong bytesTotal)
{
    // Qt reports a total of -1 while the size is unknown (and 0 for an empty body): no share can be given.
    if (bytesTotal <= 0)
        return QStringLiteral("0");
    const float percent = float(bytesReceived * 100) / float(bytesTotal);
    return QString::number(percent, 'g', 6);
}

QString downloadSpeedText(qlonglong bytesReceived, qint64 elapsedMs)
{
    // A report within the first millisecond counts as one millisecond: a finite upper bound rather than an
    // endless speed.
    const qint64 ms = elapsedMs < 1 ? 1 : elapsedMs;
    double speed = double(bytesReceived) * 1000.0 / double(ms);
    QString unit;
    if (speed < 1024) {
        unit = QStringLiteral("bytes/sec");
    } else if (speed < 1024 * 1024) {
        speed /= 1024;
        unit = QStringLiteral("kB/s");
    } else {
        speed /= 1024 * 1024;
        unit = QStringLiteral("MB/s");
    }
    return QStringLiteral("%1 %2").arg(speed, 3, 'f', 1).arg(unit);
}
