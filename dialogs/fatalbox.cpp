#include "dialogs/fatalbox.h"

#include "app/endprocess.h"

#include "dialogs/infobox.h"

void informAndQuit(QWidget* parent, const QString& title, const QString& text)
{
    informPlain(parent, title, text);
    endProcessNow(0);
}
