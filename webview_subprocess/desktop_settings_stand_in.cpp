/*
 * Lets this program stand in for the xdg-settings tool. isInvokedAs tells from argv[0] whether it
 * was started under that name. answer gives the text to print and the exit code. install links the
 * tool's name in a folder to this program, and withFolderFirstOnPath builds an environment whose
 * PATH searches that folder first. install has to run before that environment is handed to a
 * child, or the search falls through to the later PATH entries.
 */
#include "webview_subprocess/desktop_settings_stand_in.h"

#include <stdexcept>
#include <system_error>

namespace ZELK::WebviewSubprocess::DesktopSettingsStandIn {
namespace {

constexpr int kActionFailed = 4;  // xdg-settings' code for a failed action
constexpr std::string_view kPathPrefix = "PATH=";
constexpr std::string_view kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

}  // namespace

bool isInvokedAs(std::string_view argv0) {
    const std::size_t slash = argv0.rfind('/');
    // Only the last path component counts: "/opt/x/xdg-settings" and "xdg-settings" both match,
    // while "xdg-settings.new" does not.
    return argv0.substr(slash == std::string_view::npos ? 0 : slash + 1) == kToolName;
}

Answer answer(const std::vector<std::string>& args) {
    // At least three arguments are needed, the scheme being the third.
    // {"check","default-url-scheme-handler","mailto"} prints "yes" and exits 0, while
    // {"get","default-web-browser"} prints nothing and exits 4.
    if (args.size() >= 3 && args[0] == "check" && args[1] == "default-url-scheme-handler") return {"yes\n", 0};
    return {"", kActionFailed};
}

void install(const std::filesystem::path& folder, const std::filesystem::path& self) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path link = folder / kToolName;
    const std::filesystem::path fresh = folder / (std::string(kToolName) + ".new");
    std::error_code ignored;
    // create_symlink fails when its name already exists, so a leftover ".new" link is removed
    // first; when there is none, the error is ignored.
    std::filesystem::remove(fresh, ignored);
    std::filesystem::create_symlink(self, fresh);
    std::filesystem::rename(fresh, link);  // never a moment without the tool
}

std::vector<std::string> withFolderFirstOnPath(const std::vector<std::string>& environment,
                                               const std::filesystem::path& folder) {
    const std::string entry = folder.string();
    // ':' separates PATH entries and an empty entry means the current directory, so neither can
    // stand for the folder.
    if (entry.empty() || entry.find(':') != std::string::npos) {
        throw std::invalid_argument("a PATH entry cannot hold " + entry);
    }
    std::vector<std::string> result;
    bool found = false;
    for (const std::string& variable : environment) {
        if (variable.compare(0, kPathPrefix.size(), kPathPrefix) != 0) {
            result.push_back(variable);
            continue;
        }
        // Later PATH entries are dropped, not kept: {"PATH=/usr/bin","HOME=/h","PATH=/x"} with
        // folder /t becomes {"PATH=/t:/usr/bin","HOME=/h"}.
        if (found) continue;  // the first PATH is the one a search reads
        found = true;
        const std::string rest = variable.substr(kPathPrefix.size());
        // An empty value gets no trailing ':', which would add the current directory: "PATH="
        // becomes "PATH=/t".
        result.push_back(std::string(kPathPrefix) + entry + (rest.empty() ? "" : ":" + rest));
    }
    if (!found) result.push_back(std::string(kPathPrefix) + entry + ":" + std::string(kDefaultSearchPath));
    return result;
}

}  // namespace ZELK::WebviewSubprocess::DesktopSettingsStandIn
