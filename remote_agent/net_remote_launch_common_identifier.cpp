/*
 * Maps the configured zone text to a ProtocolZone once, at construction; the match is exact, so
 * "sandbox" or " TEST" yields Live.
 */
#include "remote_agent/net_remote_launch_common_identifier.h"

namespace ZELK {

namespace {
Protocol::ProtocolZone zoneOf(const std::string& text) {
    if (text == "SANDBOX") return Protocol::ProtocolZone::Sandbox;
    if (text == "TEST") return Protocol::ProtocolZone::Test;
    if (text == "DEV") return Protocol::ProtocolZone::Development;
    // Live is the fallback for any unmatched text, the empty text included.
    return Protocol::ProtocolZone::Live;
}
}  // namespace

RemoteLaunchCommonIdentifier::RemoteLaunchCommonIdentifier(std::string zoneText) : zone_(zoneOf(zoneText)) {}

}  // namespace ZELK
