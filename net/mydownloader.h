#pragma once

#include "app/config.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkRequest>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

struct DownloadJob;
class LiveFigures;
class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;
class ProcessRunner;

// The polling HTTP client of the live feed and of backfill (the self-update has UpdateDownload beside it). It
// polls one URL: on every tick of pollTimer, while no request is in flight, it sends the request, writes a
// successful answer whole to <data root>/<fileName>, unpacks it with 7-Zip when the name ends in ".zip", and
// signals completion. timeoutTimer aborts a request that takes too long, byteLimit one that grows too large. An
// archive goes to disk as it arrives (into a temporary file that takes the output file's place once complete);
// any other answer is kept whole in replyBuffer.
//
// The thread only arms polling; requests, files, unpacking and signals all happen on the event loop of the
// thread that created the downloader. Unpacking runs 7-Zip without blocking that loop, and the listing that
// comes before it is checked on a thread of its own: the downloader counts as busy (nothing is sent) until the
// unpack has ended.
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

    // When set, the destination folder holds nothing but this downloader's archives: it is emptied before an
    // archive is unpacked into it, so that no file of an earlier archive is taken for one of this archive, and
    // again after an unpack that was refused, failed or stopped, so that nothing half-done stays on the disk.
    bool emptyDestinationFirst = false;

    // When set, each answer's time and size and each failure are counted there (the live feed's summary).
    LiveFigures* figures = nullptr;

    // An archive is refused before anything is unpacked when its entries add up to more bytes than this, or
    // when it holds more entries, or when its entries do not fit in the free space of the data root's disk.
    qint64 unpackedByteLimit = FeroluxConfig().archiveUnpackedBytes;
    int entryLimit = FeroluxConfig().archiveEntries;
    // 7-Zip is stopped when it has gone this long without output and without the disk filling further.
    int unpackStallMs = FeroluxConfig().unpackStallSeconds * 1000;
    // A listing longer than this is cut off, and the archive refused: it has far more entries than any limit.
    static constexpr qint64 listingBytesLimit = qint64(16) << 20;

    // When set, a text answer that it turns down counts as a failed request (an error page served with status
    // 200, a portal's login page): nothing is written, responseError() is emitted, and answerRefused() tells it
    // from a failure of the network or the server. take() clears it.
    std::function<bool(const QByteArray& body)> answerCheck;
    // The last request failed because answerCheck turned its answer down.
    bool answerRefused() const { return m_answerRefused; }
    // What made the last failed request fail, for the log: "HTTP 503", "timed out after 90 s", "closed early",
    // "refused", "bad gzip", "grew past 1048576 bytes", "answer turned down", or the network's own text.
    QString failureText() const { return m_failureText; }
    // The bytes of the answer on its way as its last progress report had them; its total is below 0 while the
    // server has not said.
    qint64 reportedBytes() const { return m_reportedBytes; }
    qint64 reportedTotal() const { return m_reportedTotal; }
    // A request is in flight, or an archive is being unpacked.
    bool isBusy() const { return currentReply || m_unpacking; }

    // Takes on a job at once: re-targets the downloader (as initialize() does), sets its limits, and gives both
    // timers the job's intervals. Polling stays stopped until the caller starts pollTimer.
    void take(const DownloadJob& job);

    // Starts polling with its first tick firstTickMs from now. A first tick longer than the interval becomes
    // the interval (a back-off carried over); a shorter one is followed by ticks at the interval again.
    void startPolling(int firstTickMs);
    // Milliseconds since the last successful answer was written; -1 before the first.
    qint64 msSinceAnswer() const { return m_answered.isValid() ? m_answered.elapsed() : -1; }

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
    // An archive arrived but could not be unpacked (7-Zip missing, failing, stopped for making no progress, or
    // the archive refused as unsafe or too large): nothing of it is left in the destination folder, and
    // downloadfinished() does not follow. The text says what happened, for the user.
    void unpackFailed(QString reason);

protected:
    void run() override; // arms polling and ends

private:
    void storeArrived(QNetworkReply* reply);
    void preparePost();
    bool exceedsLimit(qint64 bytes) const;
    void abortOverLimit();
    void dropArchive();
    bool isArchive() const;
    void rearm();
    void noteFailure();
    void failRequest(QNetworkReply* reply); // the request failed: nothing is written, responseError() follows
    QString causeOf(const QNetworkReply* reply) const;
    void noteSuccess();
    void unpackArchive();
    void checkListing(const QByteArray& listing, const QString& archive, const QString& program);
    void extractArchive(const QString& archive, const QString& program);
    void finishUnpack(const QString& failure);
    void dropUnpacked();

    bool m_unpacking = false; // from the archive's arrival until its unpack has ended
    quint64 m_unpackRun = 0; // tells a listing check that ends after a cancel() from one that still counts
    std::unique_ptr<QSaveFile> m_archive; // the archive on its way to disk
    bool m_archiveWritten = true; // every byte so far reached m_archive
    QByteArray m_body; // a text answer so far
    QByteArray m_chunk; // an archive's bytes on their way from the reply to the file
    // The POST request and body taken from the URL they were made of, kept until the URL changes: a watch list
    // of thousands of symbols makes the URL long, and it changes only with the watch list or the account.
    QUrl m_postFor; // empty until the first POST
    QNetworkRequest m_postRequest;
    QByteArray m_postBody;
    qint64 m_receivedBytes = 0;
    qint64 m_reportedBytes = 0;
    qint64 m_reportedTotal = -1;
    static constexpr qint64 readBufferBytes = 256 * 1024;
    bool m_overLimit = false;
    bool m_answerRefused = false;
    bool m_timedOut = false; // the request on its way was aborted by timeoutTimer
    QString m_failureText;
    int m_failures = 0;
    int m_intervalBeforeFailures = 0;
    int m_intervalAfterFirstTick = 0; // set while a short first tick is pending
    QElapsedTimer m_answered;
};

// The progress and speed texts of one progress report ("37.5", "12.3 kB/s").
QString downloadProgressText(qlonglong bytesReceived, qlonglong bytesTotal);
QString downloadSpeedText(qlonglong bytesReceived, qint64 elapsedMs);
