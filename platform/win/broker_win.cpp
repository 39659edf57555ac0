// The automation object on Windows: AmiBroker through COM.
#include "platform/platform.h"
#include "platform/win/combroker.h"

namespace Platform {

std::unique_ptr<BrokerAutomation> createBrokerAutomation() { return std::make_unique<ComBroker>(); }

} // namespace Platform
