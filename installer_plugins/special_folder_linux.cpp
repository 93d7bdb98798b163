// Stands in for the shell's special folders by CSIDL number
// (SHGetSpecialFolderPathW): the XDG base and user folders of the launcher's
// own file-system locations. Only the per-user folders that a game's
// uninstall entries name have a counterpart; shared (all-users) folders,
// virtual folders and CSIDL flag bits have none and give nothing.
#include "installer_plugins/special_folder.h"

#include <filesystem>

#include "core/base_dirs.h"
#include "platform/file_system.h"
#include "platform/misc.h"

namespace ZELK::InstallerPlugins {

namespace {

std::string withoutTrailingSeparator(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::optional<std::string> specialFolderPath(unsigned long csidl) {
    namespace BaseDirs = Core::BaseDirs;
    std::filesystem::path folder;
    switch (csidl) {
    case 0x02:  // Start menu programs
    case 0x0B:  // Start menu
        folder = BaseDirs::dataHome() / "applications";
        break;
    case 0x05:  // Documents
        folder = Platform::FileSystem::documentDirectory();
        break;
    case 0x07:  // Start-up programs
        folder = BaseDirs::configHome() / "autostart";
        break;
    case 0x1A:  // Application data
    case 0x1C:  // Local application data
        folder = BaseDirs::dataHome();
        break;
    case 0x20:  // Internet cache
        folder = BaseDirs::cacheHome();
        break;
    case 0x26:  // Program files
    case 0x2A:  // Program files (x86)
        folder = Platform::Misc::getDefaultInstallPath();
        break;
    case 0x28:  // User profile
        folder = BaseDirs::home();
        break;
    default:
        return std::nullopt;
    }
    return withoutTrailingSeparator(folder.string());
}

}  // namespace ZELK::InstallerPlugins
