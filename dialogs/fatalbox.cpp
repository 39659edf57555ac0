// The box that ends the program.
#include "dialogs/fatalbox.h"

#include "app/endprocess.h"
#include "app/eventlog.h"
#include "dialogs/infobox.h"

#include <QCoreApplication>
#include <QMetaObject>

void informAndQuit(QWidget* parent, const QString& why, const QString& title, const QString& text)
{
    EventLog::error("close", QStringLiteral("the program gives up, telling the user \"%1\": %2").arg(title, text));
    informPlain(parent, title, text);
    endProcessNow(0, why);
}

void informAndEnd(QWidget* parent, const QString& title, const QString& text)
{
    EventLog::info("close", QStringLiteral("the program ends, telling the user \"%1\": %2").arg(title, text));
    informPlain(parent, title, text);
    // Queued because exit has no effect before an event loop runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}
