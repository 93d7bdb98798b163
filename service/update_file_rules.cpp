#include "service/update_file_rules.h"

#include "core/constants.h"
#include "core/file_util.h"
#include "core/handover_recovery.h"
#include "core/locations.h"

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

std::filesystem::path tmpNameOf(const std::filesystem::path& path) { return Core::HandOverRecovery::keptCopyOf(path); }

std::filesystem::path launcherDataFolder() {
    return Core::Locations::launcherData();
}

}  // namespace ZELK::Service
