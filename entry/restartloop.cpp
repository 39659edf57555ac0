// The restart loop, which owns the QApplication of each cycle.
#include "entry/restartloop.h"

#include "app/cycle.h"
#include "app/eventlog.h"
#include "app/identity.h"
#include "platform/platform.h"

#include <QApplication>

int runRestartLoop(int& argc, char** argv, const std::function<std::unique_ptr<QObject>()>& startCycle,
    const std::function<void(int)>& onCycleEnd)
{
    for (;;) {
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
        int result = 0;
        {
            QApplication app(argc, argv);
            QCoreApplication::setOrganizationName(Identity::organisation);
            QCoreApplication::setApplicationName(Identity::application);
            QGuiApplication::setApplicationDisplayName(QString());
            QCoreApplication::setApplicationVersion(Identity::version);
            {
                Cycle cycle;
                std::unique_ptr<QObject> controller = startCycle();
                result = QApplication::exec();
                if (result == Identity::restartCode)
                    EventLog::info("restart",
                        QStringLiteral("the cycle ends with the restart code %1; a new one begins")
                            .arg(Identity::restartCode));
                else
                    EventLog::info("close", QStringLiteral("the program ends (event loop result %1)").arg(result));
                cycle.teardown();
                controller.reset();
            }
        }
        // What the cycle freed goes back to the system, so a program that restarts daily does not keep every
        // cycle's high-water mark.
        Platform::releaseFreedMemory();
        if (onCycleEnd)
            onCycleEnd(result);
        if (result != Identity::restartCode)
            return 0;
    }
}
