/*
 * WebLayer is a ZELKWindow that owns one CefAdapter and forwards to it the window's resize, IME,
 * mouse, key and layer events. create builds the layer, wraps its close callbacks so they run only
 * while the layer is alive, and only then attaches the window; the destructor detaches first. Each
 * load method works out an address, such as a generated overlay page, a resource page, an absolute
 * page or a request's URL. It then either navigates the existing main frame (in place, after
 * resetting JavaScript readiness) or creates a new browser. generatedPage_ holds the one overlay
 * file this layer published, erased when replaced or on destruction.
 */
#include "uiframework/web_layer.h"

#include "uiframework/page_address.h"
#include "uiframework/page_overlay.h"
#include "uiframework/resource_scheme.h"
#include "uiframework/scale_utilities.h"
#include "uiframework/ui_utilities.h"

#include "protocol/http_request.h"

namespace ZELK::UI {

// adapter_ is built after the ZELKWindow base, so it gets the base's window handle and mode; a
// null handle makes the adapter windowless.
WebLayer::WebLayer(std::shared_ptr<ZELKWebViewWindow> webView, WindowStyle windowStyle, int width, int height,
                   bool closeButton, Platform::WindowHandle hostWindow, void* hookModule, unsigned openGLSleepTime,
                   bool steamDeckKeyboard)
    : ZELKWindow("Zelk window", static_cast<int>(windowStyle), width, height, closeButton, std::move(hostWindow),
                 hookModule != nullptr, steamDeckKeyboard, /*drawnByRenderer=*/true),
      adapter_(std::make_shared<CefAdapter>(std::move(webView), getWindowHandle(), getWindowMode(), closeButton,
                                            hookModule, openGLSleepTime)) {
    adapter_->setWindowless(getWindowHandle().isNull());
    // startMonitor comes after setWindowless, so the monitor starts with the final windowless
    // state.
    adapter_->startMonitor();
}

std::shared_ptr<WebLayer> WebLayer::create(std::shared_ptr<ZELKWebViewWindow> webView, WindowStyle windowStyle,
                                           int width, int height, bool closeButton, Platform::WindowHandle hostWindow,
                                           void* hookModule, unsigned openGLSleepTime, bool steamDeckKeyboard,
                                           CloseCallbacks callbacks) {
    std::shared_ptr<WebLayer> layer(new WebLayer(std::move(webView), windowStyle, width, height, closeButton,
                                                 std::move(hostWindow), hookModule, openGLSleepTime, steamDeckKeyboard));
    // Held while a callback runs: what it does to the view may drop the
    // view's reference while the window's thread is still inside the layer.
    const std::weak_ptr<WebLayer> weak = layer;
    // A null callback stays null, so onWindowClose and the close button see no callback at all.
    // Otherwise the wrapper locks the weak pointer and skips the callback once the layer is gone.
    // Capturing weak instead of shared keeps the layer's own members from keeping the layer alive.
    auto holdingLayer = [weak](std::function<void()> callback) -> std::function<void()> {
        if (!callback) return nullptr;
        return [weak, callback = std::move(callback)] {
            // keep holds the layer for exactly as long as the callback runs.
            if (std::shared_ptr<WebLayer> keep = weak.lock()) callback();
        };
    };
    layer->windowCloseCallback_ = holdingLayer(std::move(callbacks.windowClosed));
    layer->setCloseButtonCallback(holdingLayer(std::move(callbacks.closeButtonClicked)));
    layer->attachWindow();  // last: the own window may reach the layer from here on
    return layer;
}

// Runs in reverse of create: the window is detached before the browser closes, so no window event
// reaches a half-destroyed layer.
WebLayer::~WebLayer() {
    detachWindow();  // first: the own window no longer reaches the layer
    adapter_->closeBrowser();
    windowCloseCallback_ = nullptr;
    // Removes the last generated page, which no later load has replaced.
    if (generatedPage_) PageOverlay::instance().erase(*generatedPage_);
}

void WebLayer::onLayerStateChanged(bool isTop, std::size_t layerCount) { adapter_->onLayerStateChanged(isTop, layerCount); }

void WebLayer::processImeInput(int type, const std::wstring& text, int* selectionStart, int* selectionEnd) {
    adapter_->processImeInput(type, text, selectionStart, selectionEnd);
}

void WebLayer::onSteamDeckKeyboardClosed() {
    if (std::shared_ptr<EngineBrowser> browser = adapter_->getBrowser()) {
        if (std::shared_ptr<EngineFrame> frame = browser->GetMainFrame()) {
            frame->ExecuteJavaScript("document.activeElement.blur();", "", 0);
        }
    }
}

// The passed size is ignored and the size is read again from the window handle: a client rect with
// left 0 and right 800 gives width 800. Before the browser exists nothing is resized.
void WebLayer::onResized(ClientRect clientRect, int width, int height) {
    (void)clientRect, (void)width, (void)height;
    if (!adapter_->getBrowser()) return;
    const ClientRect rect = clientRectOf(getWindowHandle());
    adapter_->onResize(rect.right - rect.left, rect.bottom - rect.top);
}

void WebLayer::onMaximizeOrRestore() {
    // The resize nudge needs a browser, so it is skipped before the engine reports one.
    if (adapter_->getBrowser()) adapter_->startResizeNudge();
}

void WebLayer::onHostWindowDestroyed() { adapter_->onHostWindowDestroyed(); }

void WebLayer::onWindowClose() {
    if (windowCloseCallback_) windowCloseCallback_();
}

void WebLayer::onImeSetContext() { adapter_->onImeSetContext(); }
void WebLayer::onImeStartComposition() { adapter_->onImeStartComposition(); }
void WebLayer::onImeComposition(LParam lParam) { adapter_->onImeComposition(lParam); }
// Ending a composition goes to the adapter as a cancel.
void WebLayer::onImeEndComposition() { adapter_->onImeCancelComposition(); }

void WebLayer::onMouseClick(int button, bool mouseUp, int x, int y) { adapter_->sendMouseClickEvent(button, mouseUp, x, y); }
void WebLayer::onMouseMove(int x, int y, std::uint32_t modifiers) { adapter_->sendMouseMove(x, y, modifiers); }
void WebLayer::onMouseWheel(WParam wParam, int x, int y, bool horizontal) {
    adapter_->sendMouseWheel(wParam, x, y, horizontal);
}
void WebLayer::onMouseLeave() { adapter_->sendMouseLeave(); }
void WebLayer::onKeyEvent(unsigned int message, WParam wParam, LParam lParam) {
    adapter_->sendKeyEvent(message, wParam, lParam);
}

void WebLayer::setIframeRequests(RequestList requests) { adapter_->setIframeRequests(std::move(requests)); }

void WebLayer::addJavascriptHandler(std::string name, JavascriptProcessor::Handler handler) {
    adapter_->getJavascriptProcessor()->addHandler(std::move(name), std::move(handler));
}

void WebLayer::addJavascriptMessage(std::string name, std::string message) {
    adapter_->getJavascriptProcessor()->addMessage(std::move(name), std::move(message));
}

void WebLayer::evaluateJavascript(std::string requestId, std::string script, JavascriptProcessor::Callback callback) {
    adapter_->getJavascriptProcessor()->evaluateJavascript(std::move(requestId), std::move(script), std::move(callback));
}

void WebLayer::goBack() {
    if (std::shared_ptr<EngineBrowser> browser = adapter_->getBrowser()) {
        // expectScreenLoad is called before every navigation, here and in goForward, createBrowser
        // and loadInPlace, so the adapter knows a load follows.
        adapter_->expectScreenLoad();
        browser->GoBack();
    }
}

void WebLayer::goForward() {
    if (std::shared_ptr<EngineBrowser> browser = adapter_->getBrowser()) {
        adapter_->expectScreenLoad();
        browser->GoForward();
    }
}

// false while there is no browser; canGoForward behaves the same way.
bool WebLayer::canGoBack() const {
    std::shared_ptr<EngineBrowser> browser = adapter_->getBrowser();
    return browser && browser->CanGoBack();
}

bool WebLayer::canGoForward() const {
    std::shared_ptr<EngineBrowser> browser = adapter_->getBrowser();
    return browser && browser->CanGoForward();
}

std::string WebLayer::topDocumentUrl() const {
    std::shared_ptr<EngineBrowser> browser = adapter_->getBrowser();
    // "" while there is no browser.
    return browser ? browser->GetTopUrl() : std::string();
}


void WebLayer::createBrowser(const std::string& url) {
    adapter_->expectScreenLoad();
    // The adapter is passed as the client with the window's size and scale; the browser is
    // reported later, so getBrowser stays null until then.
    EngineBrowser::Create(adapter_, url, width(), height(), adapter_->scaleFactor());
}

void WebLayer::loadInPlace(const std::string& url) {
    std::shared_ptr<EngineBrowser> browser = adapter_->getBrowser();
    // Without a main frame nothing happens, not even expectScreenLoad.
    if (!browser) return;  // the engine has not reported the browser yet
    if (std::shared_ptr<EngineFrame> frame = browser->GetMainFrame()) {
        adapter_->expectScreenLoad();
        frame->LoadURL(url);
    }
}

void WebLayer::loadHTMLString(std::string_view html, std::string_view base, bool inPlace) {
    // An in-place load keeps the current browser, so its JavaScript readiness must be reset before
    // the new page replaces the old one.
    if (inPlace) adapter_->getJavascriptProcessor()->resetReady();
    std::string page = rewriteRelativeAssets(untilNul(html), untilNul(base));
    // Served from the overlay under the made-up host, never as a data:
    // address: a data: document has an opaque origin, where the Navigation
    // API fires no navigate event, so the page guard could not stop (and
    // report) its app-scheme navigations; and Chromium refuses long ones.
    const std::filesystem::path root = htmlResourcePathFor((executableFolder() / "x").string());
    const std::string address = publishGeneratedPage(PageOverlay::instance(), root, std::move(page));
    // The earlier generated page is left behind by this load.
    if (generatedPage_) PageOverlay::instance().erase(*generatedPage_);
    generatedPage_ = locateResource(address, root).file;
    // If no browser has been reported yet, loadInPlace returns silently while the new page stays
    // published.
    if (inPlace) loadInPlace(address);
    else createBrowser(address);
}

void WebLayer::loadIframeRequests(std::string name, const RequestList& requests, bool inPlace) {
    // The iframe requests are set before either branch, so they are in place before any navigation
    // starts.
    adapter_->setIframeRequests(requests);
    if (inPlace) {
        const std::string address = resourcePageAddressUnder(htmlResourcePathFor((executableFolder() / "x").string()), name);
        adapter_->getJavascriptProcessor()->resetReady();
        loadInPlace(address);
        return;
    }
    // A name with a web scheme is loaded as it stands; any other name becomes a resource page
    // under the executable's folder.
    createBrowser(hasWebScheme(name) ? name : resourcePageAddress(executableFolder(), name));
}

void WebLayer::loadLocalHTML(std::string name, bool inPlace) {
    if (inPlace) {
        const std::string address = resourcePageAddress(executableFolder(), name);
        adapter_->getJavascriptProcessor()->resetReady();
        loadInPlace(address);
        return;
    }
    // An absolute name gets its own address; any other name becomes a resource page.
    createBrowser(isAbsolutePageName(name) ? absolutePageAddress(name) : resourcePageAddress(executableFolder(), name));
}

void WebLayer::loadRequest(std::shared_ptr<Core::IHTTPRequest> request, bool inPlace) {
    if (!request) return;
    if (inPlace) adapter_->getJavascriptProcessor()->resetReady();
    // Only a POST request is handed to the adapter's iframe request list; other methods load by
    // URL alone.
    if (request->getMethod() == Core::HTTPMethod::Post) adapter_->setIframeRequests({request});
    const std::string address = request->getURL().toString();
    if (inPlace) loadInPlace(address);
    else createBrowser(address);
}

}  // namespace ZELK::UI
