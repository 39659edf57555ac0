// The program's entry: one start-up cycle after another.
#include "app/config.h"
#include "app/paths.h"
#include "dialogs/fatalbox.h"
#include "entry/restartloop.h"
#include "startup/authdialog.h"

int main(int argc, char** argv)
{
    return runRestartLoop(argc, argv, [] {
        // Hosts and credentials are read anew at every cycle, like the account record.
        const ConfigLoadResult config = loadConfig(Paths::configFile());
        if (!config.ok) {
            informAndQuit(nullptr, QStringLiteral("Configuration"), config.error);
        }
        FeroluxConfig::setCurrent(config.config);

        auto controller = std::make_unique<authDialog>(nullptr);
        controller->startUp();
        return std::unique_ptr<QObject>(std::move(controller));
    });
}
