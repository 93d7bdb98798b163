#pragma once

// Stands in for shell links (".lnk") and Internet shortcuts (".url"):
// freedesktop Desktop Entry files. A ".url" shortcut is "<name>.url.desktop"
// with "Type=Link" and "URL=<target>"; a ".lnk" shortcut is
// "<name>.lnk.desktop" with "Type=Application" whose Exec runs the scheme
// helper from the working folder with the target as its one argument (an
// argument vector, never shell text). The desktop is XDG_DESKTOP_DIR from
// "$XDG_CONFIG_HOME/user-dirs.dirs", else ~/Desktop; the Start menu is
// "$XDG_DATA_HOME/applications". Files are written whole and renamed into
// place. Not emulated: COM, hot keys, icon indexes other than 0, and the
// shell's change notification (desktops watch these folders themselves).
// Stateless; any thread.

#include <filesystem>
#include <string>

namespace ZELK::Platform::Shortcut {

enum class Kind { Lnk, Url };

std::filesystem::path desktopDirectory();
std::filesystem::path startMenuDirectory();

// The link test: a whole-text web address with a dotted host (of at most
// 4096 characters), or a text holding "zelklauncher:" or "googleplaygames:".
bool isLinkTarget(const std::string& target);

// A name usable as a file name inside its folder: not empty, ".", "..", no
// "/" or "\", no control character, no leading "-".
bool isSafeName(const std::string& name);

// The file of a shortcut; empty for a name that is not safe.
std::filesystem::path shortcutFile(const std::filesystem::path& folder, const std::string& name, Kind kind);

// Writes the shortcut of `target` into `folder` (created when missing).
// False, writing nothing, for an unsafe name or a text with a control
// character.
bool create(const std::filesystem::path& folder, const std::string& name, const std::string& icon,
            const std::string& target);
// Removes both kinds; throws std::filesystem::filesystem_error ("exists" or
// "remove") for errors other than a missing file or folder.
void remove(const std::filesystem::path& folder, const std::string& name);
// True when the ".lnk" kind exists in `folder`.
bool hasLnk(const std::filesystem::path& folder, const std::string& name);

}  // namespace ZELK::Platform::Shortcut
