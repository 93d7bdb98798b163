#include "platform/scheme_handler_registration.h"

#include <cerrno>

#include "core/base_dirs.h"
#include "core/file_util.h"
#include "core/launcher_logger.h"
#include "platform/desktop_entry.h"

namespace fs = std::filesystem;

namespace ZELK::Platform::SchemeHandlerRegistration {
namespace {

void logLine(int level, const char* format, const std::string& detail) {
    Core::Singleton<Core::LauncherLogger>::getInstance().print(level, format, detail.c_str());
}

std::string trimmed(const std::string& line) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const std::size_t last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

}  // namespace

fs::path desktopFile() { return Core::BaseDirs::dataHome() / "applications" / kDesktopFileName; }

fs::path mimeAppsFile() { return Core::BaseDirs::configHome() / "mimeapps.list"; }

std::string programOfCommand(const std::string& commandText) {
    const std::size_t start = commandText.find_first_not_of(' ');
    if (start == std::string::npos) return {};
    if (commandText[start] == '"') {
        const std::size_t end = commandText.find('"', start + 1);
        return end == std::string::npos ? std::string() : commandText.substr(start + 1, end - start - 1);
    }
    return commandText.substr(start, commandText.find(' ', start) - start);
}

std::string withDefaultHandler(const std::string& mimeAppsText, const std::string& mimeType,
                               const std::string& desktopId) {
    const std::string entry = mimeType + "=" + desktopId;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < mimeAppsText.size()) {
        std::size_t end = mimeAppsText.find('\n', start);
        if (end == std::string::npos) end = mimeAppsText.size();
        lines.push_back(mimeAppsText.substr(start, end - start));
        start = end + 1;
    }

    bool inDefaults = false;
    bool written = false;
    std::size_t groupEnd = std::string::npos;  // index after the defaults group's last line
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        const std::string t = trimmed(line);
        if (!t.empty() && t.front() == '[') {
            inDefaults = t == "[Default Applications]";
            out.push_back(line);
            if (inDefaults) groupEnd = out.size();
            continue;
        }
        if (inDefaults) {
            const std::size_t eq = t.find('=');
            if (eq != std::string::npos && trimmed(t.substr(0, eq)) == mimeType) {
                if (!written) out.push_back(entry);
                written = true;
                groupEnd = out.size();
                continue;
            }
            out.push_back(line);
            if (!t.empty()) groupEnd = out.size();
            continue;
        }
        out.push_back(line);
    }
    if (!written) {
        if (groupEnd != std::string::npos) {
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(groupEnd), entry);
        } else {
            if (!out.empty() && !trimmed(out.back()).empty()) out.push_back("");
            out.push_back("[Default Applications]");
            out.push_back(entry);
        }
    }
    std::string text;
    for (const std::string& line : out) text += line + "\n";
    return text;
}

std::error_code registerCommand(const std::string& commandText) {
    const std::string program = programOfCommand(commandText);
    if (program.empty() || DesktopEntry::hasControlCharacter(commandText)) {
        logLine(1, "[Registry] no scheme handler registered for the command: %s", commandText);
        return std::make_error_code(std::errc::invalid_argument);
    }

    std::error_code ec;
    fs::create_directories(desktopFile().parent_path(), ec);
    if (ec) return ec;
    const std::string entry = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Quillmere Launcher\n"
                              "Exec=" + DesktopEntry::execValue({program}, {"%u"}) + "\n"
                              "NoDisplay=true\n"
                              "Terminal=false\n"
                              "MimeType=" + std::string(kMimeType) + ";\n";
    if ((ec = DesktopEntry::writeAtomically(desktopFile(), entry, 0644))) {
        logLine(1, "[Registry] scheme handler entry not written: %s", ec.message());
        return ec;
    }

    fs::create_directories(mimeAppsFile().parent_path(), ec);
    if (ec) return ec;
    std::string current;
    if (fs::exists(mimeAppsFile(), ec)) {
        current = Core::FileUtil::readFile(mimeAppsFile(), ec);
        if (ec) return ec;  // never replace a file we could not read
    }
    const std::string updated = withDefaultHandler(current, kMimeType, kDesktopFileName);
    if (updated != current) {
        Core::FileUtil::writeFile(mimeAppsFile(), updated.data(), updated.size(), Core::FileUtil::CreateOrTruncate, ec);
        if (ec) {
            logLine(1, "[Registry] mimeapps.list not updated: %s", ec.message());
            return ec;
        }
    }
    logLine(0, "[Registry] zelklauncher: handled by %s", program);
    return {};
}

}  // namespace ZELK::Platform::SchemeHandlerRegistration
