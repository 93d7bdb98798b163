#include "uiframework/cef_handler.h"

#include "uiframework/cef_module.h"
#include "uiframework/render/renderer_factory.h"
#include "uiframework/render/rendering_mode.h"
#include "uiframework/render/view_geometry.h"
#include "uiframework/scale_utilities.h"
#include "uiframework/ui_utilities.h"
#include "uiframework/zelk_multi_layer_manager.h"

#include "uiframework/x11/cursors_and_dpi.h"
#include "uiframework/x11/text_units.h"
#include "uiframework/x11/x11_surfaces.h"

#include "core/settings.h"
#include "platform/window_input.h"
#include "platform/window_surface_factory.h"

#include "webview_subprocess/link/json_read.h"

#include <chrono>
#include <optional>

namespace ZELK::UI {
namespace {

constexpr auto kMonitorPeriod = std::chrono::milliseconds(100);

// Wide (UTF-32) text as UTF-16; a value that is no character becomes U+FFFD.
std::u16string utf16Of(const std::wstring& text) {
    std::u32string clean;
    clean.reserve(text.size());
    for (const wchar_t c : text) {
        const auto value = static_cast<char32_t>(c);
        clean.push_back(value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ? U'\uFFFD' : value);
    }
    return utf32ToUtf16(clean);
}

// A top-frame commit (a new document) and a first paint, as the input gate
// reads the page's events.
bool isTopCommit(const std::string& event) {
    const nlohmann::json parsed = EngineLink::parseFrame(event);
    const nlohmann::json& frame = EngineLink::objectMember(EngineLink::objectMember(parsed, "params"), "frame");
    return !frame.empty() && !frame.contains("parentId") && !frame.contains("unreachableUrl");
}

bool isErrorReply(const std::string& reply) {
    const nlohmann::json parsed = EngineLink::parseFrame(reply);
    return parsed.is_object() && parsed.contains("error");
}

bool isFirstPaint(const std::string& event) {
    const nlohmann::json parsed = EngineLink::parseFrame(event);
    const std::string name = EngineLink::textMember(EngineLink::objectMember(parsed, "params"), "name");
    return name == "firstPaint" || name == "firstContentfulPaint" || name == "firstMeaningfulPaint";
}

}  // namespace

void CefHandler::CloseBrowserTask::Execute() const {
    if (browser_) browser_->CloseBrowser();
}

CefHandler::CefHandler(Platform::WindowHandle window, int windowMode, bool closeButton, void* hookModule,
                       unsigned openGLSleepTime, std::shared_ptr<ZELKGraphicsHooker> hooker)
    : window_(std::move(window)),
      windowMode_(windowMode),
      closeButton_(closeButton),
      hookModule_(hookModule),
      openGLSleepTime_(openGLSleepTime),
      hooker_(std::move(hooker)),
      scaleFactor_(getWindowScaleFactor(window_)),
      javascriptProcessor_(std::make_shared<JavascriptProcessor>()),
      headlessFrames_(Core::Settings::instance().getBool("ui.headlessFrames", false)),
      screencast_([this](const std::string& method, const std::string& params, ScreencastController::Answer answer) {
          sendToPage(method, params, std::move(answer));
      }),
      decoder_({[this](int sessionId) {
                    sendToPage("Page.screencastFrameAck", "{\"sessionId\":" + std::to_string(sessionId) + "}",
                               nullptr);
                },
                [this](std::shared_ptr<const BgraFrame> frame) {
                    if (isTop_.load() && !stopped_.load()) paint(*frame);
                }},
               scaleFactor_),
      forwarder_(window_, scaleFactor_, InputEnvironment::system()),
      imeHandler_(window_.isNull() ? nullptr : std::make_unique<OsrImeHandlerWin>(window_)) {
    forwarder_.setImeHandler(imeHandler_.get());
    hooker_->initializeOnce(hookModule_, static_cast<int>(openGLSleepTime_));
    // A window this client draws into shows once a frame of the page is
    // there, never black before; a renderer that is made later (the hook
    // library's mode still unknown) finds the hold taken.
    if (!(hookModule_ && windowMode_ == 0)) mapHold_ = MapHold(window_, kViewBackground);
    ensureRenderer();
}

void CefHandler::startMonitor() {
    std::lock_guard<std::mutex> lock(monitorMutex_);
    if (stopped_.load() || monitorThread_.joinable()) return;
    monitorThread_ = std::thread([this] { monitorLoop(); });
}

CefHandler::~CefHandler() {
    stopMonitor();
    decoder_.stop();
}

void CefHandler::stopMonitor() {
    {
        std::lock_guard<std::mutex> lock(monitorMutex_);
        stopped_.store(true);
        isTop_.store(false);
    }
    monitorWake_.notify_all();
    if (monitorThread_.joinable()) monitorThread_.join();
}

void CefHandler::monitorLoop() {
    std::unique_lock<std::mutex> lock(monitorMutex_);
    while (!stopped_.load()) {
        if (hostWindowDestroyed_.load()) return;
        lock.unlock();
        inputGate_.poll(InputGate::Clock::now());
        retryHookBinding();
        ensureRenderer();
        restartRefusedScreencast();
        {
            std::lock_guard<std::mutex> streamLock(screencastMutex_);
            const auto now = ScreencastController::Clock::now();
            if (document_.loadedUnpainted && now - *document_.loadedUnpainted >= ScreencastController::kFrameWait)
                showFramesFrom(std::nullopt);
            screencast_.tick(now);
        }
        std::shared_ptr<IOsrRenderer> own = renderer();
        if (windowMode_ == 0 && hooker_->needsFrame()) {
            invalidateView();
        } else if (own && own->needsFrame()) {
            invalidateView();
        }
        if (own && !stopped_.load() && isTop_.load()) {
            bool pending = resizePending_.exchange(false);
            own->render(&pending);
            if (pending) resizePending_.store(true);
        }
        lock.lock();
        monitorWake_.wait_for(lock, kMonitorPeriod, [this] { return stopped_.load(); });
    }
}

void CefHandler::retryHookBinding() {
    if (!hookModule_ || getRenderingMode(hooker_->cell()) != Unknown) return;
    hooker_->retryInitialize(hookModule_, static_cast<int>(openGLSleepTime_));
}

void CefHandler::invalidateView() {
    if (stopped_.load() || !isTop_.load() || !getBrowser()) return;
    updateScreencast();
    // Chromium sends a frame only when something changed: the last one is
    // painted again, so a shown view is refreshed every tick.
    if (std::shared_ptr<const BgraFrame> last = decoder_.lastFrame()) paint(*last);
}

void CefHandler::forwardHostWindowMessage(const Platform::WindowHandle& window, unsigned message,
                                          std::uint64_t wParam, std::int64_t lParam) {
    (void)window;
    ZELKGraphicsHooker::instance()->forwardHostMessage(message, wParam, lParam);
}

void CefHandler::closeBrowser() {
    stopMonitor();
    decoder_.stop();
    std::shared_ptr<EngineBrowser> browser;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        browser.swap(browser_);
        closed_.store(true);
    }
    inputGate_.clear();
    {
        std::lock_guard<std::mutex> lock(inputMutex_);
        forwarder_.setHost(nullptr);
        forwarder_.setImeHandler(nullptr);
        imeHandler_.reset();
    }
    javascriptProcessor_->setBrowser(nullptr);
    if (browser) {
        CloseBrowserTask task(browser);
        // Without a running engine the browser is gone with it.
        if (auto module = CefModule::current()) module->postTask([task] { task.Execute(); });
    }
    // The last layer of the host window went: the hook stops drawing it.
    if (!hostWindowDestroyed_.load() && windowMode_ == 0 && ZELKMultiLayerManager::getInstance().layerCount() == 0)
        hideHookDrawing();
    leaveWindow();
    mapHold_.release();
    {
        // A cursor the page set stays on the window otherwise; one the engine
        // reports from now on finds the client closed.
        std::lock_guard<std::mutex> lock(cursorMutex_);
        Platform::setWindowCursor(window_, Platform::CursorId::kArrow);
    }
    debugLog("html view is closed\n");
}

