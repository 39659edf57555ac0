#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;
class ProcessRunner;

// The program's one HTTP client. It polls one URL: on every tick of pollTimer, while no request is in flight,
// it sends the request, writes a successful answer whole to <data root>/<fileName>, unpacks it with 7-Zip when
// the name ends in ".zip", and signals completion. timeoutTimer aborts a request that takes too long, byteLimit
// one that grows too large. An archive goes to disk as it arrives (into a temporary file that takes the
// output file's place once complete); any other answer is kept whole in replyBuffer.
//
// The thread only arms polling; requests, files, unpacking and signals all happen on the event loop of the
// thread that created the downloader. Unpacking runs 7-Zip without blocking that loop: the downloader counts
// as busy (nothing is sent) until the unpack has ended.
class MyDownloader : public QThread {
    Q_OBJECT
public:
    MyDownloader(QString fileName, QString url, QString destinationExtr, int method);
    ~MyDownloader() override;

    QNetworkAccessManager* manager;
    QByteArray replyBuffer; // body of the last successful answer that is not an archive
    QUrl url;
    QNetworkReply* currentReply = nullptr;
    QTimer* pollTimer;
    QTimer* timeoutTimer;
    QFile outputFile;
    ProcessRunner* unpackProcess;
    QString fileName;
    QString destinationExtr;
    QElapsedTimer transferClock;
    int method = 0; // 0 GET, anything else POST

    // When above 0, failed requests back off: after n failures in a row pollTimer's interval is the interval
    // it had before the first failure times 2^(n-1), at most this many milliseconds; a success or a re-target
    // goes back to the interval before the first failure.
    int retryBackoffLimitMs = 0;

    // When above 0, an answer that grows past this many bytes (or announces more) is aborted and handled as a
    // failed request.
    qint64 byteLimit = 0;

    // When set, the destination folder is emptied before an archive is unpacked into it, so that no file of
    // an earlier or interrupted archive is taken for one of this archive.
    bool emptyDestinationFirst = false;

    // The unpacking step's time limit for an archive of the given size: 30 s, and one more second for every
    // 4 MiB beyond the first 100 MiB.
    static int unpackTimeoutMs(qint64 archiveBytes);

public slots:
    // Re-targets the downloader. A request in flight, or an unpack under way, belongs to the old target: it is
    // dropped, and nothing of it is written, unpacked or signalled.
    void initialize(QString fileName, QString url, QString destinationExtr, int method = 0);
    // Drops the request in flight or the unpack under way, as initialize() does, and re-arms polling.
    void cancel();
    void requestData();
    void downloadCompleted();
    void abort();
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);

signals:
    void updateProgress(QString progress, QString speed);
    void updateProgress2(QString progress, QString speed);
    void downloadfinished();
    void responseError();
    // An archive arrived but could not be unpacked (7-Zip missing, failing, cut off at its time limit, or the
    // archive refused as unsafe): nothing was unpacked that can be trusted, and downloadfinished() does not
    // follow. The text says what happened, for the user.
    void unpackFailed(QString reason);

protected:
    void run() override; // arms polling and ends

private:
    void storeArrived(QNetworkReply* reply);
    bool exceedsLimit(qint64 bytes) const;
    void abortOverLimit();
    void dropArchive();
    bool isArchive() const;
    void rearm();
    void noteFailure();
    void noteSuccess();
    void unpackArchive(qint64 archiveBytes);
    void extractArchive(const QString& archive, const QString& program, qint64 deadlineMs);
    void finishUnpack(const QString& failure);

    QElapsedTimer m_unpackClock;
    std::unique_ptr<QSaveFile> m_archive; // the archive on its way to disk
    bool m_archiveWritten = true; // every byte so far reached m_archive
    QByteArray m_body; // a text answer so far
    qint64 m_receivedBytes = 0;
    static constexpr qint64 readBufferBytes = 256 * 1024;
    bool m_overLimit = false;
    int m_failures = 0;
    int m_intervalBeforeFailures = 0;
};

// The progress and speed texts of one progress report ("37.5", "12.3 kB/s").
QString downloadProgressText(qlonglong bytesReceived, qlonglong bytesTotal);
QString downloadSpeedText(qlonglong bytesReceived, qint64 elapsedMs);
