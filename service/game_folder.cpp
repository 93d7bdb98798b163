/*
 * Confines file-system work to a game folder. Launch paths and removal targets go through SafePath
 * checks. An old folder is refused for deletion when it is a link, the root, holds the home
 * folder, overlaps the new install or lacks meta.json. Cleanup removes only listed files,
 * leftovers of interrupted runs and folders left empty. ownerOf maps a leftover name back to the
 * listed path it came from, so removeDebris can match it against the list.
 */
#include "service/game_folder.h"

#include <algorithm>
#include <any>
#include <string_view>
#include <unordered_set>
#include <system_error>

#include "core/file_util.h"
#include "core/json_container.h"
#include "platform/file_system.h"
#include "service/file_placement.h"
#include "service/safe_path.h"

namespace ZELK::Service::GameFolder {

namespace fs = std::filesystem;

namespace {

fs::path canonicalOrSelf(const fs::path& path) {
    std::error_code ec;
    // weakly_canonical resolves links along the part that exists; on error the path is only
    // normalised lexically, so comparisons still work on its text.
    fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : resolved;
}

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool allHex(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        // Only lower-case hex digits count, so a name with upper-case letters is not taken for a
        // patch temporary.
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// The listed path a leftover name belongs to ("" when none): the name less
// one of the suffixes that interrupted runs leave.
std::string_view ownerOf(std::string_view relative) {
    for (std::string_view suffix : {std::string_view(".part"), std::string_view("_patch"), std::string_view("_patched")}) {
        // Example: "data/a.pak.part" gives "data/a.pak"; the size test keeps a bare ".part" from
        // giving an empty owner.
        if (relative.size() > suffix.size() && relative.substr(relative.size() - suffix.size()) == suffix) {
            return relative.substr(0, relative.size() - suffix.size());
        }
    }
    const std::size_t tmp = relative.rfind("_tmp");
    // Example: "a.pak_tmp12" gives "a.pak", while "a.pak_tmp" alone fails because allDigits
    // rejects an empty tail.
    if (tmp != std::string_view::npos && allDigits(relative.substr(tmp + 4))) return relative.substr(0, tmp);
    // "<path>.part-<pid>-<n>"
    const std::size_t last = relative.rfind('-');
    // Example: for "a.pak.part-4711-3" the last dash leaves "a.pak.part-4711", whose own last dash
    // follows ".part", which gives "a.pak".
    if (last != std::string_view::npos && allDigits(relative.substr(last + 1))) {
        const std::string_view head = relative.substr(0, last);
        const std::size_t pid = head.rfind("-");
        if (pid != std::string_view::npos && allDigits(head.substr(pid + 1)) && pid >= 5 &&
            head.substr(pid - 5, 5) == ".part") {
            return head.substr(0, pid - 5);
        }
    }
    return {};
}

}  // namespace

std::size_t removeDebris(const fs::path& folder, const std::vector<std::string>& listedPaths) {
    // The set holds views of the strings in listedPaths, which stay alive for the whole call.
    const std::unordered_set<std::string_view> listed(listedPaths.begin(), listedPaths.end());
    std::vector<fs::path> found;
    std::error_code ec;
    // An error ends the walk, but the files collected so far are still removed; removal waits
    // until the walk ends so the iterator is not disturbed.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
        // Links are skipped, and directory_options::none keeps the walk out of linked folders.
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        const std::string name = it->path().filename().string();
        // A patch temporary is ".zelk-" plus 16 lower-case hex digits plus ".tmp", 26 characters,
        // matched by name in any sub-folder.
        const bool patchTemp = name.size() == 26 && name.rfind(".zelk-", 0) == 0 &&
                               name.substr(22) == ".tmp" && allHex(std::string_view(name).substr(6, 16));
        const std::string relative = it->path().lexically_relative(folder).generic_string();
        const std::string_view owner = ownerOf(relative);
        if (listed.count(relative)) continue;  // a listed file is never debris, whatever its name
        // A suffixed name counts only when its owner is listed, so "x.part" stays when "x" is not
        // in the list.
        if (patchTemp || (!owner.empty() && listed.count(owner))) found.push_back(it->path());
    }
    std::size_t removed = 0;
    // remove returns false for a file that is already gone, and such a file is not counted.
    for (const fs::path& path : found) removed += fs::remove(path, ec) ? 1 : 0;
    return removed;
}

std::string launchTextOf(const std::string& metaJsonText) {
    Core::JsonContainer meta(metaJsonText);
    std::any value = meta.get("launch");
    // A "launch" value of any other type yields "".
    if (const auto* text = std::any_cast<std::string>(&value)) return *text;
    return "";
}

std::optional<fs::path> resolveLaunchPath(const fs::path& gameFolder, const std::string& launch) {
    if (launch.empty()) return std::nullopt;
    return SafePath::join(gameFolder, launch);
}

bool markLaunchExecutable(const fs::path& gameFolder) {
    std::error_code ec;
    const std::string text = Core::FileUtil::readFile(gameFolder / "meta.json", ec);
    if (ec) return false;
    try {
        // launchTextOf throws on text that is not JSON, and the catch turns that into false.
        auto launch = resolveLaunchPath(gameFolder, launchTextOf(text));
        return launch && makeExecutable(launch->string());
    } catch (const std::exception&) {
        return false;
    }
}

std::string whyNotRemovable(const fs::path& oldFolder, const fs::path& newInstallFolder) {
    std::error_code ec;
    // This is tested before is_directory, which follows links, so a link to a folder is refused.
    if (fs::is_symlink(fs::symlink_status(oldFolder, ec))) return "it is a link";
    if (!fs::is_directory(oldFolder, ec)) return "it is not a folder";
    const fs::path folder = canonicalOrSelf(oldFolder);
    // The comparison is made after resolution, so a path such as "/x/.." is caught as the root
    // too.
    if (folder == folder.root_path()) return "it is the root folder";
    const fs::path home = canonicalOrSelf(Platform::FileSystem::homeDirectory());
    // isWithin(a, b) holds when b is a or lies below it, so a folder above home is refused because
    // deleting it would take home with it.
    if (SafePath::isWithin(folder, home)) return "it is the home folder or holds it";
    const fs::path next = canonicalOrSelf(newInstallFolder);
    if (SafePath::isWithin(folder, next)) return "it holds the new install folder";
    // Both directions are tested, because deleting a folder inside the new install would cut files
    // out of it.
    if (SafePath::isWithin(next, folder)) return "it lies inside the new install folder";
    if (!fs::is_regular_file(oldFolder / "meta.json", ec)) return "it holds no meta.json of a game";
    return "";
}

void removeListedFiles(const fs::path& folder, const std::vector<Protocol::LauncherFileItem>& files) {
    std::vector<std::string> removed;
    std::error_code ec;
    for (const auto& file : files) {
        auto target = SafePath::join(folder, file.path);
        // Paths that are folders are skipped; files and links are removed, and a link is not
        // followed.
        if (!target || fs::is_directory(fs::symlink_status(*target, ec))) continue;
        if (fs::remove(*target, ec)) removed.push_back(file.path);
    }
    if (fs::remove(folder / "meta.json", ec)) removed.push_back("meta.json");
    removeEmptiedFolders(folder, removed);
    fs::remove(folder, ec);  // only when nothing else is left in it
}

void removeEmptiedFolders(const fs::path& root, const std::vector<std::string>& removedPaths) {
    std::error_code ec;
    for (const auto& path : removedPaths) {
        auto target = SafePath::join(root, path);
        if (!target) continue;
        // Example: removing "a/b/c.pak" tries "root/a/b", then "root/a", and stops at root or at
        // the first folder that still holds something.
        for (fs::path dir = target->parent_path(); dir != root && SafePath::isWithin(root, dir); dir = dir.parent_path()) {
            // A link is never removed as a folder, and an error from the emptiness test ends the
            // climb.
            if (fs::is_symlink(fs::symlink_status(dir, ec)) || !fs::is_empty(dir, ec) || ec) break;
            fs::remove(dir, ec);
        }
    }
}

void removeEmptyFolders(const fs::path& folder) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (ec || !fs::is_directory(status)) return;
    std::vector<fs::path> children;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
    // Children are handled first, so a folder that held only empty folders is empty by the time it
    // is tested; a child that is a file returns at once.
    for (const auto& child : children) removeEmptyFolders(child);
    if (fs::is_empty(folder, ec) && !ec) fs::remove(folder, ec);
}

}  // namespace ZELK::Service::GameFolder