void CefHandler::hideHookDrawing() {
    hooker_->setVisible(false);
    debugLog("html view is close\n");
}

void CefHandler::leaveWindow() {
    // A frame painted while the view left ends before the erase; later ones
    // find the view off the top.
    { std::lock_guard<std::mutex> lock(paintMutex_); }
    if (std::shared_ptr<IOsrRenderer> own = renderer()) own->onViewClosed();
    // What the view drew goes; the window paints itself again.
    Platform::invalidateWindow(window_, true);
}

std::shared_ptr<EngineBrowser> CefHandler::getBrowser() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return browser_;
}

void CefHandler::onHostWindowDestroyed() {
    {
        std::lock_guard<std::mutex> lock(monitorMutex_);
        hostWindowDestroyed_.store(true);
    }
    monitorWake_.notify_all();
}

void CefHandler::setIframeRequests(RequestList requests) {
    std::lock_guard<std::mutex> lock(mutex_);
    requestList_ = std::move(requests);
}

CefHandler::RequestList CefHandler::getIframeRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requestList_;
}

void CefHandler::onLayerStateChanged(bool isTop, std::size_t layerCount) {
    if (!stopped_.load()) isTop_.store(isTop);
    if (isTop) {
        // Back on top: repainted and brought to the window's size at once.
        if (getBrowser()) {
            invalidateView();
            resizePending_.store(true);
        }
        return;
    }
    updateScreencast();  // frames stop below the top
    // The pop that empties the host window's stack: the hook stops drawing
    // the view, which lives on.
    if (layerCount == 0 && windowMode_ == 0) hideHookDrawing();
    leaveWindow();
}

