/*
 * Wraps one WebLayer as a web view. Size, target, close-button choice and any content given before
 * the first show are stored, and makeLayer builds the layer from them on that show. After that,
 * loads, scripts and history calls go straight to the layer; before it, they are stored, dropped
 * or answered empty. A layer-target view is pushed on the multi-layer manager's stack on each show
 * and popped on close or destruction. showSync and close pair through ShowMutex, and the delegates
 * are read under delegateMutex_ so that engine and window threads can call in.
 */
#include "uiframework/zelk_web_view_window.h"

#include "uiframework/cookie_deletion.h"
#include "uiframework/web_layer.h"
#include "uiframework/zelk_multi_layer_manager.h"

#include "core/string_util.h"

#include <cstdio>

namespace ZELK::UI {

// Waits while another thread holds it; the holding thread may take it again, each take raising
// depth_, so three acquires on one thread need three releases.
void ZELKWebViewWindow::ShowMutex::acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::thread::id self = std::this_thread::get_id();
    released_.wait(lock, [&] { return depth_ == 0 || owner_ == self; });
    owner_ = self;
    ++depth_;
}

// A release on a free mutex or from a thread that does not hold it changes nothing; the last
// release clears the owner and then wakes waiters, after the lock is dropped.
void ZELKWebViewWindow::ShowMutex::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (depth_ == 0 || owner_ != std::this_thread::get_id()) return;
        if (--depth_ == 0) owner_ = std::thread::id();
    }
    released_.notify_all();
}

ZELKWebViewWindow::ZELKWebViewWindow() = default;

ZELKWebViewWindow::~ZELKWebViewWindow() {
    // Set first so a script answer arriving while the layer closes is dropped by the wrapper in
    // evaluateJavascript.
    closing_.store(true);
    if (showTarget_ == ShowTarget::Layer && layer_) ZELKMultiLayerManager::getInstance().popLayer(layer_);
    layer_.reset();  // closes the browser
}

void ZELKWebViewWindow::show() {
    // Cleared so script answers reach callers again after an earlier close; the layer is built
    // only once, and a failed build skips both the push and onShow.
    closing_.store(false);
    if (!layer_ && !makeLayer()) return;
    if (showTarget_ == ShowTarget::Layer) ZELKMultiLayerManager::getInstance().pushLayer(layer_);
    if (std::shared_ptr<ZELKViewDelegate> delegate = uiDelegate()) delegate->onShow(this);
}

bool ZELKWebViewWindow::makeLayer() {
    ZELKMultiLayerManager& manager = ZELKMultiLayerManager::getInstance();
    const bool keyboard = manager.hasKeyboardCallback();
    // Taken before the target check, so an unowned view throws even for a target other than Layer
    // or Window, which builds nothing.
    std::shared_ptr<ZELKWebViewWindow> self = shared_from_this();  // std::bad_weak_ptr when unowned
    if (showTarget_ != ShowTarget::Layer && showTarget_ != ShowTarget::Window) return false;
    // The callbacks hold only a weak pointer, so the layer that stores them does not keep its view
    // alive.
    std::weak_ptr<ZELKWebViewWindow> weak = self;
    WebLayer::CloseCallbacks callbacks;
    if (showTarget_ == ShowTarget::Window) {
        callbacks.windowClosed = [weak] {
            std::shared_ptr<ZELKWebViewWindow> view = weak.lock();
            if (!view) return;
            if (std::shared_ptr<ZELKViewDelegate> delegate = view->uiDelegate()) delegate->onClose(view.get());
        };
    }
    if (closeButtonEnabled_) {
        callbacks.closeButtonClicked = [weak] {
            std::shared_ptr<ZELKWebViewWindow> view = weak.lock();
            if (!view) return;
            if (std::shared_ptr<ZELKWebViewDelegate> delegate = view->webViewDelegate()) delegate->performNativeClose();
        };
    }
    layer_ = WebLayer::create(self, static_cast<WindowStyle>(showTarget_), width_, height_, closeButtonEnabled_,
                              manager.getMainWindow(), manager.getHookModule(), manager.getOpenGLSleepTime(), keyboard,
                              std::move(callbacks));
    // Exactly one creating load gives the layer its first content.
    if (pendingRequest_) {
        // Precedence is request, then frame requests, then HTML, then local page:
        // loadHTMLString("<p>", "") alone takes the third branch, loadLocalHTML("a.html") alone
        // the last, and nothing stored loads empty HTML.
        layer_->loadRequest(pendingRequest_, false);
    } else if (!pendingFrameRequests_.empty()) {
        layer_->loadIframeRequests(pendingPage_, pendingFrameRequests_, false);
    } else if (pendingPage_.empty() || !pendingHtml_.empty()) {
        layer_->loadHTMLString(pendingHtml_, pendingPage_, false);
    } else {
        layer_->loadLocalHTML(pendingPage_, false);
    }
    // Set only after the first load; the pending fields are kept, not cleared.
    layerReady_ = true;
    return true;
}

