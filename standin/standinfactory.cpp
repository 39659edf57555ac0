// The platform layer's automation object off Windows: the stand-in broker.
#include "platform/platform.h"
#include "standin/standinbroker.h"

#include <QtGlobal>

namespace Platform {

// FEROLUX_BROKER=absent leaves the stand-in out, as a machine without AmiBroker has no automation object: every
// broker call is then skipped, and the rest of the program goes on.
std::unique_ptr<BrokerAutomation> createBrokerAutomation()
{
    if (qEnvironmentVariable("FEROLUX_BROKER") == QLatin1String("absent"))
        return nullptr;
    return std::make_unique<StandInBroker>();
}

} // namespace Platform
