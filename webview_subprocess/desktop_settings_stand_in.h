#pragma once

// Before Chromium hands an address of a scheme it cannot load to the desktop,
// it runs `xdg-settings check default-url-scheme-handler <scheme> <desktop
// file>`; unless the answer is "yes" (Chromium itself is that handler), it
// opens a confirmation prompt on the tab. Headless, nobody sees the prompt,
// and while it is up the tab ignores every mouse and key event: one
// application-scheme address that reaches the engine, whatever started it,
// leaves the screen deaf for good. Chromium runs the tool from its PATH, so
// the engine child puts itself first on that PATH under the tool's name and
// answers "yes" for every scheme: Chromium then drops the address, and
// nothing is handed to the desktop. It answers nothing else, and never
// changes a desktop setting.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ZELK::WebviewSubprocess::DesktopSettingsStandIn {

inline constexpr std::string_view kToolName = "xdg-settings";

// True when the program was started under the tool's name.
bool isInvokedAs(std::string_view argv0);

struct Answer {
    std::string output;  // to standard output
    int exitCode = 0;
};

// The answer to the tool's arguments (without the program name): "yes" to
// every check of a URL scheme's default handler; anything else fails with
// xdg-settings' "action failed" code 4, which Chromium takes for "unknown".
Answer answer(const std::vector<std::string>& args);

// Makes `folder`/xdg-settings a symbolic link to `self`, replacing what was
// there. Throws std::filesystem::filesystem_error.
void install(const std::filesystem::path& folder, const std::filesystem::path& self);

// `environment` ("NAME=value" entries) with `folder` first on PATH (the
// system's default search path after it when PATH is not set). Throws
// std::invalid_argument for a folder a PATH entry cannot hold (one with ':').
std::vector<std::string> withFolderFirstOnPath(const std::vector<std::string>& environment,
                                               const std::filesystem::path& folder);

}  // namespace ZELK::WebviewSubprocess::DesktopSettingsStandIn
