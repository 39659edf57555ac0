// The program's entry: one start-up cycle after another.
#include "app/config.h"
#include "app/eventlog.h"
#include "app/firststart.h"
#include "app/identity.h"
#include "app/paths.h"
#include "dialogs/fatalbox.h"
#include "entry/restartloop.h"
#include "platform/platform.h"
#include "startup/authdialog.h"

#include <QCoreApplication>
#include <QSysInfo>

#include <cstdio>
#include <cstring>

namespace {

void logCycleStart(int cycle)
{
    EventLog::info("start",
        QStringLiteral("Ferolux %1, cycle %2, on %3 (kernel %4), Qt %5, data root %6")
            .arg(Identity::version, QString::number(cycle), QSysInfo::prettyProductName(), QSysInfo::kernelVersion(),
                QString::fromLatin1(qVersion()), Paths::native(Paths::dataRoot())));
}

} // namespace

int main(int argc, char** argv)
{
    // Answered before anything else: they need no display, no data root and no log.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Ferolux %s\n", FEROLUX_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("Usage: ferolux [--version | --help]\n"
                        "Keeps an AmiBroker database filled with the vendor's live quotes and history.\n"
                        "It reads ferolux.ini and writes its log and files in the data root: FEROLUX_ROOT when set,\n"
                        "else %s.\n"
                        "  --version  print the version and end\n"
                        "  --help     print this text and end\n",
                qPrintable(Paths::native(Platform::defaultDataRoot())));
            return 0;
        }
    }
    // One log for the whole process, across the restarts; Qt's own warnings go into it too.
    EventLog::installMessageHandler();
    const QString lastRun = EventLog::lastRunNotice(Paths::logsFolder());
    EventLog::start(Paths::logsFolder());
    if (!lastRun.isEmpty())
        EventLog::warning("start", lastRun);
    int cycle = 0;
    const int status = runRestartLoop(argc, argv, [&cycle] {
        logCycleStart(++cycle);
        // Windows' list of installed programs names the version that runs, also after a self-update.
        Platform::recordInstalledVersion(QCoreApplication::applicationDirPath(), QStringLiteral(FEROLUX_VERSION));
        if (const QString missing = FirstStart::prepareConfig(QCoreApplication::applicationDirPath());
            !missing.isEmpty())
            informAndQuit(
                nullptr, QStringLiteral("the configuration is incomplete"), QStringLiteral("Configuration"), missing);
        // Hosts and credentials are read anew at every cycle, like the account record.
        const ConfigLoadResult config = loadConfig(Paths::configFile());
        if (!config.ok) {
            EventLog::error("start", config.error);
            informAndQuit(nullptr, QStringLiteral("the configuration could not be read"),
                QStringLiteral("Configuration"), config.error);
        }
        EventLog::setDatabaseLogin(config.config.databaseUser, config.config.databasePassword);
        EventLog::addSecret(QString::fromLatin1(config.config.updatePublicKey.toBase64()));
        FeroluxConfig::setCurrent(config.config);

        auto controller = std::make_unique<authDialog>(nullptr);
        controller->startUp();
        return std::unique_ptr<QObject>(std::move(controller));
    });
    EventLog::stop();
    return status;
}
