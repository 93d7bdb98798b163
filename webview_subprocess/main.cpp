// The engine child program. Started by the UI framework library with
// --type=zelk-engine and its end of the link on a descriptor; it starts
// Chromium and serves the library's browsers until the library stops it or
// goes away. Started under the name "xdg-settings" it is the engine's
// desktop-settings stand-in (desktop_settings_stand_in.h). Started otherwise
// without that switch it does nothing and returns -1.

#include "webview_subprocess/desktop_settings_stand_in.h"
#include "webview_subprocess/engine_child.h"
#include "webview_subprocess/parent_watchdog.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Ask hybrid-graphics drivers for the fast GPU; never read here.
extern "C" {
__attribute__((visibility("default"), used)) int NvOptimusEnablement = 1;
__attribute__((visibility("default"), used)) int AmdPowerXpressRequestHighPerformance = 1;
}

namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

int main(int argc, char** argv) {
    using namespace ZELK::WebviewSubprocess;
    if (argc > 0 && DesktopSettingsStandIn::isInvokedAs(argv[0])) {
        const DesktopSettingsStandIn::Answer answer =
            DesktopSettingsStandIn::answer(std::vector<std::string>(argv + 1, argv + argc));
        std::fputs(answer.output.c_str(), stdout);
        return answer.exitCode;
    }
    bool engine = false;
    int linkFd = 3;
    EngineOptions options;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--type=zelk-engine") engine = true;
        else if (startsWith(arg, "--link-fd=")) linkFd = std::atoi(argv[i] + 10);
        else if (startsWith(arg, "--chromium=")) options.chromiumPath = std::string(arg.substr(11));
        else if (startsWith(arg, "--tools-dir=")) options.toolsFolder = std::string(arg.substr(12));
    }
    for (; i < argc; ++i) options.switches.emplace_back(argv[i]);
    if (!engine) return -1;

    const auto child = std::make_shared<EngineChild>(linkFd, std::move(options));
    const pid_t parent = ::getppid();
    // The detached watchdog may outlive main's frame: it reaches the child
    // only while main still holds it.
    std::thread([weak = std::weak_ptr<EngineChild>(child), parent] {
        ParentWatchdog watchdog(
            ParentWatchdog::probeFor(parent), [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
            [weak] {
                if (const std::shared_ptr<EngineChild> alive = weak.lock()) alive->killChromium();
                ::_exit(0);
                return false;
            });
        watchdog.run();
    }).detach();
    return child->run();
}