void CefHandler::onResize(int width, int height) {
    resizePending_.store(true);
    if (width <= 0 || height <= 0) return;
    const int oldWidth = clientWidth_.exchange(width);
    const int oldHeight = clientHeight_.exchange(height);
    const bool changed = oldWidth != width || oldHeight != height;
    // A frame of the old size is not replayed; an unchanged size keeps the
    // page's frame (the engine sends none for a page that does not change).
    if (changed) decoder_.clearLastFrame();
    updateScreencast();
    hooker_->notifyResized();
}

CefRect CefHandler::GetViewRect() {
    ViewRectInput input;
    input.windowless = windowless_.load();
    input.clientWidth = clientWidth_.load();
    input.clientHeight = clientHeight_.load();
    if (auto live = window_.lock()) {
        const Platform::WindowRect rect = live->rect();
        if (rect.width > 0 && rect.height > 0) {
            input.clientWidth = rect.width;
            input.clientHeight = rect.height;
        }
    }
    input.windowExists = input.clientWidth > 0 && input.clientHeight > 0;
    // Without a desktop of its own, a windowless layer is as large as it was
    // last told (device pixels).
    input.desktopWidth = fromDevicePixels(clientWidth_.load(), scaleFactor_);
    input.desktopHeight = fromDevicePixels(clientHeight_.load(), scaleFactor_);
    if (input.windowless && (input.desktopWidth <= 0 || input.desktopHeight <= 0)) {
        input.desktopWidth = 1;
        input.desktopHeight = 1;
    }
    input.scale = scaleFactor_;
    input.renderingMode = getRenderingMode(hooker_->cell());
    return computeViewRect(input, resizeNudge_, nudgeCountdown_);
}

void CefHandler::paint(const BgraFrame& frame) {
    std::lock_guard<std::mutex> lock(paintMutex_);
    OnPaint(PET_VIEW, {CefRect{0, 0, frame.width, frame.height}}, frame.pixels.data(), frame.width, frame.height);
}

void CefHandler::OnPaint(int type, const std::vector<CefRect>& dirtyRects, const void* buffer, int width,
                         int height) {
    if (hostWindowDestroyed_.load() || !isTop_.load()) return;
    // The hook's answer asks for the pop-up again; Chromium draws pop-ups
    // inside the view's frame, so there is none to ask for.
    if (windowMode_ == 0) (void)hooker_->uploadFrame(closeButton_, type, dirtyRects, buffer, width, height);
    std::shared_ptr<IOsrRenderer> own = renderer();
    if (own && width > 1 && height > 1) own->onPaint(type, dirtyRects, buffer, width, height);
}

void CefHandler::OnPopupShow(bool show) {
    if (windowMode_ == 0) hooker_->showPopup(show);
    std::shared_ptr<IOsrRenderer> own = renderer();
    if (!show && own) own->clearPopupRects();
    if (own) own->onPopupShow(getBrowser(), show);
}

void CefHandler::OnPopupSize(const CefRect& rect) {
    const CefRect device = rectToDevicePixels(rect, scaleFactor_);
    if (windowMode_ == 0)
        hooker_->setPopupRect({device.x, device.y, device.x + device.width, device.y + device.height});
    if (std::shared_ptr<IOsrRenderer> own = renderer()) own->onPopupSize(getBrowser(), device);
}

