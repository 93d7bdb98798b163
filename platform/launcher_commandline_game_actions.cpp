#include "core/app_id.h"
#include "core/constants.h"
#include "core/file_util.h"
#include "core/launcher_logger.h"
#include "platform/launcher_commandline_manager.h"
#include "platform/launcher_platform.h"

namespace ZELK::Core {

bool LauncherCommandlineManager::createLauncherShortCut(std::string icon) {
    return LauncherPlatform::createLauncherShortCut(getGameFolderName(), icon, getShortcutLink());
}

bool LauncherCommandlineManager::createStartMenuIcon(std::string icon) {
    return LauncherPlatform::createStartMenuIcon(getGameFolderName(), icon, getShortcutLink());
}

bool LauncherCommandlineManager::registerUninstaller(std::string installLocation, std::string displayIcon) {
    const std::filesystem::path uninstaller =
        FileUtil::getApplicationSupportPath() / "ZELK_Launcher" / LauncherConstants::uninstallerExeName;
    const std::string appId = getAppId();
    const std::string envi = getEnvi();
    // The command is the quoted program and one argument "<app id>&<envi>":
    // neither the id (a safe id), envi (one of three words) nor the path
    // (no double quote) can end the quotes or add a second argument.
    if (!isSafeAppId(appId) || uninstaller.string().find('"') != std::string::npos) {
        Singleton<LauncherLogger>::getInstance().printText(
            1, "[LauncherCommandlineManager] no uninstall entry: no safe app id or uninstaller path");
        return false;
    }
    const std::string command =
        std::string(1, '"').append(uninstaller.string()).append("\" ").append(appId).append(1, '&').append(envi);
    return LauncherPlatform::regUninstaller(appId, envi, getGameFolderName(), command, installLocation, displayIcon);
}

}  // namespace ZELK::Core
