/*
 * Opens web addresses outside the app. Plain opens go through xdg-open. Private windows use the
 * default browser's desktop id from xdg-settings, the Exec line of its desktop file, and a PATH
 * lookup. Every address is checked with Core::isWebAddress before any program starts, and programs
 * are spawned from argument vectors. openInPrivateWindow falls back to openInSystemBrowser when
 * the id has no known switch, no executable is found, or the start fails.
 */
#include "uiframework/system_browser.h"

#include "core/base_dirs.h"
#include "core/web_address.h"
#include "platform/process_spawn_linux.h"
#include "uiframework/program_output.h"
#include "uiframework/ui_utilities.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

namespace ZELK::UI {
namespace {

using namespace std::chrono_literals;

// Goes through unsigned char so that bytes above 127 are valid input to tolower.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// PATH is searched only for bare names; a name containing a slash is started as given. The child's
// pid is not kept.
bool startDetached(const std::string& program, const std::vector<std::string>& args) {
    Platform::Spawn::Request request;
    request.program = program;
    request.args = args;
    request.searchPath = program.find('/') == std::string::npos;
    pid_t pid = -1;
    const int rc = Platform::Spawn::start(request, pid);
    if (rc != 0) debugLog("open %s: start failed (errno %d)\n", program.c_str(), rc);
    return rc == 0;
}

// The user's data folder comes first, so its desktop files win over system ones. Empty or relative
// entries of XDG_DATA_DIRS are skipped, and an unset or empty variable means the two standard
// folders.
std::vector<std::filesystem::path> applicationFolders() {
    std::vector<std::filesystem::path> folders{Core::BaseDirs::dataHome() / "applications"};
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    const std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    for (const std::string& dir : splitByCharacter(list, ':')) {
        if (!dir.empty() && dir.front() == '/') folders.emplace_back(std::filesystem::path(dir) / "applications");
    }
    return folders;
}

// The first word of an Exec value, quotes honoured.
std::string execProgram(const std::string& exec) {
    std::string word;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        // A quote toggles quoting and is not kept, so "/opt/my app/b" --x gives /opt/my app/b. A
        // backslash escapes the next character only inside quotes.
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && quoted && i + 1 < exec.size()) {
            word.push_back(exec[++i]);
        } else if (c == ' ' && !quoted) {
            // Leading spaces are skipped; the first unquoted space after a word ends it.
            if (!word.empty()) break;
        } else {
            word.push_back(c);
        }
    }
    return word;
}

std::filesystem::path findInPath(const std::string& program) {
    // A name with a slash is returned as is, without checking that it exists or can be executed.
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    for (const std::string& dir : splitByCharacter(path ? path : "", ':')) {
        if (dir.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(dir) / program;
        // The first executable match in PATH order wins. Empty PATH entries are skipped rather
        // than treated as the current folder.
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace

bool openInSystemBrowser(const std::string& address) {
    if (!Core::isWebAddress(address)) {
        debugLog("openBrowser: not a web address, dropped: %.200s\n", address.c_str());
        return false;
    }
    return startDetached("xdg-open", {address});
}

std::vector<std::string> privateModeArguments(const std::string& desktopId, const std::string& address) {
    struct Row {
        const char* contains;
        const char* option;
    };
    static const Row kRows[] = {
        {"google-chrome", "-incognito"}, {"chromium", "-incognito"},      {"microsoft-edge", "-inprivate"},
        {"whale", "-incognito"},         {"firefox", "-private-window"},
    };
    const std::string id = lower(desktopId);
    for (const Row& row : kRows) {
        // The first row whose text appears anywhere in the lowered id wins, so row order decides
        // for ids that contain more than one row's text.
        if (id.find(row.contains) != std::string::npos) return {row.option, address};
    }
    return {};
}

std::string defaultBrowserDesktopId() {
    // Only the first output line is used, with a five-second limit. When no line comes back the id
    // is empty.
    return programOutputLine({"xdg-settings", "get", "default-web-browser"}, 5s).value_or("");
}

std::filesystem::path browserExecutableFor(const std::string& desktopId) {
    // Ids containing '/' are refused, so the file opened always lies directly inside one of the
    // applications folders.
    if (desktopId.empty() || desktopId.find('/') != std::string::npos) return {};
    for (const std::filesystem::path& folder : applicationFolders()) {
        std::ifstream file(folder / desktopId);
        // Only the first folder holding the file is read. If that file has no Exec line in its
        // entry, the search ends there without trying later folders.
        if (!file) continue;
        std::string line;
        bool inEntry = false;
        while (std::getline(file, line)) {
            // Any group header switches sections. Exec= counts only inside [Desktop Entry], not in
            // any other group of the file.
            if (!line.empty() && line.front() == '[') inEntry = line == "[Desktop Entry]";
            else if (inEntry && line.rfind("Exec=", 0) == 0) return findInPath(execProgram(line.substr(5)));
        }
        return {};
    }
    return {};
}

std::filesystem::path defaultBrowserExecutable() { return browserExecutableFor(defaultBrowserDesktopId()); }

bool openInPrivateWindow(const std::string& address) {
    if (!Core::isWebAddress(address)) {
        debugLog("openIncognitoBrowser: not a web address, dropped: %.200s\n", address.c_str());
        return false;
    }
    const std::string desktopId = defaultBrowserDesktopId();
    const std::vector<std::string> args = privateModeArguments(desktopId, address);
    // The desktop file is read only when the table knows a switch for the id.
    const std::filesystem::path executable = args.empty() ? std::filesystem::path() : browserExecutableFor(desktopId);
    if (!args.empty() && !executable.empty() && startDetached(executable.string(), args)) return true;
    return openInSystemBrowser(address);
}

}  // namespace ZELK::UI
