#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class ProcessRunner;

// The program's one HTTP client. It polls one URL: on every tick of pollTimer, while no request is in flight,
// it sends the request, writes a successful answer whole to <data root>/<fileName>, unpacks it with 7-Zip when
// the name ends in ".zip", and signals completion. timeoutTimer aborts a request that takes too long.
//
// The thread only arms polling; requests, files, unpacking and signals all happen on the event loop of the
// thread that created the downloader.
class MyDownloader : public QThread {
    Q_OBJECT
public:
    MyDownloader(QString fileName, QString url, QString destinationExtr, int method);
    ~MyDownloader() override;

    QNetworkAccessManager* manager;
    QByteArray replyBuffer; // body of the last successful answer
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

    // How long the unpacking step waits for 7-Zip.
    static constexpr int unpackTimeoutMs = 30000;

public slots:
    void initialize(QString fileName, QString url, QString destinationExtr, int method = 0);
    void requestData();
    void downloadCompleted();
    void abort();
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);

signals:
    void updateProgress(QString progress, QString speed);
    void updateProgress2(QString progress, QString speed);
    void downloadfinished();
    void responseError();

protected:
    void run() override; // arms polling and ends

private:
    void unpackArchive();
};

// The progress and speed texts of one progress report ("37.5", "12.3 kB/s").
QString downloadProgressText(qlonglong bytesReceived, qlonglong bytesTotal);
QString downloadSpeedText(qlonglong bytesReceived, qint64 elapsedMs);
