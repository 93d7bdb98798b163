/*
 * Turns each game request's stored parameters into its server path. setParameters must run before
 * getPath, since an unset field joins as an empty text; a missing app id gives
 * "/apps//versions/...".
 */
#include "protocol/game_requests.h"

#include "protocol/launcher_requests.h"

namespace ZELK::Protocol {

void LauncherGameVersion::setParameters(std::vector<std::string> parameters) {
    appId_ = requiredValue(parameters, 0);
}

std::string LauncherGameVersion::getPath() const {
    return "/apps/" + appId_ + "/versions/platform/" + launcherPlatformName() + "/available" + "/ip/" + getClientIP();
}

void LauncherGameInfo::setParameters(std::vector<std::string> parameters) {
    appId_ = requiredValue(parameters, 0);
    version_ = requiredValue(parameters, 1);
}

std::string LauncherGameInfo::getPath() const {
    return "/apps/" + appId_ + "/versions/" + version_ + "/platform/" + launcherPlatformName() + "/ip/" + getClientIP();
}

// Positions 0, 1 and 2 are the app id, the version patched from and the version patched to.
// Swapping the last two swaps them in the path.
void LauncherGamePatchInfo::setParameters(std::vector<std::string> parameters) {
    appId_ = requiredValue(parameters, 0);
    fromVersion_ = requiredValue(parameters, 1);
    toVersion_ = requiredValue(parameters, 2);
}

std::string LauncherGamePatchInfo::getPath() const {
    return "/apps/" + appId_ + "/versions/" + fromVersion_ + "/to/" + toVersion_ + "/platform/" +
           launcherPlatformName() + "/ip/" + getClientIP();
}

// The app id here comes from the constructor, not from setParameters.
std::string LauncherGamePromotion::getPath() const { return "/launcher/image/" + appId_ + "/" + launcherLanguage(); }

}  // namespace ZELK::Protocol
