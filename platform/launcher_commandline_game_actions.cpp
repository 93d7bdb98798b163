#include "core/constants.h"
#include "core/file_util.h"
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
    const std::string command = "\"" + uninstaller.string() + "\" " + appId + "&" + envi;
    return LauncherPlatform::regUninstaller(appId, envi, getGameFolderName(), command, installLocation, displayIcon);
}

}  // namespace ZELK::Core
