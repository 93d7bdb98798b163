#include "uiframework/cef_handler.h"

#include "uiframework/cef_module.h"
#include "uiframework/render/renderer_factory.h"
#include "uiframework/render/rendering_mode.h"
#include "uiframework/render/view_geometry.h"
#include "uiframework/scale_utilities.h"
#include "uiframework/ui_utilities.h"

#include "core/settings.h"
#include "platform/wide_text.h"

#include <chrono>

namespace ZELK::UI {
namespace {

constexpr auto kMonitorPeriod = std::chrono::milliseconds(100);

// Windows key messages.
constexpr unsigned kKeyDown = 0x0100, kKeyUp = 0x0101, kChar = 0x0102;
constexpr unsigned kSysKeyDown = 0x0104, kSysKeyUp = 0x0105, kSysChar = 0x0106;

// The engine's event flags as Chromium's Input modifiers.
int inputModifiers(int flags) {
    int modifiers = 0;
    if (flags & EventFlags::kAltDown) modifiers |= 1;
    if (flags & EventFlags::kControlDown) modifiers |= 2;
    if (flags & EventFlags::kShiftDown) modifiers |= 8;
    return modifiers;
}

// Wide (UTF-32) text as UTF-8; a value that is no character becomes U+FFFD.
std::string utf8Of(const std::wstring& text) {
    std::wstring clean = text;
    for (wchar_t& c : clean) {
        const auto value = static_cast<char32_t>(c);
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) c = static_cast<wchar_t>(0xFFFD);
    }
    return Platform::WideText::toUtf8(clean);
}

}  // namespace

void CefHandler::CloseBrowserTask::Execute() const {
    if (browser_) browser_->CloseBrowser();
}

CefHandler::CefHandler(Platform::WindowHandle window, int windowMode, bool closeButton, void* hookModule,
                       unsigned openGLSleepTime)
    : window_(std::move(window)),
      windowMode_(windowMode),
      closeButton_(closeButton),
      hookModule_(hookModule),
      openGLSleepTime_(openGLSleepTime),
      scaleFactor_(getWindowScaleFactor(window_)),
      javascriptProcessor_(std::make_shared<JavascriptProcessor>()),
      headlessFrames_(Core::Settings::instance().getBool("ui.headlessFrames", false)),
      screencast_([this](const std::string& method, const std::string& params) { sendToPage(method, params); }),
      decoder_({[this](int sessionId) {
                    sendToPage("Page.screencastFrameAck", "{\"sessionId\":" + std::to_string(sessionId) + "}");
                },
                [this](std::shared_ptr<const BgraFrame> frame) {
                    if (isTop_.load() && !stopped_.load())
                        OnPaint(PET_VIEW, {CefRect{0, 0, frame->width, frame->height}}, frame->pixels.data(),
                                frame->width, frame->height);
                }}) {
    ensureRenderer();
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
        ensureRenderer();
        if (isTop_.load()) {
            if (std::shared_ptr<IOsrRenderer> own = renderer()) {
                bool pending = resizePending_.exchange(false);
                own->render(&pending);
                if (pending) resizePending_.store(true);
            }
            // Chromium sends a frame only when something changed: the last
            // one is painted again so the layer is refreshed every tick.
            if (std::shared_ptr<const BgraFrame> last = decoder_.lastFrame())
                OnPaint(PET_VIEW, {CefRect{0, 0, last->width, last->height}}, last->pixels.data(), last->width,
                        last->height);
        }
        lock.lock();
        monitorWake_.wait_for(lock, kMonitorPeriod, [this] { return stopped_.load(); });
    }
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
    javascriptProcessor_->setBrowser(nullptr);
    if (browser) {
        CloseBrowserTask task(browser);
        // Without a running engine the browser is gone with it.
        if (auto module = CefModule::current()) module->postTask([task] { task.Execute(); });
    }
    debugLog("html view is closed\n");
}

std::shared_ptr<EngineBrowser> CefHandler::getBrowser() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return browser_;
}

std::shared_ptr<EngineHost> CefHandler::host() const {
    std::shared_ptr<EngineBrowser> browser = getBrowser();
    return browser ? browser->GetHost() : nullptr;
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
    (void)layerCount;
    if (!stopped_.load()) isTop_.store(isTop);
    updateScreencast();
}

void CefHandler::onResize(int width, int height) {
    resizePending_.store(true);
    if (width <= 0 || height <= 0) return;
    clientWidth_.store(width);
    clientHeight_.store(height);
    decoder_.clearLastFrame();  // a frame of the old size is not replayed
    updateScreencast();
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
    input.renderingMode = getRenderingMode(renderingModeCell());
    return computeViewRect(input, resizeNudge_, nudgeCountdown_);
}

void CefHandler::OnPaint(int type, const std::vector<CefRect>& dirtyRects, const void* buffer, int width,
                         int height) {
    if (std::shared_ptr<IOsrRenderer> own = renderer()) own->onPaint(type, dirtyRects, buffer, width, height);
}

void CefHandler::OnPopupShow(bool show) {
    if (std::shared_ptr<IOsrRenderer> own = renderer()) own->onPopupShow(getBrowser(), show);
}