bool CefHandler::framesWanted() const {
    return isTop_.load() && !stopped_.load() &&
           (renderer() || (windowMode_ == 0 && hooker_->bound()) || drawsWithoutRenderer());
}

std::shared_ptr<IOsrRenderer> CefHandler::renderer() const {
    std::lock_guard<std::mutex> lock(rendererMutex_);
    return renderer_;
}

void CefHandler::ensureRenderer() {
    // A layer inside the host window is drawn by the graphics-hook library.
    if (hookModule_ && windowMode_ == 0) return;
    if (renderer() || !window_.lock()) return;
    const int mode = hookModule_ ? getRenderingMode(hooker_->cell()) : static_cast<int>(OpenGL);
    std::shared_ptr<IOsrRenderer> made;
    try {
        made = createOsrRenderer(mode, window_, closeButton_, scaleFactor_);
    } catch (const std::exception& error) {
        if (!rendererFailed_.exchange(true)) debugLog("renderer not made: %s\n", error.what());
        return;
    }
    if (!made) return;  // the mode is not known yet
    {
        std::lock_guard<std::mutex> lock(rendererMutex_);
        if (renderer_) return;
        renderer_ = std::move(made);
    }
    updateScreencast();
}

void CefHandler::sendToPage(const std::string& method, const std::string& params,
                            ScreencastController::Answer answer) {
    std::shared_ptr<EngineBrowser> browser = getBrowser();
    if (!browser) return;
    std::function<void(const std::string&)> onReply;
    if (answer) {
        // Engine thread. The browser holds this client: while it lives, so
        // does this object.
        onReply = [this, method, weak = std::weak_ptr<EngineBrowser>(browser),
                   answer = std::move(answer)](const std::string& reply) {
            std::shared_ptr<EngineBrowser> alive = weak.lock();
            if (!alive) return;
            const bool refused = isErrorReply(reply);
            if (refused) debugLog("%s refused, asked again later: %.200s\n", method.c_str(), reply.c_str());
            std::lock_guard<std::mutex> lock(screencastMutex_);
            answer(refused);
        };
    }
    browser->SendDevToolsCommand(method, params, std::move(onReply));
}

void CefHandler::restartRefusedScreencast() {
    {
        std::lock_guard<std::mutex> lock(screencastMutex_);
        if (!screencast_.refused()) return;
    }
    updateScreencast();
}

void CefHandler::updateScreencast() {
    if (!getBrowser()) return;
    // A windowless layer not yet told its size keeps the size its page was
    // made with: a 1 x 1 view would lay the page out again at that size.
    if (windowless_.load() && clientWidth_.load() <= 0) return;
    const CefRect view = GetViewRect();
    std::lock_guard<std::mutex> lock(screencastMutex_);
    // Only the device-metrics override sets the view size.
    screencast_.setViewSize(view.width, view.height, scaleFactor_);
    screencast_.setWanted(framesWanted());
}

void CefHandler::OnEngineEvent(const std::shared_ptr<EngineBrowser>& browser, const std::string& sessionId,
                               const std::string& method, const std::string& event) {
    if (method != "Page.frameNavigated" && method != "Page.lifecycleEvent") return;
    // Only the page's own session reports its top frame without a parent.
    const std::vector<std::string> sessions = browser->GetSessions();
    const bool pageSession = !sessions.empty() && sessions.front() == sessionId;
    if (method == "Page.frameNavigated") {
        if (pageSession && isTopCommit(event)) {
            inputGate_.hold(InputGate::Clock::now());
            // A start refused while the page was between documents is
            // taken now that the new one has committed.
            restartRefusedScreencast();
        }
        if (pageSession) onTopDocumentCommitted(event);
    } else {
        if (isFirstPaint(event)) inputGate_.open();
        if (pageSession) onTopLifecycleEvent(browser, event);
        restartRefusedScreencast();
    }
}

