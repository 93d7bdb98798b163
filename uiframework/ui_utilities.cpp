/*
 * Implements the small helpers the browser host shares. debugLog and formatDebugLine format
 * through one fixed 1024-byte buffer, and debugLog writes only when the setting, read once, is on.
 * The window helpers go through the platform's WindowList and weak window handles. A mutex-guarded
 * cursor string is written by setCurrentCursor and read by isResizeCursor. The path helpers build
 * the html resource folder and the child program from the executable's folder. utf8LocaleSteps
 * plans the setlocale calls and setUtf8Locale applies them.
 */
#include "uiframework/ui_utilities.h"

#include "core/constants.h"
#include "core/settings.h"
#include "platform/wide_text.h"
#include "platform/window_list.h"

#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <sstream>

namespace ZELK::UI {
namespace {

std::string vformat(const char* format, va_list args) {
    char buffer[1024] = {};
    // The buffer is zeroed and the size limit keeps the NUL in place, so a longer result is cut
    // rather than overflowing; the returned string also ends at the first NUL the format produced.
    std::vsnprintf(buffer, 1021, format, args);  // at most 1020 characters
    return buffer;
}

// The static local is set once, on the first call, so changing ui.debugLog later has no effect on
// this run.
bool debugLogOn() {
    static const bool on = Core::Settings::instance().getBool("ui.debugLog", false);
    return on;
}

std::mutex g_cursorMutex;  // guards g_cursor
std::string g_cursor;

}  // namespace

// Uses the same vformat as debugLog, so its tests see the same cut at 1020 characters.
std::string formatDebugLine(const char* format, ...) {
    if (!format) return {};
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    return text;
}

void debugLog(const char* format, ...) {
    // The null check comes first, so a null format never reads the setting.
    if (!format || !debugLogOn()) return;
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    // One unbuffered write straight to descriptor 2; the result is deliberately ignored.
    [[maybe_unused]] ssize_t n = ::write(2, text.data(), text.size());
}

Platform::WindowHandle findMainWindow(pid_t processId) {
    // Only this process's windows are in the WindowList, so any other pid gives the null handle.
    if (processId != ::getpid()) return {};
    return Platform::WindowList::instance().findMainWindow();
}

// The handle is weak: once the window is gone, lock gives null and nothing moves. Example: a
// screen 1920 wide and a window 800 wide give x = 560; a window wider than its screen gets a
// negative x.
bool centerWindow(const Platform::WindowHandle& handle) {
    std::shared_ptr<Platform::Window> window = handle.lock();
    if (!window) return false;
    const Platform::ScreenMetrics screen = window->screenMetrics();
    Platform::WindowRect rect = window->rect();
    rect.x = (screen.width - rect.width) / 2;
    rect.y = (screen.height - rect.height) / 2;
    window->setRect(rect);
    return true;
}

std::string replaceAll(const std::string& subject, const std::string& search, const std::string& replacement) {
    std::string result = subject;
    if (search.empty()) return result;
    std::size_t pos = 0;
    // The search resumes after the inserted text. Example: replaceAll("aa", "a", "aa") replaces at
    // 0, giving "aaa" and pos 2, then at 2, giving "aaaa" and pos 4, then stops. The early return
    // at an empty search matters because find("") matches at every position.
    while ((pos = result.find(search, pos)) != std::string::npos) {
        result.replace(pos, search.size(), replacement);
        pos += replacement.size();
    }
    return result;
}

std::string toUtf8(const wchar_t* text) {
    if (!text) return {};
    try {
        return Platform::WideText::toUtf8(text);
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::string> splitByCharacter(const std::string& text, char delimiter) {
    std::vector<std::string> pieces;
    std::istringstream stream(text);
    std::string piece;
    while (std::getline(stream, piece, delimiter)) pieces.push_back(piece);
    return pieces;
}

void setCurrentCursor(const std::string& cssCursor) {
    std::lock_guard<std::mutex> lock(g_cursorMutex);
    g_cursor = cssCursor;
}

bool isResizeCursor() {
    std::lock_guard<std::mutex> lock(g_cursorMutex);
    return g_cursor == "nwse-resize" || g_cursor == "nesw-resize" || g_cursor == "ew-resize" ||
           g_cursor == "ns-resize";
}

std::wstring getCefLibraryVersion(const std::wstring& folder) {
    (void)folder;
    // Each char is widened on its own, which is exact only for ASCII version text.
    const std::string& version = Core::LauncherConstants::kEngineVersion;
    return std::wstring(version.begin(), version.end());
}

std::filesystem::path executableFolder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read, the current working directory is used; if that also fails,
    // current_path(ec) gives an empty path.
    return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

// Cuts at the last slash or backslash, so "C:\app\zelk.exe" gives "C:/app/resources/html". A name
// with no separator is kept whole, so "zelk" gives "zelk/resources/html". Callers pass folder /
// "x" to get folder + "/resources/html".
std::filesystem::path htmlResourcePathFor(const std::string& executablePath) {
    std::string folder = executablePath;
    const std::size_t cut = folder.find_last_of("\\/");
    if (cut != std::string::npos) folder.erase(cut);
    return replaceAll(folder + "/resources/html", "\\", "/");
}

std::filesystem::path childProgramPath(const std::filesystem::path& executableFolder) {
    using Core::LauncherConstants::browserSubprocessExeName;
    using Core::LauncherConstants::browserSubprocessFolderName;
    const std::filesystem::path plain = executableFolder / browserSubprocessFolderName / browserSubprocessExeName;
    std::error_code ec;
    // An error from exists counts as absent, so the versioned path is returned without being
    // checked.
    if (std::filesystem::exists(plain, ec)) return plain;
    return executableFolder / Core::LauncherConstants::browserSubprocessVersionedFolderName / browserSubprocessExeName;
}

// Handles three shapes of locale name. "C" or "POSIX" becomes LC_ALL C.UTF-8. A composite
// "KEY=value;…" name first sets LC_ALL to C.UTF-8, then puts each listed category back on its
// language. A plain name such as "de_DE.ISO-8859-1" becomes LC_ALL de_DE.UTF-8.
std::vector<std::pair<int, std::string>> utf8LocaleSteps(const std::string& current) {
    static const std::string kUtf8 = "C.UTF-8";
    auto beforeDot = [](const std::string& name) { return name.substr(0, name.find('.')); };
    std::vector<std::pair<int, std::string>> steps;
    if (current == "C" || current == "POSIX") {
        steps.emplace_back(LC_ALL, kUtf8);
    } else if (current.find('=') != std::string::npos) {
        steps.emplace_back(LC_ALL, kUtf8);
        static const std::pair<const char*, int> kCategories[] = {
            {"LC_COLLATE", LC_COLLATE}, {"LC_CTYPE", LC_CTYPE},   {"LC_MONETARY", LC_MONETARY},
            {"LC_NUMERIC", LC_NUMERIC}, {"LC_TIME", LC_TIME},     {"LC_MESSAGES", LC_MESSAGES}};
        // Example: "LC_CTYPE=de_DE.ISO-8859-1;LC_NUMERIC=C;LC_PAPER=fr_FR" adds LC_CTYPE
        // de_DE.UTF-8. LC_NUMERIC=C is skipped as C, and LC_PAPER is skipped because it is not in
        // the table.
        for (const std::string& item : splitByCharacter(current, ';')) {
            const std::vector<std::string> keyValue = splitByCharacter(item, '=');
            // Items without exactly one '=' are ignored.
            if (keyValue.size() != 2) continue;
            const std::string part = beforeDot(keyValue[1]);
            if (part == "C" || part == "POSIX") continue;
            for (const auto& [key, category] : kCategories) {
                if (keyValue[0] == key) steps.emplace_back(category, part + ".UTF-8");
            }
        }
    } else {
        const std::string part = beforeDot(current);
        // "C.UTF-8" leaves the part "C", so no LC_ALL step is added and only the final LC_NUMERIC
        // step remains.
        if (part != "C" && part != "POSIX") steps.emplace_back(LC_ALL, part + ".UTF-8");
    }
    // Numbers keep the "C" format: texts for JSON and pages never get a
    // decimal comma.
    steps.emplace_back(LC_NUMERIC, "C");
    return steps;
}

void setUtf8Locale() {
    const char* current = std::setlocale(LC_ALL, nullptr);
    // A null answer from setlocale counts as "C". Each setlocale result is ignored, so a locale
    // the system lacks leaves that category unchanged.
    for (const auto& [category, name] : utf8LocaleSteps(current ? current : "C")) {
        std::setlocale(category, name.c_str());
    }
}

}  // namespace ZELK::UI
