#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QObject>
#include <QSaveFile>
#include <QString>
#include <QUrl>

#include "app/updatesignature.h"

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class ProcessRunner;

// The self-update's transfer and checks: the release archive named by the account record and its signed
// statement (.sig), each within its limits (size, a stall, a minimum rate, an overall cap), and the check that the
// publisher signed exactly this archive under this name and version. Only then does the download become the
// archive file in the working folder, which is unpacked there before the update script is started and the
// process ends. Anything short of that is failed(): nothing kept, nothing unpacked, nothing run, and the
// running version goes on.
class UpdateDownload : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qint64 bytes = 0; // the archive's most bytes
        int stallSeconds = 0; // given up after this long without a byte
        // ... and when fewer bytes of the archive than rateBytes came in a period of rateSeconds
        qint64 rateBytes = 0;
        int rateSeconds = 0;
        QByteArray publicKey; // the publisher's Ed25519 key; without it nothing verifies
    };

    // The slowest link on which the largest allowed archive still arrives before the overall cap.
    static constexpr qint64 slowLinkBytesPerSecond = 2048;
    // The overall cap on the download (archive and statement): the largest allowed archive at the slow link's
    // rate, and a minute more for connecting and the statement. However steadily bytes come, it ends there.
    static qint64 capMs(const Limits& limits);

    // Why an update was not installed, as the trader is told.
    enum class Failure {
        Connection, // the archive or its statement did not come whole
        NotPublisher, // it is not the release the publisher signed under this name and version
        Damaged, // signed, but its files do not unpack whole or are not those the statement lists
        FolderNotWritable, // the program's folder cannot be written
    };

    // The box's text for a failure: what went wrong in the trader's words, and that this version goes on.
    // detail: the system's reason, shown only for a folder that cannot be written ("Access denied.").
    static QString failureText(
        Failure failure, const QString& offeredVersion, const QString& runningVersion, const QString& detail);

    explicit UpdateDownload(const Limits& limits, QObject* parent = nullptr);
    ~UpdateDownload() override;

    static constexpr int installWaitMs = 30000;

    // url: the account record's LatestVersionPath; version: its LatestVersionRT, which the statement must name.
    void start(const QString& url, const QString& version);

    // The progress bar's value for a report, or current when the share is outside 0..100 (as when the server
    // sends no total size).
    static int progressValue(qint64 bytesReceived, qint64 bytesTotal, int current);

    // The archive's bytes taken in so far.
    qint64 receivedBytes() const { return m_received; }

    // The clock the rate and the cap are measured on, in milliseconds; a steady clock unless a test sets one.
    void setClock(std::function<qint64()> nowMs);
    // Ends the download when a rate period has closed with too few bytes of the archive, or the cap has
    // passed. The pace timer calls it every second.
    void checkPace();

signals:
    void progress(qint64 bytesReceived, qint64 bytesTotal);
    // Nothing was installed; the program goes on with the version that runs.
    void failed(UpdateDownload::Failure failure, const QString& detail);

private:
    void requestArchive();
    void archiveDataArrived();
    void archiveCompleted();
    void signatureDataArrived();
    void signatureCompleted();
    void install();
    void giveUp(QNetworkReply* reply, Failure failure, const QString& why, const QString& detail = QString());
    // Logs why: nothing is installed. detail: what failureText() shows of it.
    void fail(Failure failure, const QString& why, const QString& detail = QString());

    Limits m_limits;
    QNetworkAccessManager* m_network;
    ProcessRunner* m_install;
    QTimer* m_stallTimer;
    QTimer* m_paceTimer;
    QElapsedTimer m_steady;
    std::function<qint64()> m_clock;
    qint64 m_startedMs = 0;
    qint64 m_periodStartMs = 0;
    qint64 m_periodBytes = 0; // of the archive, since m_periodStartMs
    QUrl m_url;
    QString m_urlText;
    QString m_fileName; // the archive's name on the server, which its statement must name
    QString m_version;
    QNetworkReply* m_archiveReply = nullptr;
    QNetworkReply* m_signatureReply = nullptr;
    std::unique_ptr<QSaveFile> m_file; // the archive as it arrives; the archive is never held in memory
    QByteArray m_signature;
    QList<UpdateSignature::FileEntry> m_files; // as the verified statement lists them
    QString m_archivePath; // once kept
    QString m_stagingPath; // once made
    QCryptographicHash m_hash { QCryptographicHash::Sha256 };
    qint64 m_received = 0;
    bool m_failed = false;
};
