/*
 * Walks the program folder looking for kept copies, which are regular files whose names end in
 * "_tmp". For each one whose real name is absent, it puts the file back under that name. Symbolic
 * links are skipped, and so are the staging folder's contents and any folder at depth three or
 * deeper. realNameOf derives the name, missing decides whether it is free, and restore fills it by
 * hard link or by copy without ever replacing a file. Each outcome is logged, and the names filled
 * are returned.
 */
#include "core/handover_recovery.h"

#include <string>
#include <system_error>

#include "core/launcher_logger.h"
#include "core/locations.h"

namespace ZELK::Core::HandOverRecovery {

namespace {

namespace fs = std::filesystem;

constexpr const char* kKeptSuffix = "_tmp";
constexpr int kDeepestLevel = 3;  // the program folder is level 0

// The file a kept copy stands for; empty when `keptCopy` is no kept copy.
fs::path realNameOf(const fs::path& keptCopy) {
    const std::string name = keptCopy.filename().string();
    const std::string suffix = kKeptSuffix;
    // A file named just "_tmp" has no real name; "agent_tmp" stands for "agent" in the same
    // folder.
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) return {};
    return keptCopy.parent_path() / name.substr(0, name.size() - suffix.size());
}

bool missing(const fs::path& path) {
    std::error_code ec;
    // symlink_status means a dangling link under the real name counts as present. A status that
    // cannot be read counts as present too, so nothing is restored over it.
    return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

// A second name for `keptCopy`, or a copy of it; never over an existing file.
std::error_code restore(const fs::path& keptCopy, const fs::path& name) {
    std::error_code ec;
    fs::create_hard_link(keptCopy, name, ec);
    // file_exists is returned as a failure: another process created the name meanwhile, so no copy
    // is tried.
    if (!ec || ec == std::errc::file_exists) return ec;
    ec.clear();
    fs::copy_file(keptCopy, name, fs::copy_options::none, ec);
    // The copy takes the kept copy's permission bits, so an executable stays executable.
    if (!ec) fs::permissions(name, fs::status(keptCopy).permissions(), ec);
    return ec;
}

}  // namespace

// The suffix goes on the whole path: "/opt/app/agent" gives "/opt/app/agent_tmp".
fs::path keptCopyOf(const fs::path& file) { return file.string() + kKeptSuffix; }

std::vector<fs::path> restoreMissingFiles(const fs::path& programFolder) {
    std::vector<fs::path> restored;
    const fs::path staging = Locations::staging(programFolder);
    std::error_code ec;
    fs::recursive_directory_iterator it(programFolder, fs::directory_options::skip_permission_denied, ec);
    // A failure to open the folder or to advance ends the walk, and the names restored so far are
    // returned.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code entryError;
        // An entry whose type cannot be read fails every check below and is skipped.
        if (it->is_symlink(entryError)) continue;
        if (it->is_directory(entryError)) {
            // Such a folder is still seen but not entered, so nothing inside it is restored.
            if (it->path() == staging || it.depth() >= kDeepestLevel) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(entryError)) continue;
        const fs::path name = realNameOf(it->path());
        if (name.empty() || !missing(name)) continue;
        if (const std::error_code failed = restore(it->path(), name)) {
            LauncherLogger::getInstance().print(1, "interrupted update: %s not restored - %s", name.string().c_str(),
                                                failed.message().c_str());
            continue;
        }
        LauncherLogger::getInstance().print(0, "interrupted update: %s restored from its kept copy",
                                            name.string().c_str());
        restored.push_back(name);
    }
    return restored;
}

}  // namespace ZELK::Core::HandOverRecovery
