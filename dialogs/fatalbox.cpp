#include "dialogs/fatalbox.h"

#include "app/endprocess.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>

void informAndQuit(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
    endProcessNow(0);
}

void informAndEnd(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}
