#include "startup/authdialog.h"

#include <QSqlQuery>
#include <QTimer>

authDialog::authDialog(QWidget* parent)
    : QDialog(parent)
{
}

authDialog::~authDialog() = default;

void authDialog::startUp() {}
void authDialog::checkIfAlreadyExists() {}
void authDialog::checkConnection() {}
void authDialog::backfillAtStartup(int) {}
void authDialog::restart() {}
