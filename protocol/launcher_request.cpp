/*
 * Supplies the launcher requests' client address as the local IPv4 address written as one decimal
 * integer, and their web base address from ServerAddresses.
 */
#include "protocol/launcher_request.h"

#include "platform/misc.h"
#include "protocol/server_addresses.h"

namespace ZELK::Protocol {

std::string localClientAddressText() {
    std::string dotted = Platform::Misc::getLocalIPaddress();
    return std::to_string(Platform::Misc::getIntegerIPAddress(dotted));
}

std::string launcherWebBaseUrl() { return ServerAddresses::current().webBaseUrl(); }

}  // namespace ZELK::Protocol
