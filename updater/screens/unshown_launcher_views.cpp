/*
 * Turns a launcher screen that cannot be shown into a logged error, a message box and the end of
 * the program. refuseLauncherScreen logs the reason, shows a box whose text comes from
 * unshownScreenMessage, then looks up the program's window; if its handle is present and not null,
 * it closes that window and parks the calling thread for good. Only without such a window does it
 * return, handing back a view whose every method does nothing.
 */
#include "updater/screens/unshown_launcher_views.h"

#include "core/error_catalogue.h"
#include "core/launcher_logger.h"
#include "platform/launcher_platform.h"
#include "platform/message_loop.h"

#include <any>
#include <chrono>
#include <thread>

namespace ZELK::UI {

namespace {

// Stands for a screen that was never shown.
class UnshownView : public IZELKView {
public:
    // Every override is empty, so a caller holding the returned ref can show, close or resize it
    // with no effect.
    void show() override {}
    void showSync() override {}
    void close() override {}
    void setUIDelegate(std::weak_ptr<ZELKViewDelegate>) override {}
    void setWindowSize(float, float) override {}
    void setShowTarget(ShowTarget) override {}
};

}  // namespace

// A nonempty pop-up message always wins; otherwise the key depends only on whether the window type
// is Updater, and every other type gets the other entry.
std::string unshownScreenMessage(Platform::LauncherWindowType window, const std::string& popupMessage) {
    if (!popupMessage.empty()) return popupMessage;
    const Core::ErrorKey key = window == Platform::LauncherWindowType::Updater ? Core::ErrorKey{0, 1}
                                                                               : Core::ErrorKey{1, 1};
    return Core::launcherErrorMessages.at(key) + ")";
}

std::shared_ptr<ZELKViewRef> refuseLauncherScreen(Platform::LauncherWindowType window, const std::string& screen,
                                                  const std::string& reason, const std::string& popupMessage) {
    auto& log = Core::Singleton<Core::LauncherLogger>::getInstance();
    log.printText(1, "[Screens] the " + screen + " cannot be shown: " + reason);
    const Platform::MessageBoxTexts box{"Quillmere Launcher", unshownScreenMessage(window, popupMessage),
                                        Platform::MessageBoxIcon::Error};
    // A box that fails to appear is only logged; the ending below goes ahead either way.
    if (!Platform::showMessageBox(window, box)) log.printText(1, "[Screens] the error message box cannot be shown");
    // any_cast to a pointer yields null when the any holds no WindowHandle, so an absent or
    // differently typed handle falls through to the return below.
    const std::any handle = Platform::getLauncherWindowManager()->getHandleAny(window);
    const Platform::WindowHandle* host = std::any_cast<Platform::WindowHandle>(&handle);
    if (host && !host->isNull()) {
        log.printText(0, "[Screens] the program ends");
        Core::LauncherPlatform::closeWindow(window);
        // The end comes from the window's loop; until then this thread holds
        // the service's step where it is.
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    // Reached only when there is no usable program window to close.
    return UIFactory::makeViewRef(std::make_shared<UnshownView>());
}

}  // namespace ZELK::UI
