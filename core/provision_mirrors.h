#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ZELK::Core {
class Settings;

// The provision service's hosts per zone, each a setting whose default is the
// built-in host (keys "provision.<zone>.primaryHost" / ".mirrorHost").
struct ProvisionHosts {
    std::string testPrimary;
    std::string testMirror;
    std::string livePrimary;
    std::string liveMirror;

    static ProvisionHosts fromSettings(const Settings& settings);
};

// The provision operations that have a mirror.
inline constexpr std::array<std::string_view, 7> provisionMirrorPaths = {
    "/provision/add-download",
    "/provision/metadata-init-interaction",
    "/provision/get-agreement",
    "/provision/integration",
    "/provision/addset-info",
    "/provision/get-maintenance",
    "/provision/agreement-determine-base-player",
};

// The initial content of the provision mirror table
// (ZELK::Protocol::URLMirrorDataMap::mirrorServerMap): for each zone and
// path, primary host + path -> mirror host + path, written without a scheme.
// 14 entries.
std::unordered_map<std::string, std::string> makeProvisionMirrorTable(const ProvisionHosts& hosts);

// The same from the process's settings.
std::unordered_map<std::string, std::string> initialProvisionMirrorTable();

}  // namespace ZELK::Core
