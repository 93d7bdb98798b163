/*
 * Registers a command's program as the desktop's handler for the zelklauncher URL scheme, and
 * removes that registration, using two files under the user's XDG folders. registerCommand first
 * writes the handler's Desktop Entry and then edits mimeapps.list, so a failed entry never leaves
 * a default that points at nothing. Both register and unregister edit mimeapps.list through
 * editMimeApps, which reads the file, applies a pure text edit (withDefaultHandler or
 * withoutDefaultHandler) and writes the result only when it differs. The text edits split the file
 * into lines and rejoin them, so lines they do not touch come out unchanged.
 */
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

// Strips blanks, tabs and carriage returns at both ends, so a CRLF line such as "[Default
// Applications]\r" still matches its group name; an all-blank line gives "".
std::string trimmed(const std::string& line) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const std::size_t last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

// A final newline yields no extra empty line: "a\n\nb\n" gives "a", "", "b", and empty text gives
// no lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Ends every line with "\n", so a file whose last line had no newline gains one after any edit.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Replaces mimeapps.list by `edit` of its text; a file that can't be read is
// never replaced.
template <typename Edit>
std::error_code editMimeApps(Edit edit) {
    std::error_code ec;
    // The config folder may not exist yet on a fresh account; mimeapps.list cannot be written
    // without it.
    fs::create_directories(mimeAppsFile().parent_path(), ec);
    if (ec) return ec;
    const bool present = fs::exists(mimeAppsFile(), ec);
    if (ec) return ec;
    std::string current;
    // An absent file is edited as empty text, so registering on a new account creates the file
    // with just the defaults group.
    if (present) current = Core::FileUtil::readFile(mimeAppsFile(), ec);
    if (ec) return ec;
    const std::string updated = edit(current);
    // An edit that changes nothing writes nothing, so unregistering an entry that is not there
    // leaves the file's timestamp alone.
    if (updated != current) {
        Core::FileUtil::writeFile(mimeAppsFile(), updated.data(), updated.size(), Core::FileUtil::CreateOrTruncate, ec);
    }
    if (ec) logLine(1, "[Registry] mimeapps.list not updated: %s", ec.message());
    return ec;
}

}  // namespace

fs::path desktopFile() { return Core::BaseDirs::dataHome() / "applications" / kDesktopFileName; }

fs::path mimeAppsFile() { return Core::BaseDirs::configHome() / "mimeapps.list"; }

std::string programOfCommand(const std::string& commandText) {
    const std::size_t start = commandText.find_first_not_of(' ');
    if (start == std::string::npos) return {};
    if (commandText[start] == '"') {
        const std::size_t end = commandText.find('"', start + 1);
        // An opening quote with no closing quote gives an empty program, which registerCommand
        // rejects as invalid_argument.
        return end == std::string::npos ? std::string() : commandText.substr(start + 1, end - start - 1);
    }
    // Unquoted: "  /opt/x/helper %1" gives "/opt/x/helper"; with no blank at all, find gives npos
    // and substr takes the rest of the text.
    return commandText.substr(start, commandText.find(' ', start) - start);
}

std::string withDefaultHandler(const std::string& mimeAppsText, const std::string& mimeType,
                               const std::string& desktopId) {
    const std::string entry = mimeType + "=" + desktopId;
    const std::vector<std::string> lines = linesOf(mimeAppsText);

    bool inDefaults = false;
    bool written = false;
    // Points after the group's last non-blank line, so an entry added there lands before the blank
    // line that separates it from the next group.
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
            // Keys are compared after trimming, so "x-scheme-handler/zelklauncher = old.desktop"
            // is also replaced.
            if (eq != std::string::npos && trimmed(t.substr(0, eq)) == mimeType) {
                // Only the first line of that type becomes the new entry; any later duplicates in
                // the group are dropped.
                if (!written) out.push_back(entry);
                written = true;
                groupEnd = out.size();
                continue;
            }
            out.push_back(line);
            // Blank lines do not move groupEnd, which keeps a trailing blank separator after the
            // inserted entry.
            if (!t.empty()) groupEnd = out.size();
            continue;
        }
        out.push_back(line);
    }
    if (!written) {
        if (groupEnd != std::string::npos) {
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(groupEnd), entry);
        } else {
            // With no defaults group anywhere, it is appended after one blank line; for "[Added
            // Associations]\nx=y\n" the result is that text, "\n", then "[Default Applications]\n"
            // and the entry.
            if (!out.empty() && !trimmed(out.back()).empty()) out.push_back("");
            out.push_back("[Default Applications]");
            out.push_back(entry);
        }
    }
    return joined(out);
}

std::string withoutDefaultHandler(const std::string& mimeAppsText, const std::string& mimeType,
                                  const std::string& desktopId) {
    std::vector<std::string> out;
    bool inDefaults = false;
    for (const std::string& line : linesOf(mimeAppsText)) {
        const std::string t = trimmed(line);
        if (!t.empty() && t.front() == '[') inDefaults = t == "[Default Applications]";
        const std::size_t eq = t.find('=');
        // The value must equal desktopId after trimming, so a default naming another handler
        // survives, and the group's header line always stays.
        const bool ours = inDefaults && eq != std::string::npos && trimmed(t.substr(0, eq)) == mimeType &&
                          trimmed(t.substr(eq + 1)) == desktopId;
        if (!ours) out.push_back(line);
    }
    return joined(out);
}

std::error_code registerCommand(const std::string& commandText) {
    const std::string program = programOfCommand(commandText);
    // Checked before any write, so a rejected command leaves both files as they were.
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
    // The entry is written before mimeapps.list names it; a failure here returns before any
    // default is set.
    if ((ec = DesktopEntry::writeAtomically(desktopFile(), entry, 0644))) {
        logLine(1, "[Registry] scheme handler entry not written: %s", ec.message());
        return ec;
    }

    ec = editMimeApps([](const std::string& text) { return withDefaultHandler(text, kMimeType, kDesktopFileName); });
    if (!ec) logLine(0, "[Registry] zelklauncher: handled by %s", program);
    return ec;
}

std::error_code unregister() {
    std::error_code ec;
    // A missing entry file is no error for fs::remove, which is what makes unregistering twice
    // succeed.
    fs::remove(desktopFile(), ec);
    if (ec) return ec;
    // No mimeapps.list means there is no default to remove; ec is empty here unless the existence
    // check itself failed.
    if (!fs::exists(mimeAppsFile(), ec)) return ec;
    ec = editMimeApps([](const std::string& text) { return withoutDefaultHandler(text, kMimeType, kDesktopFileName); });
    if (!ec) logLine(0, "[Registry] zelklauncher: %s", std::string("handler removed"));
    return ec;
}

}  // namespace ZELK::Platform::SchemeHandlerRegistration
