#include "uiframework/cef_handler.h"

#include "uiframework/cef_module.h"
#include "uiframework/scale_utilities.h"
#include "uiframework/ui_utilities.h"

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
      javascriptProcessor_(std::make_shared<JavascriptProcessor>()) {
    ensureRenderer();
    monitorThread_ = std::thread([this] { monitorLoop(); });
}

CefHandler::~CefHandler() { stopMonitor(); }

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
        lock.lock();
        monitorWake_.wait_for(lock, kMonitorPeriod, [this] { return stopped_.load(); });
    }
}

void CefHandler::closeBrowser() {
    stopMonitor();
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
}

void CefHandler::onResize(int width, int height) {
    resizePending_.store(true);
    std::shared_ptr<EngineBrowser> browser = getBrowser();
    if (!browser || width <= 0 || height <= 0) return;
    // Only the device-metrics override sets the view size.
    browser->SendDevToolsCommand("Emulation.setDeviceMetricsOverride",
                                 "{\"width\":" + std::to_string(fromDevicePixels(width, scaleFactor_)) +
                                     ",\"height\":" + std::to_string(fromDevicePixels(height, scaleFactor_)) +
                                     ",\"deviceScaleFactor\":" + std::to_string(scaleFactor_) + ",\"mobile\":false}",
                                 nullptr);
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