void CefHandler::onTopDocumentCommitted(const std::string& event) {
    const nlohmann::json parsed = EngineLink::parseFrame(event);
    const nlohmann::json& frame = EngineLink::objectMember(EngineLink::objectMember(parsed, "params"), "frame");
    if (frame.empty() || frame.contains("parentId")) return;
    const std::string loader = EngineLink::textMember(frame, "loaderId");
    std::lock_guard<std::mutex> lock(screencastMutex_);
    document_.loader = loader;
    document_.loadedUnpainted.reset();
    // Frames the engine captured before this document's first lifecycle
    // event show the document it replaced.
    if (!loader.empty() && loader == document_.firstEventLoader) decoder_.setDocumentStart(document_.firstEventTime);
    screencast_.onDocumentCommitted();
    // A page back from the history cache is painted already.
    if (EngineLink::textMember(EngineLink::objectMember(parsed, "params"), "type") == "BackForwardCacheRestore")
        showFramesFrom(std::nullopt);
    else
        decoder_.holdUntilPainted();
}

void CefHandler::showFramesFrom(std::optional<double> firstPaint) {
    document_.loadedUnpainted.reset();
    if (decoder_.documentPainted(firstPaint)) screencast_.onFrame();
}

void CefHandler::onTopLifecycleEvent(const std::shared_ptr<EngineBrowser>& browser, const std::string& event) {
    const nlohmann::json parsed = EngineLink::parseFrame(event);
    const nlohmann::json& params = EngineLink::objectMember(parsed, "params");
    const std::shared_ptr<EngineFrame> main = browser->GetMainFrame();
    if (!main || EngineLink::textMember(params, "frameId") != main->GetIdentifier()) return;
    const std::string loader = EngineLink::textMember(params, "loaderId");
    const auto time = params.find("timestamp");
    std::lock_guard<std::mutex> lock(screencastMutex_);
    // A new document's first event (init) comes as it commits, before its
    // frameNavigated.
    if (!loader.empty() && loader != document_.firstEventLoader && time != params.end() && time->is_number()) {
        document_.firstEventLoader = loader;
        document_.firstEventTime = time->get<double>();
    }
    const std::string name = EngineLink::textMember(params, "name");
    if (loader != document_.loader || loader.empty()) return;
    const bool painted = name == "firstPaint" || name == "firstContentfulPaint";
    if (painted) showFramesFrom(time != params.end() && time->is_number() ? std::optional<double>(time->get<double>())
                                                                          : std::nullopt);
    else if (name == "load" && !document_.loadedUnpainted) document_.loadedUnpainted = ScreencastController::Clock::now();
    if (painted || name == "load") screencast_.onDocumentPainted(ScreencastController::Clock::now());
}

void CefHandler::OnScreencastFrame(const std::shared_ptr<EngineBrowser>& browser, const std::string& sessionId,
                                   std::string event) {
    (void)browser, (void)sessionId;
    if (!decoder_.submit(std::move(event))) return;  // the replaced document's
    {
        std::lock_guard<std::mutex> lock(screencastMutex_);
        screencast_.onFrame();
    }
    inputGate_.open();
}

void CefHandler::OnPageRestored(const std::shared_ptr<EngineBrowser>& browser) {
    (void)browser;
    {
        std::lock_guard<std::mutex> lock(screencastMutex_);
        screencast_.reset();
        document_.loadedUnpainted.reset();
        decoder_.holdUntilPainted();  // the new page starts empty too
    }
    updateScreencast();
}

void CefHandler::startResizeNudge() {
    // A nudge under way keeps counting down: restarted by every notice, a
    // run of them would keep the view smaller than its window.
    resizeNudge_.store(true);
}

void CefHandler::forward(std::function<void(InputForwarder&)> call) {
    inputGate_.submit(
        [this, call = std::move(call)] {
            std::lock_guard<std::mutex> lock(inputMutex_);
            call(forwarder_);
        },
        InputGate::Clock::now());
}

void CefHandler::sendMouseClickEvent(int button, bool mouseUp, int x, int y) {
    forward([=](InputForwarder& f) { f.sendMouseClickEvent(button, mouseUp, x, y); });
}

void CefHandler::sendMouseMove(int x, int y, std::uint32_t modifiers) {
    forward([=](InputForwarder& f) { f.sendMouseMove(x, y, modifiers); });
}

void CefHandler::sendMouseWheel(std::uint64_t wParam, int x, int y, bool horizontal) {
    forward([=](InputForwarder& f) { f.sendMouseWheel(wParam, x, y, horizontal); });
}

void CefHandler::sendMouseLeave() {
    forward([](InputForwarder& f) { f.sendMouseLeave(); });
}

