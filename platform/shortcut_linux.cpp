/*
 * Writes and removes desktop-entry shortcuts under the rules of shortcut.h, choosing the link kind
 * or the helper-launching kind from the target text alone. create checks every text for control
 * characters, builds the entry with the desktop_entry quoting helpers and hands it to
 * writeAtomically. remove and hasLnk derive the same file names through shortcutFile, so all three
 * agree on where a shortcut lives. The Misc functions bind these to the desktop and Start-menu
 * folders, resolving each folder again on every call.
 */
#include "platform/shortcut.h"

#include <fstream>
#include <regex>

#include "core/base_dirs.h"
#include "core/constants.h"
#include "core/launcher_logger.h"
#include "platform/desktop_entry.h"
#include "platform/misc.h"

namespace fs = std::filesystem;

namespace ZELK::Platform {
namespace Shortcut {
namespace {

// XDG_DESKTOP_DIR of user-dirs.dirs: "$HOME/..." or absolute, else empty.
fs::path desktopFromUserDirs() {
    // A missing or unreadable file leaves the stream failed, so the loop never runs and the caller
    // falls back to ~/Desktop.
    std::ifstream in(Core::BaseDirs::configHome() / "user-dirs.dirs");
    const std::string key = "XDG_DESKTOP_DIR=";
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        // Surrounding double quotes are dropped, and "$HOME/" is the only expansion; the first
        // matching line decides even when its value is relative, which then yields empty instead
        // of searching on.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME/", 0) == 0) return Core::BaseDirs::home() / value.substr(6);
        const fs::path path(value);
        return path.is_absolute() ? path : fs::path();
    }
    return {};
}

constexpr std::size_t kMaxWebAddressLength = 4096;

const char* extension(Kind kind) { return kind == Kind::Lnk ? ".lnk.desktop" : ".url.desktop"; }

[[noreturn]] void throwFilesystemError(const char* operation, const fs::path& path, const std::error_code& ec) {
    throw fs::filesystem_error(operation, path, ec);
}

void removeIfPresent(const fs::path& file) {
    std::error_code ec;
    const bool present = fs::exists(file, ec);
    if (ec) throwFilesystemError("exists", file, ec);
    // remove returning false with no error code means the file vanished after the exists check,
    // which counts as already gone.
    if (present && !fs::remove(file, ec) && ec) throwFilesystemError("remove", file, ec);
}

bool isPresent(const fs::path& file) {
    std::error_code ec;
    const bool present = fs::exists(file, ec);
    if (ec) throwFilesystemError("exists", file, ec);
    return present;
}

}  // namespace

fs::path desktopDirectory() {
    if (fs::path fromUserDirs = desktopFromUserDirs(); !fromUserDirs.empty()) return fromUserDirs;
    return Core::BaseDirs::home() / "Desktop";
}

fs::path startMenuDirectory() { return Core::BaseDirs::dataHome() / "applications"; }

bool isLinkTarget(const std::string& target) {
    // The whole text must fit: "http" or "https", "://", a host of at least two dot-joined word
    // parts, and an optional tail that may not end in ".", "," or ":".
    static const std::regex webAddress(R"((http|https)://[\w-]+(\.[\w-]+)+([\w.,@?^=%&:/~+#-]*[\w@?^=%&/~+#-])?)",
                                       std::regex::ECMAScript);
    // Either scheme word anywhere in the text makes it a link without the length cap or the regex,
    // so such a target gets a Type=Link entry.
    if (target.find(Core::LauncherConstants::launcherUrlScheme) != std::string::npos ||
        target.find(Core::LauncherConstants::googlePlayGamesUrlScheme) != std::string::npos) {
        return true;
    }
    // The regex engine recurses once per character; a longer text would
    // overflow the stack, and no browser takes such an address anyway.
    return target.size() <= kMaxWebAddressLength && std::regex_match(target, webAddress);
}

bool isSafeName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.front() != '-' &&
           name.find_first_of("/\\") == std::string::npos && !DesktopEntry::hasControlCharacter(name);
}

fs::path shortcutFile(const fs::path& folder, const std::string& name, Kind kind) {
    // Guarding here keeps remove and hasLnk from building a path out of a name with separators;
    // callers get an empty path instead.
    if (!isSafeName(name)) return {};
    return folder / (name + extension(kind));
}