void CefHandler::OnPopupSize(const CefRect& rect) {
    if (std::shared_ptr<IOsrRenderer> own = renderer())
        own->onPopupSize(getBrowser(), rectToDevicePixels(rect, scaleFactor_));
}

bool CefHandler::framesWanted() const {
    return isTop_.load() && !stopped_.load() && (renderer() || hookModule_ || drawsWithoutRenderer());
}

std::shared_ptr<IOsrRenderer> CefHandler::renderer() const {
    std::lock_guard<std::mutex> lock(rendererMutex_);
    return renderer_;
}

void CefHandler::ensureRenderer() {
    if (renderer() || !window_.lock()) return;
    const int mode = hookModule_ ? getRenderingMode(renderingModeCell()) : static_cast<int>(OpenGL);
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

void CefHandler::sendToPage(const std::string& method, const std::string& params) {
    if (std::shared_ptr<EngineBrowser> browser = getBrowser()) browser->SendDevToolsCommand(method, params, nullptr);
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
    (void)browser, (void)sessionId;
    if (method == "Page.screencastFrame") decoder_.submit(event);
}

void CefHandler::startResizeNudge() {
    nudgeCountdown_.store(10);
    resizeNudge_.store(true);
}

void CefHandler::sendMouseClickEvent(int button, bool mouseUp, int x, int y) {
    std::shared_ptr<EngineHost> target = host();
    if (!target) return;
    EngineMouseEvent event;
    event.x = fromDevicePixels(x, scaleFactor_);
    event.y = fromDevicePixels(y, scaleFactor_);
    event.modifiers = inputModifiers(mouseModifierFlags(0));
    const EngineMouseButton which =
        button == 2 ? EngineMouseButton::Right : button == 1 ? EngineMouseButton::Middle : EngineMouseButton::Left;
    target->SendMouseClickEvent(event, which, mouseUp, 1);
}

void CefHandler::sendMouseMove(int x, int y, std::uint32_t modifiers) {
    std::shared_ptr<EngineHost> target = host();
    if (!target) return;
    EngineMouseEvent event;
    event.x = fromDevicePixels(x, scaleFactor_);
    event.y = fromDevicePixels(y, scaleFactor_);
    event.modifiers = inputModifiers(static_cast<int>(modifiers));
    target->SendMouseMoveEvent(event, false);
}

void CefHandler::sendMouseWheel(std::uint64_t wParam, int x, int y, bool horizontal) {
    std::shared_ptr<EngineHost> target = host();
    if (!target) return;
    // Screen to client coordinates.
    if (auto window = window_.lock()) {
        const Platform::WindowRect rect = window->rect();
        x -= rect.x;
        y -= rect.y;
    }
    const int delta = static_cast<std::int16_t>((wParam >> 16) & 0xFFFF);
    EngineMouseEvent event;
    event.x = fromDevicePixels(x, scaleFactor_);
    event.y = fromDevicePixels(y, scaleFactor_);
    event.modifiers = inputModifiers(mouseModifierFlags(wParam & 0xFFFF));
    // Windows' +120 is up (or left); Chromium's positive delta is down.
    target->SendMouseWheelEvent(event, horizontal ? -delta : 0, horizontal ? 0 : -delta);
}

void CefHandler::sendMouseLeave() {
    if (std::shared_ptr<EngineHost> target = host()) target->SendMouseMoveEvent(EngineMouseEvent{}, true);
}

void CefHandler::sendKeyEvent(unsigned message, std::uint64_t wParam, std::int64_t lParam) {
    std::shared_ptr<EngineHost> target = host();
    if (!target) return;
    EngineKeyEvent event;
    event.windowsKeyCode = static_cast<int>(wParam);
    event.nativeKeyCode = static_cast<int>(lParam);
    event.modifiers = inputModifiers(keyboardModifierFlags(wParam, lParam));
    event.isSystemKey = message == kSysKeyDown || message == kSysKeyUp || message == kSysChar;
    switch (message) {
        case kKeyDown: case kSysKeyDown: event.type = EngineKeyEvent::Type::RawKeyDown; break;
        case kKeyUp: case kSysKeyUp: event.type = EngineKeyEvent::Type::KeyUp; break;
        case kChar: case kSysChar:
            event.type = EngineKeyEvent::Type::Char;
            event.text = utf8Of(std::wstring(1, static_cast<wchar_t>(wParam)));
            break;
        default: return;
    }
    target->SendKeyEvent(event);
}

void CefHandler::processImeInput(int type, const std::wstring& text, int* selectionStart, int* selectionEnd) {
    std::shared_ptr<EngineHost> target = host();
    if (!target) return;
    switch (type) {
        case 0: target->ImeCancelComposition(); break;
        case 1: {
            int start = 0;
            int end = static_cast<int>(Platform::WideText::utf16Length(text));
            if (selectionStart && selectionEnd) {
                start = *selectionStart;
                end = *selectionEnd;
            }
            target->ImeSetComposition(utf8Of(text), start, end);
            break;
        }
        case 2: target->ImeCommitText(utf8Of(text)); break;
        default: break;
    }
}

void CefHandler::onImeCancelComposition() {
    if (std::shared_ptr<EngineHost> target = host()) target->ImeCancelComposition();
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
