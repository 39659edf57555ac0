// Information boxes that show their text as plain text.
#include "dialogs/infobox.h"

#include <QMessageBox>

void informPlain(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
