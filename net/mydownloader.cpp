#include "net/mydownloader.h"

#include "app/paths.h"
#include "net/archivelisting.h"
#include "platform/platform.h"
#include "platform/processrunner.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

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
{ }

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
    connect(pollTimer, &QTimer::timeout, this, &MyDownloader::requestData, Qt::UniqueConnection);
}

void MyDownloader::initialize(QString fileName, QString url, QString destinationExtr, int method)
{
    this->fileName = fileName;
    outputFile.setFileName(Paths::inRoot(fileName));
    this->url = QUrl(url, QUrl::TolerantMode);
    this->destinationExtr = destinationExtr;
    this->method = method;
}

void MyDownloader::requestData()
{
    disconnect(pollTimer, &QTimer::timeout, this, &MyDownloader::requestData);
    // A direct call while an answer is still on its way must not orphan that reply.
    if (currentReply)
        return;

    if (method == 0) {
        currentReply = manager->get(QNetworkRequest(url));
    } else {
        const QStringList pieces = url.toString().split(QLatin1Char('?'));
        QNetworkRequest request(QUrl(pieces.first(), QUrl::TolerantMode));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        currentReply = manager->post(request, pieces.last().toUtf8());
    }
    transferClock.restart();

    connect(currentReply, &QNetworkReply::downloadProgress, this, &MyDownloader::downloadProgress);
    connect(currentReply, &QNetworkReply::finished, this, &MyDownloader::downloadCompleted);

    timeoutTimer->start();
    connect(timeoutTimer, &QTimer::timeout, this, &MyDownloader::abort, Qt::UniqueConnection);
}

void MyDownloader::downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    const QString progress = downloadProgressText(bytesReceived, bytesTotal);
    const QString speed = downloadSpeedText(bytesReceived, transferClock.elapsed());
    emit updateProgress(progress, speed);
    emit updateProgress2(progress, speed);
}

void MyDownloader::downloadCompleted()
{
    disconnect(timeoutTimer, &QTimer::timeout, this, &MyDownloader::abort);
    timeoutTimer->stop();

    QNetworkReply* reply = currentReply;
    currentReply = nullptr;
    if (!reply) {
        connect(pollTimer, &QTimer::timeout, this, &MyDownloader::requestData, Qt::UniqueConnection);
        return;
    }
    reply->disconnect(this);

    if (reply->error() != QNetworkReply::NoError) {
        emit responseError();
        reply->deleteLater();
    } else {
        replyBuffer = reply->readAll();
        if (outputFile.open(QIODevice::WriteOnly)) {
            outputFile.write(replyBuffer);
            outputFile.close();
        }
        if (QFileInfo(outputFile.fileName()).suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0) {
            unpackArchive();
            QFile::remove(outputFile.fileName());
        }
        reply->deleteLater();
        emit downloadfinished();
    }

    connect(pollTimer, &QTimer::timeout, this, &MyDownloader::requestData, Qt::UniqueConnection);
}

void MyDownloader::unpackArchive()
{
    const QString archive = Paths::native(outputFile.fileName());
    const QString program = Platform::sevenZipProgram();
    // One budget for listing and unpacking together, so a missing or stuck 7-Zip holds the step no longer
    // than one unpack would.
    const QDeadlineTimer deadline(unpackTimeoutMs);

    // The archive comes from the network: look at its entries before letting 7-Zip write anything, and
    // unpack nothing of an archive that could put a file outside the destination folder.
    const ProcessRunner::Result listing
        = unpackProcess->run(program, ArchiveListing::listArguments(archive), int(deadline.remainingTime()));
    if (!listing.started) // a missing 7-Zip goes unreported, like any other failure of the unpack step
        return;
    if (!listing.finished || listing.exitCode != 0) {
        qWarning("Could not list the archive %s; nothing unpacked", qUtf8Printable(fileName));
        return;
    }
    const ArchiveListing::Verdict verdict = ArchiveListing::check(listing.output);
    if (!verdict.safe) {
        qWarning("Refused to unpack %s: entry \"%s\" %s", qUtf8Printable(fileName), qUtf8Printable(verdict.entry),
            qUtf8Printable(verdict.reason));
        return;
    }

    const qint64 left = deadline.remainingTime();
    if (left <= 0)
        return;
    unpackProcess->run(program,
        { QStringLiteral("x"), archive, QStringLiteral("-o") + destinationExtr, QStringLiteral("-y") }, int(left));
}

void MyDownloader::abort()
{
    if (currentReply)
        currentReply->abort(); // finishes at once, through downloadCompleted's error path
    connect(pollTimer, &QTimer::timeout, this, &MyDownloader::requestData, Qt::UniqueConnection);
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
