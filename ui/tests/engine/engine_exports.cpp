// The UI library's exports that the UI core calls, for the engine suite: the
// suite runs the engine in-process from the static library (one engine per
// program, started by the shared engine environment), so these do what the
// shared library's exports do, over that engine.

#include "ui/ui_library.h"
#include "core/url.h"
#include "uiframework/cef_module.h"
#include "uiframework/system_browser.h"
#include "uiframework/ui_utilities.h"
#include "uiframework/zelk_web_view_window.h"

namespace ZELK::UI {

std::shared_ptr<IZELKWebView> createWebViewDefault() { return std::make_shared<ZELKWebViewWindow>(); }

std::filesystem::path getLocalHTMLResourcePath() { return htmlResourcePathFor((executableFolder() / "x").string()); }

void updateUILanguage(const char*) {}

void openBrowser(const Core::IURL& url) { openInSystemBrowser(url.toString()); }

bool postToEngineThread(std::function<void()> task) {
    std::shared_ptr<CefModule> module = CefModule::current();
    return module && module->postTask(std::move(task));
}

}  // namespace ZELK::UI
