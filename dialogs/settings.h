#pragma once

#include <QDialog>

namespace Ui {
class settings;
}

// The user's options: data mode, start-up backfill, fast backfill, saving AmiBroker's layout at close and
// ending AmiBroker at close. The options are written to the settings store only when the user confirms.
class settings : public QDialog {
    Q_OBJECT
public:
    explicit settings(QWidget* parent = nullptr);
    ~settings() override;

    Ui::settings* ui;
    int dataMode = 0; // last loaded "Data Mode"
    bool controlAmibrokerSetting = true; // last loaded "controlAmibroker"; read by the main window at close

    // Copies the stored values into the widgets and the two members.
    void loadSettings();

public slots:
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();
};
