#pragma once

// Stands in for the shell's "open" verb and the registry's default-browser
// choice: xdg-open, and xdg-settings' default-web-browser desktop id with the
// Exec line of its desktop file. Programs start from argument vectors, never
// a joined command text. Only http and https addresses with a host leave the
// app; anything else is dropped with a debug line. Stateless; any thread.

#include <filesystem>
#include <string>
#include <vector>

namespace ZELK::UI {

// xdg-open address; false when the address is not a web address or
// xdg-open cannot start.
bool openInSystemBrowser(const std::string& address);
// The default browser started as [executable, private switch, address];
// when the browser is unknown or cannot start, as openInSystemBrowser.
bool openInPrivateWindow(const std::string& address);

// { switch, address } for a browser's desktop id (letter case ignored);
// empty when the browser has no known private-window switch.
std::vector<std::string> privateModeArguments(const std::string& desktopId, const std::string& address);

// The desktop id xdg-settings names as the default web browser; empty when
// none can be read.
std::string defaultBrowserDesktopId();
// The program of that desktop file's Exec line, looked up in PATH when it is
// not a path; empty when none is found.
std::filesystem::path defaultBrowserExecutable();
std::filesystem::path browserExecutableFor(const std::string& desktopId);

}  // namespace ZELK::UI
