/*
 * Maps the platform folder queries onto XDG locations and Linux facilities, with each function
 * independent and keeping no state. The documents folder is tried from the XDG_DOCUMENTS_DIR
 * environment variable, then from user-dirs.dirs under the config home, then as ~/Documents. The
 * resource folder is derived from the /proc/self/exe link, creation dates come from statx, and the
 * library listing filters directory entries by extension.
 */
#include "platform/file_system.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base_dirs.h"

// Stands in for the Windows known folders (SHGetKnownFolderPath), the temp
// path and the module file name: XDG base folders, the XDG user-dirs file and
// /proc/self/exe. Folder redirection and roaming profiles are not emulated.
namespace fs = std::filesystem;

namespace ZELK::Platform::FileSystem {
namespace {

// A "$HOME/..." or absolute value of XDG_DOCUMENTS_DIR from user-dirs.dirs,
// or empty.
fs::path documentsFromUserDirs(const fs::path& home) {
    std::ifstream in(Core::BaseDirs::configHome() / "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
        // rfind(key, 0) tests that the line starts with the key; the first such line decides the
        // result, whatever its value.
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        // Strips one pair of surrounding quotes, so `"$HOME/Docs"` becomes `$HOME/Docs`.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // substr(6) drops the six characters of "$HOME/", so "$HOME/Docs" gives home / "Docs".
        if (value.rfind("$HOME/", 0) == 0) return home / value.substr(6);
        if (value == "$HOME") return {};  // documents redirected to home means "unset"
        fs::path p(value);
        // Any relative value gives an empty path, so the caller falls back to ~/Documents.
        return p.is_absolute() ? p : fs::path();
    }
    return {};
}

}  // namespace

fs::path applicationSupportDirectory() { return Core::BaseDirs::dataHome(); }

fs::path documentDirectory() {
    // Only an absolute value is taken; an empty or relative one falls through to the user-dirs
    // file.
    if (const char* value = std::getenv("XDG_DOCUMENTS_DIR"); value != nullptr && fs::path(value).is_absolute()) {
        return value;
    }
    const fs::path home = Core::BaseDirs::home();
    if (fs::path p = documentsFromUserDirs(home); !p.empty()) return p;
    return home / "Documents";
}

fs::path homeDirectory() { return Core::BaseDirs::home(); }

// Appending an empty component adds the trailing separator, so "/tmp" becomes "/tmp/".
fs::path tempDirectory() { return Core::BaseDirs::tempDir() / ""; }

fs::path bundlePath() { return fs::current_path(); }

fs::path mainResourceDirectory() {
    std::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    // An unreadable link gives an empty path rather than a bare "resources", which would resolve
    // against the working folder.
    if (ec || executable.empty()) return {};
    return executable.parent_path() / "resources";
}

TimePoint creationDate(const fs::path& file) {
    struct statx info {};
    // The kernel sets STATX_BTIME in stx_mask only when the file system supplies a birth time; any
    // statx failure returns the epoch.
    if (::statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) return TimePoint{};
    const long long seconds = (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime.tv_sec : info.stx_mtime.tv_sec;
    // Only whole seconds are kept: 3 s becomes 30,000,000 ticks, and the nanosecond part is
    // dropped.
    return TimePoint(std::chrono::duration_cast<Ticks>(std::chrono::seconds(seconds)));
}

std::vector<std::string> loadLibrariesFromFolder(const std::string& folder) {
    const fs::path path(folder);
    if (!fs::exists(path) || !fs::is_directory(path)) return {};
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
        // extension() returns only the last suffix, so "libx.so.1" (extension ".1") is skipped;
        // is_regular_file follows symlinks, so a link to a library is listed.
        if (entry.is_regular_file() && entry.path().extension() == ".so") names.push_back(entry.path().filename().string());
    }
    return names;
}

}  // namespace ZELK::Platform::FileSystem
