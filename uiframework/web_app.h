#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ZELK::UI {

struct EngineSettings;

// The engine's application object on the library's side: it gives the
// engine the library's command-line switches.
class WebApp {
public:
    // Appends "no-proxy-server", "disable-web-security" and
    // "disable-site-isolation-trials", whatever the process type: local pages
    // reach their file: iframes only with web security off.
    void OnBeforeCommandLineProcessing(const std::string& processType, std::vector<std::string>& commandLine) const;

    // Chromium's whole switch list for one engine start.
    std::vector<std::string> chromiumSwitches(const EngineSettings& settings, const std::filesystem::path& profile,
                                              const std::string& languageTag, const std::string& language) const;
};

}  // namespace ZELK::UI
