// The exports of libZELKUIFramework.so and its load and unload lines.

#include "uiframework/zelk_ui_exports.h"

#include "core/url.h"
#include "uiframework/cef_module.h"
#include "uiframework/file_select_view.h"
#include "uiframework/render/graphics_hooker.h"
#include "uiframework/scheme_registration.h"
#include "uiframework/system_browser.h"
#include "uiframework/ui_utilities.h"
#include "uiframework/x11/x11_surfaces.h"
#include "uiframework/zelk_multi_layer_manager.h"
#include "uiframework/zelk_web_view_window.h"

#include "core/string_util.h"

#include <unistd.h>

#include <atomic>
#include <clocale>
#include <filesystem>
#include <system_error>
#include <mutex>

#define ZELK_EXPORT __attribute__((visibility("default")))

namespace ZELK::UI {
namespace {

std::atomic<bool> g_engineStarted{false};
std::atomic<bool> g_initCalled{false};
// The last view of createWebViewTEST. Made after the layer manager, so it
// is released (at exit) before the manager it pops itself from.
class TestWebView {
public:
    static TestWebView& instance() {
        ZELKMultiLayerManager::getInstance();
        static TestWebView holder;
        return holder;
    }
    // Keeps `view`; the one kept before is released outside the lock.
    void replace(std::shared_ptr<IZELKWebView> view) {
        std::lock_guard<std::mutex> lock(mutex_);
        view_.swap(view);
    }

private:
    std::mutex mutex_;  // guards view_
    std::shared_ptr<IZELKWebView> view_;
};

// The page createWebViewTEST shows, under the HTML resource folder.
constexpr const char* kTestPage = "test/opacity";

// The StringUtil assignment operators are exports too: kept referenced so
// the linker takes them into the library.
using CopyAssign = Core::StringUtil& (Core::StringUtil::*)(const Core::StringUtil&);
using MoveAssign = Core::StringUtil& (Core::StringUtil::*)(Core::StringUtil&&);
[[gnu::used]] const CopyAssign kCopyAssign = &Core::StringUtil::operator=;
[[gnu::used]] const MoveAssign kMoveAssign = &Core::StringUtil::operator=;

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
    // 5. The graphics-hook library, beside the executable or by name; a
    // missing one leaves a null handle and the views render themselves.
    ZELKMultiLayerManager& manager = ZELKMultiLayerManager::getInstance();
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    manager.setHookModule(openGraphicsHookLibrary(error ? std::filesystem::path() : executable.parent_path()));
    // 6. The host main window.
    manager.setMainWindow(findMainWindow(::getpid()));
    // 7. Its messages reach the top layer first; only from the thread that
    // owns it (elsewhere, or without a window, nothing takes hold).
    manager.subclassMainWindow();
    // 8. UTF-8 locale.
    setUtf8Locale();
}

}  // namespace

ZELK_EXPORT void InitUILibrary() { initialise(true); }

ZELK_EXPORT void activeFocusMainWindow() {
    if (std::shared_ptr<Platform::Window> window = ZELKMultiLayerManager::getInstance().getMainWindow().lock()) {
        window->activate();
    }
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

ZELK_EXPORT bool postToEngineThread(std::function<void()> task) {
    std::shared_ptr<CefModule> module = CefModule::current();
    return module && module->postTask(std::move(task));
}

ZELK_EXPORT std::shared_ptr<IZELKWebView> createWebViewDefault() { return std::make_shared<ZELKWebViewWindow>(); }

ZELK_EXPORT void processSteamDeckKeyboardClose() { ZELKMultiLayerManager::getInstance().closeKeyboard(); }

ZELK_EXPORT void setOpenGLSleepTime(unsigned int milliseconds) {
    ZELKMultiLayerManager::getInstance().setOpenGLSleepTime(milliseconds);
}

ZELK_EXPORT void setUIShowSteamDeckKeyboardCallback(std::function<void(int)> callback) {
    ZELKMultiLayerManager::getInstance().setKeyboardCallback(std::move(callback));
}

}  // namespace ZELK::UI

extern "C" ZELK_EXPORT void InitUILibraryTEST() {
    ZELK::UI::initialise(false);
    std::setlocale(LC_ALL, "C.UTF-8");
}

extern "C" ZELK_EXPORT void createWebViewTEST() {
    std::shared_ptr<ZELK::UI::IZELKWebView> view = ZELK::UI::createWebViewDefault();
    view->loadLocalHTML(ZELK::UI::kTestPage);
    view->show();
    ZELK::UI::TestWebView::instance().replace(std::move(view));
}

extern "C" ZELK_EXPORT void setImeProcess(int type, const std::wstring& text, int* selectionStart, int* selectionEnd) {
    ZELK::UI::ZELKMultiLayerManager::getInstance().processImeInput(type, text, selectionStart, selectionEnd);
}

namespace {

__attribute__((constructor)) void onLibraryLoad() { ZELK::UI::debugLog("UIFramework DLL_PROCESS_ATTACH"); }

__attribute__((destructor)) void onLibraryUnload() {
    if (ZELK::UI::g_engineStarted.load()) ZELK::UI::CefModule::stop();
    ZELK::UI::debugLog("UIFramework DLL_PROCESS_DETACH");
}

}  // namespace
