/*
 * Sorts the paths of the launcher file list into update kinds, picks out the system's program
 * files and moves staged update files into the program folder. updateFileKindOf compares the whole
 * list path against the name table, while isProgramFile compares only the final file name.
 * moveStagedFiles first collects every regular, non-link file below the staging folder, then
 * places only those the pending list names, each through replaceKeepingCopy with the kept-copy
 * name from tmpNameOf. It counts files found, moved and failed, and logs each failure.
 */
#include "service/update_file_rules.h"

#include "core/constants.h"
#include "core/file_util.h"
#include "core/handover_recovery.h"
#include "core/launcher_logger.h"
#include "core/locations.h"
#include "service/file_placement.h"
#include "service/safe_path.h"

#include <string_view>
#include <unordered_set>

namespace ZELK::Service {

namespace Names = Core::LauncherConstants;

// The whole list path must equal a table name, so a file of the same name inside a subfolder stays
// Regular.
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

// Only the last component is compared, so a list path such as "bin/<launcher name>" still counts
// as a program file.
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

StagedMoveCount moveStagedFiles(const std::filesystem::path& staging, const std::filesystem::path& program,
                                const std::vector<std::string>& pendingPaths) {
    namespace fs = std::filesystem;
    // A list of 100,000 files is looked up once per staged file.
    const std::unordered_set<std::string_view> pending(pendingPaths.begin(), pendingPaths.end());
    StagedMoveCount count;
    // Listed first: the walk never meets a folder that a move changes.
    std::vector<fs::path> staged;
    std::error_code ec;
    // On an iteration error the walk stops, and the files collected so far are still placed;
    // count.staged then counts only those.
    for (auto it = fs::recursive_directory_iterator(staging, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code kind;
        // A status that cannot be read counts as not a regular file, and a symlink is skipped even
        // when it points at a file.
        if (it->is_regular_file(kind) && !it->is_symlink(kind)) staged.push_back(it->path());
    }
    count.staged = staged.size();
    for (const fs::path& file : staged) {
        const fs::path relative = file.lexically_relative(staging);
        // A path that lexically leaves the staging folder is skipped without being counted.
        if (relative.empty() || *relative.begin() == "..") continue;
        const std::string listPath = relative.generic_string();
        if (!pending.count(listPath)) continue;  // removed with the staging folder
        // A list path that SafePath::join refuses is skipped and not counted as failed, so staged
        // can exceed moved plus failed.
        const std::optional<fs::path> destination = SafePath::join(program, listPath);
        if (!destination) continue;
        // The old copy stays at its "_tmp" name; the new one is renamed over
        // the real name, which so never stands empty.
        std::error_code step;
        // The next assignment overwrites this error, so a parent folder that cannot be made shows
        // up only as the move's failure.
        fs::create_directories(destination->parent_path(), step);
        if ((step = replaceKeepingCopy(file, *destination, tmpNameOf(*destination)))) {
            ++count.failed;
            Core::LauncherLogger::getInstance().print(1, "move into place failed: %s - %s",
                                                      destination->string().c_str(), step.message().c_str());
        } else {
            ++count.moved;
        }
    }
    return count;
}

std::filesystem::path launcherDataFolder() {
    return Core::Locations::launcherData();
}

}  // namespace ZELK::Service
