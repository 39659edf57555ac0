#include "dialogs/settings.h"

#include "ui_settings.h"

#include "app/settingsstore.h"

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
    namespace Key = SettingsStore::Key;
    const auto store = SettingsStore::open();
    ui->autoBackfill5->setChecked(store->value(Key::disableAutoBackfill5, false).toBool());
    ui->fastBackfill->setChecked(store->value(Key::fastBackfill, false).toBool());
    ui->saveLayout->setChecked(store->value(Key::saveLayout, false).toBool());
    ui->controlAmibroker->setChecked(store->value(Key::controlAmibroker, false).toBool());
    dataMode = store->value(Key::dataMode, 0).toInt();
    controlAmibrokerSetting = store->value(Key::controlAmibroker, false).toBool();
    // The group is exclusive, so checking one button unchecks the other.
    if (dataMode == 2)
        ui->mode2->setChecked(true);
    else
        ui->mode1->setChecked(true);
}

void settings::on_buttonBox_accepted()
{
    namespace Key = SettingsStore::Key;
    {
        const auto store = SettingsStore::open();
        store->setValue(Key::disableAutoBackfill5, ui->autoBackfill5->isChecked());
        store->setValue(Key::fastBackfill, ui->fastBackfill->isChecked());
        store->setValue(Key::saveLayout, ui->saveLayout->isChecked());
        store->setValue(Key::controlAmibroker, ui->controlAmibroker->isChecked());
        store->setValue(Key::dataMode, ui->mode1->isChecked() ? 1 : 2);
    }
    loadSettings();
    close();
}

void settings::on_buttonBox_rejected() { close(); }
