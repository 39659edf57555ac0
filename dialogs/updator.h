#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDialog>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class ProcessRunner;

namespace Ui {
class updator;
}

// The self-update: downloads the release archive named by the account record together with its signed
// statement (.sig), checks that the publisher signed exactly this archive under this name and version,
// unpacks it into the working folder and runs the update script, then ends the process. Anything short of
// that is a failed download: one box, nothing kept, nothing unpacked, nothing run.
//
// The archive goes to disk as it arrives, under a fixed local name, and becomes that file only once it is
// verified; an answer past the configured size, one that stalls, or a download that passes its deadline is
// given up.
class updator : public QDialog {
    Q_OBJECT
public:
    explicit updator(QWidget* parent = nullptr);
    ~updator() override;

    QNetworkAccessManager* networkManager = nullptr;
    QByteArray replyData; // the .sig answer; the archive itself is never held in memory
    QUrl updateUrl;
    QNetworkReply* updateReply = nullptr;
    std::unique_ptr<QSaveFile> updateFile; // the archive as it arrives, in the working folder
    ProcessRunner* installProcess = nullptr;
    QString updateFileName; // the archive's name on the server, which its statement must name
    QElapsedTimer progressClock;
    Ui::updator* ui;

    static constexpr int installWaitMs = 30000;

    // The bar's new value for a progress report, or current when the share is outside 0..100
    // (as when the server sends no total size).
    static int progressValue(qint64 bytesReceived, qint64 bytesTotal, int current);

public slots:
    // url: the account record's LatestVersionPath; version: its LatestVersionRT, which the statement must name.
    void startDownload(QString url, QString version);
    void requestData();
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void downloadCompleted();

private:
    void archiveDataArrived();
    void signatureDataArrived();
    void signatureCompleted();
    void install();
    [[noreturn]] void giveUp(QNetworkReply* reply);
    [[noreturn]] void failDownload();

    QNetworkReply* m_signatureReply = nullptr;
    QTimer* m_stallTimer = nullptr;
    QTimer* m_deadlineTimer = nullptr;
    QCryptographicHash m_hash { QCryptographicHash::Sha256 };
    qint64 m_received = 0;
    QString m_urlText;
    QString m_version;
};
