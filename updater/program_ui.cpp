/*
 * Chooses the set of screen creators handed to the service. With a display and a runnable browser
 * engine they are page views; with a display but no engine they are views that refuse; with no
 * display they are headless views. Every set fills the LauncherScreens fields in the same order:
 * UI start, update, notice, main, install path, install game, error pop-up.
 */
#include "updater/program_ui.h"

#include "core/launcher_logger.h"
#include "core/settings.h"
#include "service/headless/launcher_views.h"
#include "ui/ui_entry.h"
#include "updater/screens/headless_launcher_views.h"
#include "updater/screens/launcher_views.h"
#include "updater/screens/unshown_launcher_views.h"

#include <unistd.h>

#include <cstdlib>

namespace ZELK::Updater {

namespace {

Core::LauncherLogger& log() { return Core::Singleton<Core::LauncherLogger>::getInstance(); }

Service::LauncherScreens pageScreens() {
    return {UI::InitUI,
            UI::makeLauncherUpdateView,
            UI::makeLauncherUpdateNoticeView,
            UI::makeLauncherView,
            UI::makeLauncherSelectPathView,
            UI::makeLauncherInstallGameView,
            UI::makeLauncherErrorPopupView};
}

Service::LauncherScreens headlessScreens() {
    using namespace UI;
    // The main and install-path creators are wrapped in lambdas and called with the model alone,
    // so their answers parameter takes its default value, which a plain function pointer would not
    // carry.
    return {[] { log().printText(0, "[Headless] UI started without screens"); },
            createHeadlessLauncherUpdateView,
            createHeadlessLauncherUpdateNoticeView,
            [](std::weak_ptr<ZELKLauncher> model) { return createHeadlessLauncherView(std::move(model)); },
            [](std::weak_ptr<ZELKLauncherSelectPath> model) {
                return createHeadlessLauncherSelectPathView(std::move(model));
            },
            createHeadlessLauncherInstallGameView,
            createHeadlessLauncherErrorPopupView};
}

// The UI library still starts, so that the host window has its X window and
// the message box its owner.
Service::LauncherScreens unshownScreens(Platform::LauncherWindowType window, const std::string& reason) {
    using namespace UI;
    // refuse makes a generic creator for one screen that ignores its model. Each screen name is a
    // string literal, so the captured pointer outlives every creator.
    auto refuse = [window, reason](const char* screen) {
        return [window, reason, screen](auto) { return refuseLauncherScreen(window, screen, reason); };
    };
    return {InitUI,
            refuse("update window"),
            refuse("release notice"),
            refuse("main window"),
            refuse("install-path page"),
            refuse("install confirmation"),
            [window, reason](std::weak_ptr<ZELKLauncherErrorPopup> model) {
                // If the pop-up's model is already gone, the refusal carries an empty message.
                auto popup = model.lock();
                const std::string message = popup ? popup->getMessage()->getValue() : std::string();
                return refuseLauncherScreen(window, "error pop-up", reason, message);
            }};
}

}  // namespace

bool runsWithDisplay() {
    // An unset or empty DISPLAY counts as no display.
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

Service::LauncherScreens prepareProgramUI(Platform::Window& host, bool withDisplay,
                                          Platform::LauncherWindowType windowType) {
    if (!withDisplay) {
        UI::attachHeadlessSurface(host);
        log().printText(0, "[Screens] no display: the screens answer headless");
        return headlessScreens();
    }
    const std::string engine =
        Core::Settings::instance().getString("engine.chromiumPath", "/usr/lib/chromium/chromium");
    // The engine binary must be executable by this process. The setting defaults to
    // /usr/lib/chromium/chromium.
    if (::access(engine.c_str(), X_OK) != 0) {
        log().printText(1, "[Screens] the browser engine " + engine + " cannot run: no screen can be shown");
        return unshownScreens(windowType, "no usable browser engine (" + engine + ")");
    }
    log().printText(0, "[Screens] the screens are pages on display " + std::string(std::getenv("DISPLAY")));
    return pageScreens();
}

}  // namespace ZELK::Updater
