#pragma once

#include <QByteArray>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class ProcessRunner;

namespace Ui {
class updator;
}

// The self-update: downloads the release archive named by the account record together with its detached
// signature, checks the signature with the publisher's key from the configuration, unpacks the archive into
// the working folder and runs the update script, then ends the process. Anything short of an authentic
// archive is a failed download: one box, nothing unpacked, nothing run.
class updator : public QDialog {
    Q_OBJECT
public:
    explicit updator(QWidget* parent = nullptr);
    ~updator() override;

    QNetworkAccessManager* networkManager = nullptr;
    QByteArray replyData;
    QUrl updateUrl;
    QNetworkReply* updateReply = nullptr;
    QFile updateFile;
    ProcessRunner* installProcess = nullptr;
    QString updateFileName;
    QElapsedTimer progressClock;
    Ui::updator* ui;

    static constexpr int installWaitMs = 30000;

    // The bar's new value for a progress report, or current when the share is outside 0..100
    // (as when the server sends no total size).
    static int progressValue(qint64 bytesReceived, qint64 bytesTotal, int current);

public slots:
    void startDownload(QString url);
    void requestData();
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void downloadCompleted();

private:
    void signatureCompleted();
    void install();
    [[noreturn]] void failDownload();

    QNetworkReply* m_signatureReply = nullptr;
    QString m_urlText;
};
