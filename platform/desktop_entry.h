#pragma once

// Writing freedesktop Desktop Entry files: the quoting of Exec lines and of
// string values, and the atomic write of a whole file. Stateless; any thread.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <sys/types.h>

namespace ZELK::Platform::DesktopEntry {

// True for bytes below 0x20 and 0x7F: such text never goes into an entry.
bool hasControlCharacter(const std::string& text);

// An Exec value running `arguments` as an argument vector, each argument
// quoted by the Desktop Entry quoting rules ("\"", "`", "$" and "\" escaped
// inside double quotes, "%" doubled) and then escaped as a string value, so
// a launcher hands the program exactly these arguments. `fieldCodes` are
// appended unquoted (e.g. "%u"). Arguments must hold no control character.
std::string execValue(const std::vector<std::string>& arguments, const std::vector<std::string>& fieldCodes = {});

// A string value (Name, URL, Icon, Path) escaped for its line: "\" as "\\",
// a leading blank as "\s" (readers drop blanks after "=").
std::string stringValue(const std::string& text);

// Writes `content` to a temporary file beside `path` and renames it over
// `path` (on failure `path` is unchanged), then gives it `mode`.
std::error_code writeAtomically(const std::filesystem::path& path, const std::string& content, mode_t mode);

}  // namespace ZELK::Platform::DesktopEntry
