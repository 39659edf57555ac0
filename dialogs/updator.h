#pragma once

#include <QDialog>
#include <QString>

class UpdateDownload;

namespace Ui {
class updator;
}

// The self-update's window: shows the download's progress, and the box that ends the program when the update
// cannot be had. The download, its limits and checks and the install are UpdateDownload's.
class updator : public QDialog {
    Q_OBJECT
public:
    explicit updator(QWidget* parent = nullptr);
    ~updator() override;

    Ui::updator* ui;
    UpdateDownload* download;

public slots:
    // url: the account record's LatestVersionPath; version: its LatestVersionRT, which the statement must name.
    void startDownload(QString url, QString version);
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
};
