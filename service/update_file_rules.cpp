#include "service/update_file_rules.h"

#include <system_error>

#include "core/constants.h"
#include "core/file_util.h"

namespace ZELK::Service {

namespace Names = Core::LauncherConstants;

UpdateFileKind updateFileKindOf(const std::string& listPath) {
    if (listPath == Names::uninstallerExeName) return UpdateFileKind::Uninstaller;
    if (listPath == Names::uninstallDataFileName || listPath == Names::uninstallExeFileName ||
        listPath == Names::uninstallMessageFileName) {
        return UpdateFileKind::UninstallData;
    }
    if (listPath == Names::agentExeName || listPath == Names::remoteAgentExeName) return UpdateFileKind::Agent;
    if (listPath == Names::runtimeInstallerExeName) return UpdateFileKind::RuntimeInstaller;
    return UpdateFileKind::Regular;
}

bool isProgramFile(const std::string& listPath) {
    const std::string name = std::filesystem::path(listPath).filename().string();
    for (const std::string* program :
         {&Names::updaterExeName, &Names::launcherExeName, &Names::agentExeName, &Names::helperExeName,
          &Names::remoteAgentExeName, &Names::browserSubprocessExeName, &Names::uninstallerExeName,
          &Names::uninstallExeFileName, &Names::runtimeInstallerExeName}) {
        if (name == *program) return true;
    }
    return false;
}

bool makeExecutable(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::perms current = fs::status(file, ec).permissions();
    if (ec) return false;
    fs::perms add = fs::perms::none;
    if ((current & fs::perms::owner_read) != fs::perms::none) add |= fs::perms::owner_exec;
    if ((current & fs::perms::group_read) != fs::perms::none) add |= fs::perms::group_exec;
    if ((current & fs::perms::others_read) != fs::perms::none) add |= fs::perms::others_exec;
    fs::permissions(file, add, fs::perm_options::add, ec);
    return !ec;
}

std::filesystem::path launcherDataFolder() {
    return Core::FileUtil::getApplicationSupportPath() / "ZELK_Launcher";
}

}  // namespace ZELK::Service
