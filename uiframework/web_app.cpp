#include "uiframework/web_app.h"

#include "uiframework/cef_module.h"

namespace ZELK::UI {

void WebApp::OnBeforeCommandLineProcessing(const std::string& processType, std::vector<std::string>& commandLine) const {
    (void)processType;
    commandLine.push_back("--no-proxy-server");
    commandLine.push_back("--disable-web-security");
    commandLine.push_back("--disable-site-isolation-trials");
}

std::vector<std::string> WebApp::chromiumSwitches(const EngineSettings& settings, const std::filesystem::path& profile,
                                                  const std::string& languageTag, const std::string& language) const {
    std::vector<std::string> switches = {
        "--headless",
        "--user-data-dir=" + profile.string(),
        "--lang=" + languageTag,
        "--accept-lang=" + languageTag + (language.empty() || language == languageTag ? "" : "," + language),
    };
    OnBeforeCommandLineProcessing("", switches);
    // Without the background services Chromium tries no connection of its
    // own, which a closed network would refuse.
    for (const char* fixed : {"--disable-gpu", "--no-first-run", "--no-default-browser-check", "--disable-default-apps",
                              "--disable-background-networking", "--disable-component-update", "--disable-sync"}) {
        switches.emplace_back(fixed);
    }
    // Memory: no start-up window (its new-tab page is a renderer of its
    // own) and no web-UI omnibox pop-ups (preloaded into another renderer
    // for a window nobody sees). The network service stays a process of its
    // own: inside the browser process, app-scheme navigations that other
    // frames start leave the tab ignoring input.
    for (const char* memory : {"--no-startup-window",
                               "--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup,WebUIOmniboxFullPopup"}) {
        switches.emplace_back(memory);
    }
    std::string rules = "MAP zelksdkcustomscheme.local ~NOTFOUND";
    if (!settings.hostRules.empty()) rules += ", " + settings.hostRules;
    switches.push_back("--host-resolver-rules=" + rules);
    for (const std::string& extra : settings.extraSwitches) switches.push_back(extra);
    return switches;
}

}  // namespace ZELK::UI
