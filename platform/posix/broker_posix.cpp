/*
 * Supplies the broker for non-Windows builds: each call makes a new StandInBroker, owned by the
 * caller.
 */
#include "platform/platform.h"
#include "platform/posix/standinbroker.h"

namespace Platform {

std::unique_ptr<BrokerAutomation> createBrokerAutomation() { return std::make_unique<StandInBroker>(); }

} // namespace Platform
