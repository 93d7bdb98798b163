#include "platform/desktop_entry.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/file_util.h"

namespace ZELK::Platform::DesktopEntry {

bool hasControlCharacter(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

namespace {

// The Exec key's reserved characters; an argument holding one must be quoted.
bool needsQuoting(const std::string& argument) {
    if (argument.empty() || hasControlCharacter(argument)) return true;
    return argument.find_first_of(" \"'\\><~|&;$*?#()`") != std::string::npos;
}

}  // namespace

std::string execValue(const std::vector<std::string>& arguments, const std::vector<std::string>& fieldCodes) {
    std::string line;
    for (const std::string& argument : arguments) {
        // An argument without reserved characters stays bare: some launchers
        // (xdg-open's generic fallback) take the first word with its quotes.
        if (!needsQuoting(argument)) {
            std::string bare;
            for (char c : argument) {
                if (c == '%') bare += '%';
                bare += c;
            }
            if (!line.empty()) line += ' ';
            line += bare;
            continue;
        }
        // Quoting rule first, then the string-value escape of every backslash
        // (so a literal backslash ends up as four).
        std::string quoted = "\"";
        for (char c : argument) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            if (c == '%') quoted += '%';
            quoted += c;
        }
        quoted += '"';
        if (!line.empty()) line += ' ';
        line += stringValue(quoted);
    }
    for (const std::string& code : fieldCodes) line += (line.empty() ? "" : " ") + code;
    return line;
}

std::string stringValue(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 1);
    for (char c : text) {
        if (c == '\\') out += '\\';
        // Readers drop the blanks after "=", so a leading one is written as
        // the "\s" escape; blanks after it stay as they are.
        if (c == ' ' && out.empty()) {
            out += "\\s";
            continue;
        }
        out += c;
    }
    return out;
}

std::error_code writeAtomically(const std::filesystem::path& path, const std::string& content, mode_t mode) {
    std::error_code ec;
    Core::FileUtil::writeFile(path, content.data(), content.size(), Core::FileUtil::CreateOrTruncate, ec);
    if (!ec && ::chmod(path.c_str(), mode) != 0) ec.assign(errno, std::generic_category());
    return ec;
}

}  // namespace ZELK::Platform::DesktopEntry
