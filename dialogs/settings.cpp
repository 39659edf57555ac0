// The settings dialog.
#include "dialogs/settings.h"

#include "ui_settings.h"

#include "app/eventlog.h"
#include "app/settingsstore.h"

// Shows the stored options as widgets and writes them back on confirmation. Construction and
// confirmation both end in loadSettings(), so the widgets and the two members that other code can
// read come from one read of the store. Cancelling only closes the dialog: edited widgets keep
// their state until loadSettings() runs again.
settings::settings(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::settings)
{
    controlAmibrokerSetting = true;
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    loadSettings();
}

settings::~settings() { delete ui; }

void settings::loadSettings()
{
    using namespace SettingsStore;
    const auto store = SettingsStore::open();
    ui->autoBackfill5->setChecked(read(*store, disableAutoBackfill5));
    ui->fastBackfill->setChecked(read(*store, fastBackfill));
    ui->saveLayout->setChecked(read(*store, saveLayout));
    ui->controlAmibroker->setChecked(read(*store, controlAmibroker));
    // Qualified because the member dataMode hides the store's name of the same spelling.
    dataMode = read(*store, SettingsStore::dataMode);
    controlAmibrokerSetting = read(*store, controlAmibroker);
    // The group is exclusive, so checking one button unchecks the other.
    if (dataMode == 2)
        ui->mode2->setChecked(true);
    else
        ui->mode1->setChecked(true);
}

void settings::on_buttonBox_accepted()
{
    using namespace SettingsStore;
    {
        const auto store = SettingsStore::open();
        write(*store, disableAutoBackfill5, ui->autoBackfill5->isChecked());
        write(*store, fastBackfill, ui->fastBackfill->isChecked());
        write(*store, saveLayout, ui->saveLayout->isChecked());
        write(*store, controlAmibroker, ui->controlAmibroker->isChecked());
        // Loading shows any value but 2 as mode 1, so a stored 0 becomes 1 once the user confirms.
        write(*store, SettingsStore::dataMode, ui->mode1->isChecked() ? 1 : 2);
        EventLog::info("settings", QStringLiteral("changed in Settings: ") + describeOptions(*store));
    }
    loadSettings();
    close();
}

void settings::on_buttonBox_rejected() { close(); }
