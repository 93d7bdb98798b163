/*
 * Builds the URL paths of the four launcher requests from their stored parameters, the platform
 * name, the command-line manager's language and the cached client address; getUrl then prefixes
 * each path with the web base address.
 */
#include "protocol/launcher_requests.h"

#include "platform/device_info.h"
#include "platform/launcher_commandline_manager.h"

namespace ZELK::Protocol {

std::string launcherPlatformName() { return Platform::Info::getOsName(); }
std::string launcherLanguage() { return Core::LauncherCommandlineManager::getInstance().getLanguage(); }

void LauncherCommandLine::setParameters(std::vector<std::string> parameters) {
    // Only checks that a second value exists, throwing std::out_of_range otherwise; that value is
    // never stored.
    requiredValue(parameters, 1);
    appId_ = parameters[0];
}

std::string LauncherCommandLine::getPath() const { return "/launcher/info/" + appId_ + "/" + launcherLanguage(); }

std::string LauncherVersion::getPath() const {
    return "/versions/platform/" + launcherPlatformName() + "/available" + "/ip/" + getClientIP();
}

std::string LauncherUpdateNotice::getPath() const {
    return "/launcher/release/" + launcherLanguage() + "/" + version_ + "/" + getClientIP();
}

// An empty vector throws std::out_of_range before version_ changes.
void LauncherFileInfo::setParameters(std::vector<std::string> parameters) { version_ = requiredValue(parameters, 0); }

std::string LauncherFileInfo::getPath() const {
    return "/versions/" + version_ + "/platform/" + launcherPlatformName() + "/ip/" + getClientIP();
}

}  // namespace ZELK::Protocol
