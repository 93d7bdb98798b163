/*
 * Builds the primary-to-mirror table: for each mirrored path, a zone's primary host plus the path
 * maps to the same zone's mirror host plus the path.
 */
#include "core/provision_mirrors.h"

#include "core/settings.h"

namespace ZELK::Core {

ProvisionHosts ProvisionHosts::fromSettings(const Settings& settings) {
    // Primary hosts share one domain and mirror hosts another.
    return ProvisionHosts{
        settings.getString("provision.test.primaryHost", "test-provision.zelkgames.com"),
        settings.getString("provision.test.mirrorHost", "test-provision.zelkmirror.net"),
        settings.getString("provision.live.primaryHost", "provision.zelkgames.com"),
        settings.getString("provision.live.mirrorHost", "provision.zelkmirror.net"),
    };
}

std::unordered_map<std::string, std::string> makeProvisionMirrorTable(const ProvisionHosts& hosts) {
    std::unordered_map<std::string, std::string> table;
    for (std::string_view path : provisionMirrorPaths) {
        table.emplace(hosts.testPrimary + std::string(path), hosts.testMirror + std::string(path));
        // emplace keeps the first entry for a key. If the test and live primary hosts are set
        // equal, the live pairs are dropped and the table holds 7 entries, not 14.
        table.emplace(hosts.livePrimary + std::string(path), hosts.liveMirror + std::string(path));
    }
    return table;
}

std::unordered_map<std::string, std::string> initialProvisionMirrorTable() {
    // Settings::instance() loads the settings file on its first call, so this may be the call that
    // reads it.
    return makeProvisionMirrorTable(ProvisionHosts::fromSettings(Settings::instance()));
}

}  // namespace ZELK::Core
