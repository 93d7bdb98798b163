/*
 * Builds each storage path by appending fixed names to the per-user data folder or to a folder the
 * caller passes; paths are only composed, nothing on disk is touched.
 */
#include "core/locations.h"

#include "core/base_dirs.h"
#include "core/constants.h"

namespace ZELK::Core::Locations {

namespace fs = std::filesystem;

fs::path launcherData() { return BaseDirs::dataHome() / "ZELK_Launcher"; }

fs::path records(const std::string& envi) {
    fs::path folder = launcherData() / "installedInfo";
    if (!envi.empty()) folder /= envi;
    return folder;
}

fs::path logs() { return launcherData() / "Log"; }

fs::path dumps() { return launcherData() / "Dump"; }

fs::path uninstallerData() { return launcherData() / "VKR_uninstaller"; }

fs::path agentData() { return launcherData() / "RemoteLauncher"; }

fs::path cache(const std::string& program) { return launcherData() / "cache" / program; }

fs::path staging(const fs::path& programFolder) { return programFolder / LauncherConstants::downloadTempFolderName; }

fs::path patchWork(const fs::path& installFolder, const std::string& installPathName) {
    // The trailing "" adds a final separator. The parent of "/g/Game" is "/g", but the parent of
    // "/g/Game/" is "/g/Game", so a trailing separator on installFolder puts the result one level
    // deeper.
    return installFolder.parent_path() / LauncherConstants::downloadTempFolderName / installPathName / "";
}

}  // namespace ZELK::Core::Locations
