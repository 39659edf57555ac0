#pragma once

#include <QDialog>
#include <QString>

class UpdateDownload;

namespace Ui {
class updator;
}

// The self-update's window: shows the download's progress, and the box that tells why an update was not
// installed; after it the window goes and abandoned() lets the start-up go on with the running version. The
// download, its limits and checks and the install are UpdateDownload's.
class updator : public QDialog {
    Q_OBJECT
public:
    explicit updator(QWidget* parent = nullptr);
    ~updator() override;

    Ui::updator* ui;
    UpdateDownload* download;

    // What the trader was told when the update was not installed; empty before.
    QString failureText() const { return m_failureText; }

private:
    QString m_version;
    QString m_failureText;

signals:
    // The update was not installed and the trader has been told why: this version goes on.
    void abandoned();

public slots:
    // url: the account record's LatestVersionPath; version: its LatestVersionRT, which the statement must name.
    void startDownload(QString url, QString version);
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
};
