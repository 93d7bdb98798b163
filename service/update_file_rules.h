#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace ZELK::Service {

// How the updater treats one path of the launcher file list, by its exact
// name (the program-name table gives the names).
enum class UpdateFileKind {
    Regular,           // staged in "tmpFolder", moved into the program folder
    Uninstaller,       // "uninstaller": replaced in place in the launcher data folder
    UninstallData,     // "unins000.dat", "unins000", "unins000.msg": in place, "VKR_uninstaller"
    Agent,             // the two background agents: a running one ends first
    RuntimeInstaller,  // "VC_redist.x64": only when the runtime is too old
};

UpdateFileKind updateFileKindOf(const std::string& listPath);

// The file is one of the system's programs (by its file name), so it gets
// its executable bits when placed.
bool isProgramFile(const std::string& listPath);

// The name an in-place file is moved to before it is replaced: the path
// followed by "_tmp".
std::filesystem::path tmpNameOf(const std::filesystem::path& path);

// What moveStagedFiles did.
struct StagedMoveCount {
    std::size_t staged = 0;  // regular files found below the staging folder
    std::size_t moved = 0;   // put in place
    std::size_t failed = 0;  // named by the list but not put in place
};

// Puts the files staged below `staging` that `pendingPaths` (list paths, "/"
// separated) names into `program`, each over its old file with the old copy
// kept at its "_tmp" name (replaceKeepingCopy); a staged file the list does
// not name stays where it is. Each failure is logged with its path.
StagedMoveCount moveStagedFiles(const std::filesystem::path& staging, const std::filesystem::path& program,
                                const std::vector<std::string>& pendingPaths);

// "<local application data>/ZELK_Launcher".
std::filesystem::path launcherDataFolder();

inline constexpr const char* kUninstallerFolderName = "VKR_uninstaller";

// The status a refused list is reported with: its body was unreadable.
inline constexpr int kUnreadableListStatus = -100;

}  // namespace ZELK::Service