// Takes showMutex_ for this thread after showing; showSync from another thread then blocks until
// close on the holding thread releases it.
void ZELKWebViewWindow::showSync() {
    show();
    showMutex_.acquire();
}

// The layer is kept, so a later show pushes the same layer again.
void ZELKWebViewWindow::close() {
    closing_.store(true);
    if (showTarget_ == ShowTarget::Layer && layer_) ZELKMultiLayerManager::getInstance().popLayer(layer_);
    if (std::shared_ptr<ZELKViewDelegate> delegate = uiDelegate()) delegate->onClose(this);
    showMutex_.release();
}

void ZELKWebViewWindow::setUIDelegate(std::weak_ptr<ZELKViewDelegate> delegate) {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    uiDelegate_ = std::move(delegate);
}

// Truncated toward zero, so 800.7 becomes 800; makeLayer reads it, so a later size leaves a built
// layer unchanged.
void ZELKWebViewWindow::setWindowSize(float width, float height) {
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
}

void ZELKWebViewWindow::setShowTarget(ShowTarget target) { showTarget_ = target; }

void ZELKWebViewWindow::setWebViewDelegate(std::weak_ptr<ZELKWebViewDelegate> delegate) {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    webViewDelegate_ = std::move(delegate);
}

// The strong copy keeps the delegate alive for the call its caller makes after the lock is
// released.
std::shared_ptr<ZELKWebViewDelegate> ZELKWebViewWindow::webViewDelegate() const {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    return webViewDelegate_.lock();
}

std::shared_ptr<ZELKViewDelegate> ZELKWebViewWindow::uiDelegate() const {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    return uiDelegate_.lock();
}

// Only the page is stored; HTML stored earlier still wins in makeLayer and gets this page as its
// base.
void ZELKWebViewWindow::loadLocalHTML(std::string page) {
    if (layerReady_) layer_->loadLocalHTML(std::move(page), true);
    else pendingPage_ = std::move(page);
}

void ZELKWebViewWindow::loadRequest(const std::shared_ptr<Core::IHTTPRequest>& request) {
    if (layerReady_) layer_->loadRequest(request, true);
    else pendingRequest_ = request;
}

void ZELKWebViewWindow::loadHTMLString(std::string_view html, std::string_view base) {
    if (layerReady_) {
        layer_->loadHTMLString(html, base, true);
        return;
    }
    // Copied because the views refer to the caller's storage; pendingPage_ is shared with the
    // other loaders, and the last writer sets it.
    pendingHtml_ = std::string(html);
    pendingPage_ = std::string(base);
}

void ZELKWebViewWindow::loadIframeRequests(std::string page,
                                           const std::vector<std::shared_ptr<Core::IHTTPRequest>>& requests) {
    if (layerReady_) {
        layer_->loadIframeRequests(std::move(page), requests, true);
        return;
    }
    pendingFrameRequests_ = requests;
    pendingPage_ = std::move(page);
}

void ZELKWebViewWindow::reportMissingPage(std::string page) { (void)page; }

// Sixteen random bytes grouped 4-2-2-2-6 in hex, the first group read big-endian (bytes 12 34 56
// 78 give "12345678"), the third in lower case; the 38 characters fit the buffer.
std::string ZELKWebViewWindow::newRequestId() {
    const Core::UUID::Bytes b = Core::UUID::generateRandomBytes();
    char text[64];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(b[0]) << 24 | static_cast<unsigned>(b[1]) << 16 |
                      static_cast<unsigned>(b[2]) << 8 | b[3],
                  static_cast<unsigned>(b[4]) << 8 | b[5], static_cast<unsigned>(b[6]) << 8 | b[7], b[8], b[9], b[10],
                  b[11], b[12], b[13], b[14], b[15]);
    return text;
}

