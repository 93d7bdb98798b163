#pragma once

// Stands in for the shell's use of the CLASSES_ROOT key
// "zelklauncher\shell\open\command": the freedesktop URL-scheme handler. A Desktop Entry
// "$XDG_DATA_HOME/applications/zelklauncher-handler.desktop" with
// "MimeType=x-scheme-handler/zelklauncher;" runs the command's program with
// the URL ("%u"), and "$XDG_CONFIG_HOME/mimeapps.list" names it the default
// handler of "x-scheme-handler/zelklauncher" (other lines of that file are
// kept as they are). Deleting the command key or its default value undoes
// both. Not emulated: the desktop database cache
// (update-desktop-database), which desktops rebuild themselves.
// Any thread; two concurrent registrations leave one of them whole.

#include <filesystem>
#include <string>
#include <system_error>

namespace ZELK::Platform::SchemeHandlerRegistration {

inline constexpr const char* kDesktopFileName = "zelklauncher-handler.desktop";
inline constexpr const char* kMimeType = "x-scheme-handler/zelklauncher";

std::filesystem::path desktopFile();
std::filesystem::path mimeAppsFile();

// The program of a shell command text: the first double-quoted part
// ("\"/opt/x/helper\" \"%1\""), else the text up to its first blank.
std::string programOfCommand(const std::string& commandText);

// `mimeAppsText` with `mimeType` mapped to `desktopId` in its
// "[Default Applications]" group (an existing line of that type replaced, the
// group added when missing); every other line kept byte for byte.
std::string withDefaultHandler(const std::string& mimeAppsText, const std::string& mimeType,
                               const std::string& desktopId);

// `mimeAppsText` without the lines of its "[Default Applications]" group that
// map `mimeType` to exactly `desktopId`; every other line kept byte for byte.
std::string withoutDefaultHandler(const std::string& mimeAppsText, const std::string& mimeType,
                                  const std::string& desktopId);

// Registers the program of `commandText` as the scheme's handler. Fails with
// std::errc::invalid_argument, writing nothing, when the command names no
// program or holds a control character.
std::error_code registerCommand(const std::string& commandText);

// Removes the handler entry and its default in mimeapps.list (a default that
// names another handler is left alone). Nothing registered is no error.
std::error_code unregister();

}  // namespace ZELK::Platform::SchemeHandlerRegistration
