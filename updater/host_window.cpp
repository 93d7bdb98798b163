/*
 * Makes and restyles the updater's and the launcher's host window through the window list's
 * attributes. createHostWindow builds a transparent popup centred on the screen, and the two
 * helpers later edit its style bits and alpha by read-modify-write.
 */
#include "updater/host_window.h"

#include "platform/launcher_platform.h"
#include "platform/window_list.h"

namespace ZELK::Updater {

namespace {

namespace Style = Platform::WindowStyle;

constexpr int kHostSide = 100;

// Reads the current attributes first, so only the given style bits are cleared and the alpha is
// replaced; all other attributes are kept. With no alpha given, the alpha stays as it was.
void changeAttributes(Platform::Window& window, unsigned clearStyle, std::optional<unsigned char> alpha) {
    Platform::WindowList& list = Platform::WindowList::instance();
    Platform::WindowAttributes attributes = list.attributes(window);
    attributes.style &= ~clearStyle;
    if (alpha) attributes.layeredAlpha = *alpha;
    list.setAttributes(window, attributes);
}

}  // namespace

std::shared_ptr<Platform::Window> createHostWindow(HostKind kind, Platform::Window::Procedure procedure,
                                                   Platform::MessageLoop& loop) {
    std::shared_ptr<Platform::Window> window = Platform::Window::create(std::move(procedure), loop);
    if (!window) return nullptr;
    Platform::WindowAttributes attributes;
    attributes.title = Core::LauncherPlatform::getString("50");
    attributes.className = Core::LauncherPlatform::getString("58");
    attributes.style = Style::kPopup | Style::kLayered | Style::kTool;
    if (kind == HostKind::Updater) attributes.style |= Style::kTopMost;
    attributes.layeredAlpha = 0;
    Platform::WindowList::instance().setAttributes(*window, attributes);
    const Platform::ScreenMetrics screen = window->screenMetrics();
    // The window is 100 x 100 and centred, which places it at 910,490 on a 1920x1080 screen.
    window->setRect({(screen.width - kHostSide) / 2, (screen.height - kHostSide) / 2, kHostSide, kHostSide});
    window->show();
    return window;
}

void clearToolWindowStyle(Platform::Window& window) { changeAttributes(window, Style::kTool, std::nullopt); }

void revealHostWindow(Platform::Window& window, HostKind kind) {
    if (kind == HostKind::Launcher) {
        // The launcher's window is hidden before its styles change and shown again below.
        window.hide();
        changeAttributes(window, Style::kTool | Style::kTopMost, 255);
    } else {
        changeAttributes(window, Style::kTopMost, 255);
    }
    window.show();
    window.activate();
}

}  // namespace ZELK::Updater