void ZELKWebViewWindow::evaluateJavascript(std::string script, std::function<void(std::string, std::string)> callback) {
    // Captures only a weak pointer, so a pending script does not keep the view alive.
    std::weak_ptr<ZELKWebViewWindow> weak = weak_from_this();
    auto wrapper = [weak, callback = std::move(callback)](std::string result, std::string error) {
        std::shared_ptr<ZELKWebViewWindow> view = weak.lock();
        if (!view || view->closing_.load() || !callback) return;
        callback(std::move(result), std::move(error));
    };
    // Before the first show there is no page to run it, nor will the first
    // show's page: it is answered at once, as a script for a page that is gone.
    if (!layer_) wrapper(std::string(), "Error: the view is not shown");
    else layer_->evaluateJavascript(newRequestId(), std::move(script), std::move(wrapper));
}

void ZELKWebViewWindow::addJavascriptHandler(std::string name, std::function<void(std::string)> handler) {
    // Before the first show the handler is dropped, not kept for the layer.
    if (layer_) layer_->addJavascriptHandler(std::move(name), std::move(handler));
}

// For name "app" and message "hi": window.BindObjectAsync("app").then(function(result)
// {app.postMessage("app",'hi');}), both strings inserted as given.
std::string ZELKWebViewWindow::bindingScript(const std::string& name, const std::string& message) {
    return "window.BindObjectAsync(\"" + name + "\").then(function(result) {" + name + ".postMessage(\"" + name +
           "\",'" + message + "');})";
}

std::string ZELKWebViewWindow::addJavascriptMessage(std::string name, std::string message) {
    if (layer_) layer_->addJavascriptMessage(name, message);
    // Returned whether or not a layer registered the message.
    return bindingScript(name, message);
}

void ZELKWebViewWindow::goBack() {
    if (layer_) layer_->goBack();
}

bool ZELKWebViewWindow::canGoBack() { return layer_ && layer_->canGoBack(); }

void ZELKWebViewWindow::goForward() {
    if (layer_) layer_->goForward();
}

bool ZELKWebViewWindow::canGoForward() { return layer_ && layer_->canGoForward(); }

bool ZELKWebViewWindow::deleteCookies(std::string text) {
    // The engine's cookie store is shared by every view: no layer is needed.
    return std::make_shared<CefContextHandler>()->deleteCookies(text);
}

void ZELKWebViewWindow::setRequestList(std::vector<std::shared_ptr<Core::IHTTPRequest>> requests) {
    // Ignored before the first show; unlike loadIframeRequests it stores nothing for makeLayer.
    if (layer_) layer_->setIframeRequests(std::move(requests));
}

void ZELKWebViewWindow::setCloseButtonEnabled(bool enabled) { closeButtonEnabled_ = enabled; }

std::string ZELKWebViewWindow::topDocumentUrl() { return layer_ ? layer_->topDocumentUrl() : std::string(); }

void ZELKWebViewWindow::navigationStarting(const IZELKWebView* view, const ZELKWebViewNavigation* navigation) {
    // Each navigation event is passed on unchanged, or dropped when the delegate is unset or gone.
    if (std::shared_ptr<ZELKWebViewDelegate> delegate = webViewDelegate()) delegate->navigationStarting(view, navigation);
}

void ZELKWebViewWindow::navigationFailed(const IZELKWebView* view, const ZELKWebViewNavigation* navigation,
                                         const std::error_code& error) {
    if (std::shared_ptr<ZELKWebViewDelegate> delegate = webViewDelegate()) {
        delegate->navigationFailed(view, navigation, error);
    }
}

void ZELKWebViewWindow::navigationCompleted(const IZELKWebView* view, const ZELKWebViewNavigation* navigation) {
    if (std::shared_ptr<ZELKWebViewDelegate> delegate = webViewDelegate()) delegate->navigationCompleted(view, navigation);
}

bool ZELKWebViewWindow::navigationSchemeProcess(const IZELKWebView* view, const std::string& url) {
    std::shared_ptr<ZELKWebViewDelegate> delegate = webViewDelegate();
    // Without a delegate the scheme counts as not processed.
    return delegate && delegate->navigationSchemeProcess(view, url);
}

}  // namespace ZELK::UI
