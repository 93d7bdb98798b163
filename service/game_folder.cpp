#include "service/game_folder.h"

#include <any>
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
    fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : resolved;
}

// `inner` equals `outer` or lies below it, component by component.
bool isWithin(const fs::path& outer, const fs::path& inner) {
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;
        if (i == inner.end() || *o != *i) return false;
    }
    return true;
}

}  // namespace

std::string launchTextOf(const std::string& metaJsonText) {
    Core::JsonContainer meta(metaJsonText);
    std::any value = meta.get("launch");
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
        auto launch = resolveLaunchPath(gameFolder, launchTextOf(text));
        return launch && makeExecutable(launch->string());
    } catch (const std::exception&) {
        return false;
    }
}

std::string whyNotRemovable(const fs::path& oldFolder, const fs::path& newInstallFolder) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(oldFolder, ec))) return "it is a link";
    if (!fs::is_directory(oldFolder, ec)) return "it is not a folder";
    const fs::path folder = canonicalOrSelf(oldFolder);
    if (folder == folder.root_path()) return "it is the root folder";
    const fs::path home = canonicalOrSelf(Platform::FileSystem::homeDirectory());
    if (isWithin(folder, home)) return "it is the home folder or holds it";
    const fs::path next = canonicalOrSelf(newInstallFolder);
    if (isWithin(folder, next)) return "it holds the new install folder";
    if (isWithin(next, folder)) return "it lies inside the new install folder";
    if (!fs::is_regular_file(oldFolder / "meta.json", ec)) return "it holds no meta.json of a game";
    return "";
}

void removeListedFiles(const fs::path& folder, const std::vector<Protocol::LauncherFileItem>& files) {
    std::vector<std::string> removed;
    std::error_code ec;
    for (const auto& file : files) {
        auto target = SafePath::join(folder, file.path);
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
        for (fs::path dir = target->parent_path(); dir != root && isWithin(root, dir); dir = dir.parent_path()) {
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
    for (const auto& child : children) removeEmptyFolders(child);
    if (fs::is_empty(folder, ec) && !ec) fs::remove(folder, ec);
}

}  // namespace ZELK::Service::GameFolder
