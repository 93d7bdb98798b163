// The exports of libZELKUIFramework.so and its load and unload lines.

#include "uiframework/zelk_ui_exports.h"

#include "core/url.h"
#include "uiframework/cef_module.h"
#include "uiframework/file_select_view.h"
#include "uiframework/scheme_registration.h"
#include "uiframework/system_browser.h"
#include "uiframework/ui_utilities.h"
#include "uiframework/x11/x11_surfaces.h"

#include <unistd.h>

#include <atomic>
#include <clocale>
#include <mutex>

#define ZELK_EXPORT __attribute__((visibility("default")))

namespace ZELK::UI {
namespace {

std::atomic<bool> g_engineStarted{false};
std::atomic<bool> g_initCalled{false};
std::mutex g_mainWindowMutex;  // guards g_mainWindow
Platform::WindowHandle g_mainWindow;

void initialise(bool withSchemeResponder) {
    if (g_initCalled.exchange(true)) {
        debugLog("InitUILibrary: already called; refused\n");
        return;
    }
    // 1. High-DPI support: nothing to turn on; the scale comes with each view.
    // With a display every window of the process, the host's included, gets
    // its X window from here on; without one they stay headless.
    X11Surfaces::installForProcess();
    // 2, 3. The engine, waited for at most its ready time-out.
    CefModule::start();
    g_engineStarted = true;
    // 4. The custom-scheme responder.
    if (withSchemeResponder) registerCustomSchemeHandler();
    // 5. No graphics-hook library is loaded yet: views render themselves.
    // 6. The host main window.
    {
        std::lock_guard<std::mutex> lock(g_mainWindowMutex);
        g_mainWindow = findMainWindow(::getpid());
    }
    // 7. The host-window subclass does not take hold yet (as with no window).
    // 8. UTF-8 locale.
    setUtf8Locale();
}

}  // namespace

ZELK_EXPORT void InitUILibrary() { initialise(true); }

ZELK_EXPORT void activeFocusMainWindow() {
    std::shared_ptr<Platform::Window> window;
    {
        std::lock_guard<std::mutex> lock(g_mainWindowMutex);
        window = g_mainWindow.lock();
    }
    if (window) window->activate();
}

ZELK_EXPORT std::filesystem::path getLocalHTMLResourcePath() {
    return htmlResourcePathFor((executableFolder() / "x").string());
}

ZELK_EXPORT void updateUILanguage(const char* language) { (void)language; }

ZELK_EXPORT std::shared_ptr<IZELKFileSelectView> createFileSelectViewDialog() {
    return std::make_shared<ZELKFileSelectViewImpl>();
}

ZELK_EXPORT void openBrowser(const Core::IURL& url) { openInSystemBrowser(url.toString()); }

ZELK_EXPORT void openIncognitoBrowser(const Core::IURL& url) { openInPrivateWindow(url.toString()); }

}  // namespace ZELK::UI

extern "C" ZELK_EXPORT void InitUILibraryTEST() {
    ZELK::UI::initialise(false);
    std::setlocale(LC_ALL, "C.UTF-8");
}

namespace {

__attribute__((constructor)) void onLibraryLoad() { ZELK::UI::debugLog("UIFramework DLL_PROCESS_ATTACH"); }

__attribute__((destructor)) void onLibraryUnload() {
    if (ZELK::UI::g_engineStarted.load()) ZELK::UI::CefModule::stop();
    ZELK::UI::debugLog("UIFramework DLL_PROCESS_DETACH");
}

}  // namespace
