#include "dialogs/fatalbox.h"

#include "app/endprocess.h"

#include <QMessageBox>

void informAndQuit(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
    endProcessNow(0);
}
