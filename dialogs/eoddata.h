#pragma once

#include <QDialog>

class QCloseEvent;

namespace Ui {
class eoddata;
}

// The end-of-day backfill choice: a feed, a period and whether only watch-list symbols are imported.
// "Backfill" hands the archive name to whoever listens to doBackfill() and closes the dialog, which is
// deleted once closed, however it is closed.
class eoddata : public QDialog {
    Q_OBJECT
public:
    explicit eoddata(QWidget* parent = nullptr);
    ~eoddata() override;

    Ui::eoddata* ui;
    bool watchListOnly = true; // the check box's state when "Backfill" was last pressed

    // The archive of the chosen feed and period ("CASH-1.zip").
    QString archiveName() const;

public slots:
    void on_backfillButton_clicked();

signals:
    void doBackfill(QString symbol);

protected:
    void closeEvent(QCloseEvent* event) override;
};