bool create(const fs::path& folder, const std::string& name, const std::string& icon, const std::string& target) {
    auto& logger = Core::Singleton<Core::LauncherLogger>::getInstance();
    // The same check covers name, icon and target, since each lands in a key line of the entry.
    if (!isSafeName(name) || DesktopEntry::hasControlCharacter(icon) || DesktopEntry::hasControlCharacter(target)) {
        logger.print(1, "[Shortcut] refused: unusable name, icon or target for \"%s\"", name.c_str());
        return false;
    }
    // A link target becomes a Type=Link entry named ".url.desktop"; anything else becomes an
    // Application entry that runs the helper.
    const Kind kind = isLinkTarget(target) ? Kind::Url : Kind::Lnk;
    std::string entry = "[Desktop Entry]\nVersion=1.0\nName=" + DesktopEntry::stringValue(name) + "\n";
    mode_t mode = 0644;
    if (kind == Kind::Url) {
        entry += "Type=Link\nURL=" + DesktopEntry::stringValue(target) + "\n";
    } else {
        std::error_code ec;
        // The helper is taken from the current folder at the time of the call, so the entry points
        // to wherever the process was started from.
        const fs::path workingFolder = fs::current_path(ec);
        // The folder goes into the Exec and Path lines; a line break in it
        // would start keys of its own.
        if (ec || DesktopEntry::hasControlCharacter(workingFolder.string())) {
            logger.print(1, "[Shortcut] refused: unusable working folder for \"%s\"", name.c_str());
            return false;
        }
        const fs::path helper = workingFolder / Core::LauncherConstants::helperExeName;
        // execValue gets helper and target as two separate arguments, so the quoting of blanks or
        // quotes in the target is left to it.
        entry += "Type=Application\nExec=" + DesktopEntry::execValue({helper.string(), target}) +
                 "\nPath=" + DesktopEntry::stringValue(workingFolder.string()) + "\nTerminal=false\n";
        mode = 0755;  // desktops start only executable launchers from the desktop
    }
    if (!icon.empty()) entry += "Icon=" + DesktopEntry::stringValue(icon) + "\n";

    std::error_code ec;
    // A failed folder creation skips the write, and its error is logged as a write failure of the
    // file; file is not empty here because the name already passed the check.
    fs::create_directories(folder, ec);
    const fs::path file = shortcutFile(folder, name, kind);
    if (!ec) ec = DesktopEntry::writeAtomically(file, entry, mode);
    if (ec) {
        logger.print(1, "[Shortcut] write %s: %s", file.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

void remove(const fs::path& folder, const std::string& name) {
    if (!isSafeName(name)) return;  // no such shortcut can exist
    removeIfPresent(shortcutFile(folder, name, Kind::Lnk));
    removeIfPresent(shortcutFile(folder, name, Kind::Url));
}

bool hasLnk(const fs::path& folder, const std::string& name) {
    // The name check runs first, so an unsafe name gives false without touching the disk;
    // otherwise isPresent can throw like remove.
    return isSafeName(name) && isPresent(shortcutFile(folder, name, Kind::Lnk));
}

}  // namespace Shortcut

namespace Misc {

bool createLauncherShortCut(std::string name, std::string icon, std::string target) {
    return Shortcut::create(Shortcut::desktopDirectory(), name, icon, target);
}

bool createStartMenuIcon(std::string name, std::string icon, std::string target) {
    return Shortcut::create(Shortcut::startMenuDirectory(), name, icon, target);
}

void deleteLauncherShortCut(std::string name) { Shortcut::remove(Shortcut::desktopDirectory(), name); }

void deleteStartMenuIcon(std::string name) { Shortcut::remove(Shortcut::startMenuDirectory(), name); }

bool isLauncherShortCutLnk(std::string name) {
    // The Start menu is checked only when the desktop has no ".lnk" kind; either one makes the
    // result true.
    return Shortcut::hasLnk(Shortcut::desktopDirectory(), name) || Shortcut::hasLnk(Shortcut::startMenuDirectory(), name);
}

}  // namespace Misc
}  // namespace ZELK::Platform
