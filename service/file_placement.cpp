/*
 * Replaces files without losing the one they replace. First the file under the target name is
 * moved to a free numbered "_tmp" name, then the new file is renamed in, and on failure the old
 * file is renamed back. moveFileAside uses renameNoReplace so that a name another process takes
 * meanwhile is never overwritten. replaceKeepingCopy keeps the old file under a name the caller
 * gives before renaming over the target. makeExecutable derives execute bits from read bits.
 */
#include "service/file_placement.h"

#include <cstdio>
#include <filesystem>

namespace ZELK::Service {

namespace fs = std::filesystem;

std::string moveFileAside(const std::string& directory, const std::string& relativePath, std::error_code& ec) {
    const std::string source = directory + "/" + relativePath;
    // The link itself is tested, not what it points to, so a dangling link still counts as present
    // and is moved aside.
    if (!fs::exists(fs::symlink_status(source, ec))) return "";
    ec.clear();
    // Example: with "a.bin_tmp0" and "a.bin_tmp1" present, n = 0 and 1 are skipped and the file
    // goes to "a.bin_tmp2".
    for (int n = 0; n < 1000; ++n) {
        const std::string candidate = source + "_tmp" + std::to_string(n);
        std::error_code statusError;
        if (fs::exists(fs::symlink_status(candidate, statusError))) continue;
        ec = renameNoReplace(source, candidate);
        if (!ec) return candidate;
        // file_exists means the name was taken after the check, so the next number is tried; any
        // other error ends the search at once.
        if (ec != std::errc::file_exists) return "";
    }
    // Reached only when all 1000 names were taken.
    ec = std::make_error_code(std::errc::file_exists);
    return "";
}

std::string moveFileAside(const std::string& directory, const std::string& relativePath) {
    std::error_code ignored;
    return moveFileAside(directory, relativePath, ignored);
}

std::error_code placeFile(const std::string& newFile, const std::string& directory, const std::string& relativePath) {
    const std::string target = directory + "/" + relativePath;
    std::error_code ec;
    const std::string aside = moveFileAside(directory, relativePath, ec);
    if (ec) return ec;
    if (std::rename(newFile.c_str(), target.c_str()) != 0) {
        // errno is read straight after the failed rename, before the restoring rename below can
        // change it.
        std::error_code renameError(errno, std::generic_category());
        if (!aside.empty()) std::rename(aside.c_str(), target.c_str());
        return renameError;
    }
    if (!aside.empty()) fs::remove(aside, ec);
    return {};
}

std::error_code replaceKeepingCopy(const fs::path& newFile, const fs::path& target, const fs::path& keptCopy) {
    std::error_code ec;
    fs::remove(keptCopy, ec);
    if (ec) return ec;
    if (fs::exists(fs::symlink_status(target, ec))) {
        // A hard link keeps the old file without copying its data and leaves `target` untouched;
        // copy_file is used only where the link fails.
        fs::create_hard_link(target, keptCopy, ec);
        if (ec) {
            ec.clear();
            fs::copy_file(target, keptCopy, fs::copy_options::overwrite_existing, ec);
            if (ec) return ec;
        }
    }
    // Clears whatever the status test left, so only the rename's outcome is returned.
    ec.clear();
    fs::rename(newFile, target, ec);
    return ec;
}

bool makeExecutable(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::is_regular_file(status)) return false;
    const fs::perms perms = status.permissions();
    fs::perms add = fs::perms::none;
    // Example: mode 0644 gains owner, group and others execute and becomes 0755, while 0600
    // becomes 0700.
    if ((perms & fs::perms::owner_read) != fs::perms::none) add |= fs::perms::owner_exec;
    if ((perms & fs::perms::group_read) != fs::perms::none) add |= fs::perms::group_exec;
    if ((perms & fs::perms::others_read) != fs::perms::none) add |= fs::perms::others_exec;
    fs::permissions(path, add, fs::perm_options::add, ec);
    return !ec;
}

}  // namespace ZELK::Service