void CefHandler::sendKeyEvent(unsigned message, std::uint64_t wParam, std::int64_t lParam) {
    forward([=](InputForwarder& f) { f.sendKeyEvent(message, wParam, lParam); });
}

void CefHandler::onImeSetContext() {
    forward([](InputForwarder& f) { f.onImeSetContext(); });
}

void CefHandler::onImeStartComposition() {
    forward([](InputForwarder& f) { f.onImeStartComposition(); });
}

void CefHandler::onImeComposition(std::int64_t lParam) {
    forward([=](InputForwarder& f) { f.onImeComposition(lParam); });
}

void CefHandler::onImeCancelComposition() {
    forward([](InputForwarder& f) { f.onImeCancelComposition(); });
}

void CefHandler::processImeInput(int type, const std::wstring& text, int* selectionStart, int* selectionEnd) {
    // The pointers are read now: the caller's values may not outlive the call.
    const std::optional<int> start = selectionStart ? std::optional<int>(*selectionStart) : std::nullopt;
    const std::optional<int> end = selectionEnd ? std::optional<int>(*selectionEnd) : std::nullopt;
    forward([type, text = utf16Of(text), start, end](InputForwarder& f) {
        f.processImeInput(type, text, start ? &*start : nullptr, end ? &*end : nullptr);
    });
}

void CefHandler::OnImeCompositionRangeChanged(const std::shared_ptr<EngineBrowser>& browser,
                                              const std::vector<CefRect>& characterBounds) {
    (void)browser;
    std::vector<CefRect> device;
    device.reserve(characterBounds.size());
    for (const CefRect& rect : characterBounds) device.push_back(rectToDevicePixels(rect, scaleFactor_));
    std::lock_guard<std::mutex> lock(inputMutex_);
    if (imeHandler_)
        imeHandler_->changeCompositionRange(CefRange{0, static_cast<std::uint32_t>(device.size())}, device);
}

void CefHandler::OnCursorChange(const std::shared_ptr<EngineBrowser>& browser, const std::string& cursor) {
    (void)browser;
    setCurrentCursor(cursor);
    std::shared_ptr<Platform::Window> window = window_.lock();
    if (!window) return;  // the engine keeps its own handling
    std::lock_guard<std::mutex> lock(cursorMutex_);
    if (closed_.load()) return;  // the view went: its arrow stays
    const int cursorId = cursorIdForCss(cursor);
    if (hookModule_ && windowMode_ == 0) {
        // With the hook library the host window's own cursor handling would
        // win: the window's thread sets it when it handles this.
        Platform::WindowMessage message;
        message.id = Platform::WindowMessageId::kSetCursor;
        message.wParam = Platform::WindowMessageId::kPageCursorMarker;
        message.lParam = cursorId;
        window_.post(message);
        return;
    }
    Platform::setWindowCursor(window_, cursorId);
}

void CefHandler::OnAfterCreated(const std::shared_ptr<EngineBrowser>& browser) {
    bool closeNow = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_.load()) {
            closeNow = true;  // the layer went before the engine reported its browser
        } else if (!browser_) {
            browser_ = browser;
        } else {
            return;  // a second browser for one client is ignored
        }
    }
    if (closeNow) {
        browser->CloseBrowser();
        return;
    }
    javascriptProcessor_->setBrowser(browser);
    {
        std::lock_guard<std::mutex> lock(inputMutex_);
        if (!closed_.load()) forwarder_.setHost(browser->GetHost());
    }
    // The engine's first frames show the empty document the browser starts
    // with: nothing is shown before the page itself has painted.
    {
        std::lock_guard<std::mutex> lock(screencastMutex_);
        decoder_.holdUntilPainted();
    }
    updateScreencast();
}

bool CefHandler::OnProcessMessageReceived(const std::shared_ptr<EngineBrowser>& browser,
                                          const std::shared_ptr<EngineFrame>& frame, ProcessId source,
                                          const ProcessMessage& message) {
    (void)browser, (void)frame, (void)source;
    return javascriptProcessor_->onProcessMessage(message);
}

void CefHandler::OnBeforeClose(const std::shared_ptr<EngineBrowser>& browser) {
    (void)browser;
    if (windowMode_ == 1) {
        Platform::WindowMessage close;
        close.id = 0x0010;  // WM_CLOSE
        window_.post(close);
    }
}

}  // namespace ZELK::UI
