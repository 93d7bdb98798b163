/*
 * Drives one native window for a web layer. Layer style reuses the host's parent window, whose
 * messages come through handleHostMessage; Window style makes its own window on a detached thread
 * with its own message loop, whose messages reach ownWindowMessage. Both turn messages into the
 * resize, input and IME handlers and send clicks over the optional close button to it.
 * OwnWindowLink is shared by the object and that thread: the constructor waits until the thread
 * reports the window, attachWindow lets messages reach the object and replays those held back, and
 * detachWindow cuts it off before destruction.
 */
#include "uiframework/zelk_window.h"

#include "platform/message_queue.h"
#include "platform/window_input.h"
#include "platform/window_list.h"
#include "platform/window_surface_factory.h"
#include "uiframework/extra_window.h"
#include "uiframework/icon_file.h"
#include "uiframework/render/osr_renderer.h"
#include "uiframework/scale_utilities.h"
#include "uiframework/ui_utilities.h"
#include "uiframework/x11/x11_surfaces.h"

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace ZELK::UI {

namespace Msg = Platform::WindowMessageId;

// Held by both the object and the window procedure, so it outlives whichever ends first.
struct ZELKWindow::OwnWindowLink {
    // The window's user data: set by the attach, cleared by the detach or a
    // click on the close button, all on the window thread.
    std::atomic<ZELKWindow*> target{nullptr};
    // Set once the window shows; messages arriving while it is set but not yet attached go to
    // backlog.
    ZELKWindow* pending = nullptr;  // until the attach; window thread only
    bool attached = false;          // window thread only
    std::vector<Platform::WindowMessage> backlog;  // before the attach; window thread only
    // Written on the window thread before the constructor's awaited promise is set, so the object
    // reads them only after.
    std::shared_ptr<Platform::detail::MessageQueue> queue;  // set before the constructor is released
    std::thread::id threadId;
};

namespace {

const char* const kWindowClass = "ZELKExtraWindowClass";
const char* const kIconFile = "resources/zelkwindow.ico";

// One flag for every window: cleared when a host mouse move arms leave tracking, set again when
// the mouse leaves.
std::atomic<bool> g_mouseTrackingNeeded{true};

// The engine's modifier flags of a mouse message.
std::uint32_t mouseFlags(WParam wParam) { return static_cast<std::uint32_t>(mouseModifierFlags(wParam)); }

// Relies on the mouse message ids forming one range from kMouseMove to kMouseHWheel.
bool isMouseMessage(unsigned id) { return id >= Msg::kMouseMove && id <= Msg::kMouseHWheel; }

// What the default window procedure does with the own window's messages
// that matter here: a close destroys the window, which ends its thread.
void destroyOwnWindow(const Platform::WindowMessage&) {
    debugLog("Post Message Destroy\n");
    // Quits the calling thread's loop, so it must run on the own window's thread; the loop's end
    // lets that thread hide the window and finish.
    Platform::MessageLoop::current().quit(0);
}

}  // namespace

bool ZELKWindow::mouseTrackingNeeded() { return g_mouseTrackingNeeded.load(); }

// The origin is always 0,0; the size comes from X11 surfaces when they know the window, else the
// window's rect, else an empty rect.
ClientRect clientRectOf(const Platform::WindowHandle& window) {
    if (auto x = X11Surfaces::current()) {
        if (auto size = x->clientSize(window)) return {0, 0, size->first, size->second};
    }
    if (auto w = window.lock()) return {0, 0, w->rect().width, w->rect().height};
    return {};
}

ZELKWindow::ZELKWindow(const char* title, int windowStyle, int width, int height, bool closeButton,
                       Platform::WindowHandle parentWindow, bool hookLibraryLoaded, bool steamDeckKeyboard,
                       bool drawnByRenderer)
    : parentWindow_(std::move(parentWindow)),
      title_(title ? title : ""),
      windowStyle_(windowStyle),
      width_(width),
      height_(height),
      hookLibraryLoaded_(hookLibraryLoaded),
      steamDeckKeyboard_(steamDeckKeyboard),
      drawnByRenderer_(drawnByRenderer) {
    // Layer style borrows the parent and makes the button here; Window style blocks until the
    // thread reports its window, the button made there; any other style leaves an empty handle and
    // no button.
    if (windowStyle_ == static_cast<int>(WindowStyle::Layer)) {
        windowHandle_ = parentWindow_;
        if (closeButton) closeButton_ = std::make_unique<XButton>(getWindowScaleFactor(windowHandle_), windowHandle_);
    } else if (windowStyle_ == static_cast<int>(WindowStyle::Window)) {
        startOwnWindow(closeButton);
    }
    if (closeButton_) closeButton_->layout(clientRectOf(windowHandle_));
}

ZELKWindow::~ZELKWindow() {
    // Detached first and waited for, so no window-thread message is inside this object while its
    // members go.
    detachWindow();
    extraWindow_.reset();
    closeButton_.reset();
}

namespace {

// Runs `task` on the own window's thread: at once there, else posted.
// `wait`: returns once it ran or was dropped with the loop. False when the
// thread has ended.
bool onWindowThread(const std::shared_ptr<Platform::detail::MessageQueue>& queue, std::thread::id thread,
                    std::function<void()> task, bool wait) {
    // Runs inline on the window thread, where posting and waiting would never finish.
    if (std::this_thread::get_id() == thread) {
        task();
        return true;
    }
    // The destructor fulfils the promise, so the future is ready whether the item ran or was
    // destroyed unrun with the queue.
    struct Signal {
        std::promise<void> done;
        ~Signal() { done.set_value(); }
    };
    auto signal = std::make_shared<Signal>();
    std::future<void> ran = signal->done.get_future();
    Platform::detail::MessageQueue::Item item;
    item.task = [task = std::move(task), signal] { task(); };
    signal.reset();  // the item holds the last reference: it fires when the item goes
    // A missing queue or refused push destroys the item here, fulfilling the promise; false tells
    // the caller the thread is gone.
    if (!queue || !queue->push(std::move(item))) return false;
    if (wait) ran.wait();
    return true;
}

}  // namespace

void ZELKWindow::attachWindow() {
    if (!link_) return;
    // Posted without waiting; the attached flag makes a second attach do nothing, as does an empty
    // pending.
    onWindowThread(link_->queue, link_->threadId, [link = link_] {
        if (link->attached || !link->pending) return;
        link->attached = true;
        link->target = link->pending;
        std::vector<Platform::WindowMessage> backlog;
        backlog.swap(link->backlog);
        for (const Platform::WindowMessage& message : backlog) {
            ZELKWindow* self = link->target.load();
            if (!self) break;  // a replayed close-button click detached it
            self->ownWindowMessage(message, *link);
        }
    }, false);
}

void ZELKWindow::detachWindow() {
    if (!link_) return;
    auto detach = [link = link_] {
        link->target = nullptr;
        link->pending = nullptr;
        link->backlog.clear();
    };
    // Waits so that, once it returns, no message can reach this object; afterwards the procedure
    // acts only on a close.
    if (!onWindowThread(link_->queue, link_->threadId, detach, true)) {
        link_->target = nullptr;  // the thread has ended: nothing reads it any more
        link_->pending = nullptr;
    }
}

Platform::WindowHandle ZELKWindow::getWindowHandle() const {
    // The extra window's browser window, when present, stands in for the window itself.
    if (extraWindow_) return extraWindow_->cefWindow();
    return windowHandle_;
}

void ZELKWindow::setCloseButtonCallback(std::function<void()> callback) {
    if (closeButton_) closeButton_->setClickCallback(std::move(callback));
}

ClientPoint ZELKWindow::cursorPoint(const Platform::WindowHandle& window) const {
    if (auto x = X11Surfaces::current()) {
        if (auto p = x->pointerPosition(window)) return {p->first, p->second};
    }
    // Falls back to the last position the mouse messages reported.
    return lastPoint_;
}

// Returns only once the thread has reported the window or its failure.
void ZELKWindow::startOwnWindow(bool closeButton) {
    auto link = std::make_shared<OwnWindowLink>();
    link_ = link;
    // The window does not exist yet: the screen's scale.
    const float scale = getWindowScaleFactor(Platform::WindowHandle{});
    const int outerWidth = toDevicePixels(width_, scale);
    const int outerHeight = toDevicePixels(height_, scale);
    std::promise<Platform::WindowHandle> created;
    std::future<Platform::WindowHandle> createdFuture = created.get_future();
    // The detached thread captures this; its writes to closeButton_, extraWindow_ and mapHold_
    // precede set_value, which the constructor waits on, so the constructor sees them.
    std::thread([this, link, closeButton, outerWidth, outerHeight, created = std::move(created)]() mutable {
        Platform::MessageLoop& loop = Platform::MessageLoop::current();
        link->queue = loop.sharedQueue();
        link->threadId = std::this_thread::get_id();
        std::shared_ptr<Platform::Window> window;
        try {
            // Attached: to the object; shown but unattached: held back; otherwise only a close is
            // acted on, by quitting the loop.
            window = Platform::Window::create([link](const Platform::WindowMessage& message) {
                if (ZELKWindow* self = link->target.load()) {
                    self->ownWindowMessage(message, *link);
                } else if (!link->attached && link->pending) {
                    link->backlog.push_back(message);
                } else if (message.id == Platform::WindowMessageId::kClose) {
                    destroyOwnWindow(message);
                }
            });
            Platform::WindowAttributes attributes;
            attributes.owner = parentWindow_;
            attributes.title = title_;
            attributes.className = kWindowClass;
            Platform::WindowList::instance().setAttributes(*window, attributes);
            window->setRect({0, 0, outerWidth, outerHeight});
            if (auto x = X11Surfaces::current()) {
                if (std::optional<IconImage> icon = readIconFile(kIconFile))
                    x->setIcon(window->handle(), icon->width, icon->height, icon->argb);
            }
            // Made here, before the window shows, with the window for its
            // cursors; the constructor reads it once the window is reported.
            if (closeButton)
                closeButton_ = std::make_unique<XButton>(getWindowScaleFactor(window->handle()), window->handle());
            // The Steam Deck keyboard window takes precedence; the map hold is made only for a
            // renderer-drawn window without it.
            if (steamDeckKeyboard_)
                extraWindow_ = std::make_shared<ZELKExtraWindowForSteamdeck>(window->handle(), width_, height_,
                                                                             drawnByRenderer_);
            else if (drawnByRenderer_)
                mapHold_ = MapHold(window->handle(), kViewBackground);
            centerWindow(window->handle());
            window->show();
            // Set after showing, so earlier messages fall into the close-only branch.
            link->pending = this;
            debugLog("create window style: WindowStyle::Window\n");
        } catch (const std::exception& error) {
            debugLog("ZELKWindow: the window cannot be made: %s\n", error.what());
            window.reset();
        }
        // A failure reports an empty handle and ends the thread without a loop.
        created.set_value(window ? window->handle() : Platform::WindowHandle{});
        if (!window) return;
        // Runs until a close or destroy quits it; the window is then hidden and the thread ends.
        loop.run();
        window->hide();
    }).detach();
    windowHandle_ = createdFuture.get();
}

void ZELKWindow::ownWindowMessage(const Platform::WindowMessage& message, OwnWindowLink& link) {
    const int x = Platform::lParamX(message.lParam);
    const int y = Platform::lParamY(message.lParam);
    // Wheel messages leave lastPoint_ unchanged.
    if (isMouseMessage(message.id) && message.id != Msg::kMouseWheel && message.id != Msg::kMouseHWheel)
        lastPoint_ = {x, y};
    const ClientRect clientRect = clientRectOf(windowHandle_);
    switch (message.id) {
        case Platform::WindowMessageId::kClose:
            debugLog("ZELKWindow WM Close\n");
            // The object hears of the close before the loop is quit.
            onWindowClose();
            destroyOwnWindow(message);
            break;
        case Msg::kDestroy: destroyOwnWindow(message); break;
        case Msg::kSize:
            onResized(clientRect, x, y);
            if (closeButton_) closeButton_->layout(clientRect);
            break;
        case Msg::kSetCursor: break;  // the button's cursor stands; otherwise the class cursor
        case Msg::kNcLButtonDblClk: onMaximizeOrRestore(); break;
        case Msg::kSysCommand:
            if (message.wParam == Platform::kScMaximize || message.wParam == Platform::kScRestore) onMaximizeOrRestore();
            break;
        case Msg::kKeyDown:
        case Msg::kKeyUp:
        case Msg::kChar:
        case Msg::kSysKeyDown:
        case Msg::kSysKeyUp:
        case Msg::kSysChar: onKeyEvent(message.id, message.wParam, message.lParam); break;
        case Msg::kImeSetContext: onImeSetContext(); break;
        case Msg::kImeStartComposition: onImeStartComposition(); break;
        case Msg::kImeComposition: onImeComposition(message.lParam); break;
        case Msg::kImeEndComposition: onImeEndComposition(); break;
        case Msg::kMouseMove:
            onMouseMove(x, y, mouseFlags(message.wParam));
            if (closeButton_) closeButton_->onMouseMove({x, y}, clientRect);
            break;
        case Msg::kLButtonDown:
            // A press on the button cuts this window off from the object before the click runs, so
            // only a close ends the loop afterwards; the press is not passed on as a click.
            if (closeButton_ && closeButton_->hitTest({x, y}, clientRect)) {
                link.target = nullptr;  // the window no longer reaches the object
                closeButton_->click();
            } else {
                onMouseClick(0, false, x, y);
            }
            break;
        case Msg::kLButtonUp: onMouseClick(0, true, x, y); break;
        case Msg::kRButtonDown: onMouseClick(2, false, x, y); break;
        case Msg::kRButtonUp: onMouseClick(2, true, x, y); break;
        // Only the vertical wheel is passed on here.
        case Msg::kMouseWheel: onMouseWheel(message.wParam, x, y, false); break;
        default: break;
    }
}

// Returns whether the message was consumed; if so and result is given, result is 1 for a
// set-cursor message, else 0.
bool ZELKWindow::handleHostMessage(LResult* result, const Platform::WindowHandle& window, unsigned int message,
                                   WParam wParam, LParam lParam, std::uintptr_t, std::uintptr_t) {
    const int x = Platform::lParamX(lParam);
    const int y = Platform::lParamY(lParam);
    if (isMouseMessage(message) && message != Msg::kMouseWheel && message != Msg::kMouseHWheel) lastPoint_ = {x, y};
    // Button hit tests use the X11 pointer position when available, not the message coordinates.
    const ClientPoint point = cursorPoint(windowHandle_);
    const ClientRect clientRect = clientRectOf(window);
    bool handled = false;
    switch (message) {
        case Msg::kDestroy: onHostWindowDestroyed(); break;
        case Msg::kSize:
            // Only Layer style resizes its content from the host's size; the button is placed
            // again for every style.
            if (windowStyle_ == static_cast<int>(WindowStyle::Layer)) onResized(clientRectOf(window), x, y);
            if (closeButton_) closeButton_->layout(clientRect);
            break;
        case Msg::kSetCursor: {
            if (closeButton_ && closeButton_->hitTest(point, clientRect)) {
                handled = true;
                break;
            }
            const bool inside = point.x >= clientRect.left && point.x < clientRect.right && point.y >= clientRect.top &&
                                point.y < clientRect.bottom;
            // Without the hook library or outside the client area the host handles the cursor;
            // inside, a page cursor marker in wParam passes lParam as the cursor id.
            if (!hookLibraryLoaded_ || !inside) break;
            if (wParam == Msg::kPageCursorMarker) Platform::setWindowCursor(windowHandle_, static_cast<int>(lParam));
            handled = true;
            break;
        }
        case Msg::kNcLButtonDblClk: onMaximizeOrRestore(); break;
        case Msg::kSysCommand:
            if (wParam == Platform::kScMaximize || wParam == Platform::kScRestore) onMaximizeOrRestore();
            break;
        case Msg::kInput: handled = true; break;
        // kSysKeyDown is not among these and passes through unhandled.
        case Msg::kKeyDown:
        case Msg::kKeyUp:
        case Msg::kChar:
        case Msg::kSysKeyUp:
        case Msg::kSysChar:
            onKeyEvent(message, wParam, lParam);
            handled = true;
            break;
        case Msg::kImeSetContext: onImeSetContext(); break;
        case Msg::kImeStartComposition:
            onImeStartComposition();
            handled = true;
            break;
        case Msg::kImeComposition:
            onImeComposition(lParam);
            handled = true;
            break;
        case Msg::kImeEndComposition:
            onImeEndComposition();
            handled = true;
            break;
        case Msg::kMouseMove:
            // The first move after a leave only arms leave tracking and sets the arrow, neither
            // passed on nor consumed; with the Steam Deck keyboard every move is passed on.
            if (g_mouseTrackingNeeded.load() && !steamDeckKeyboard_) {
                if (auto xs = X11Surfaces::current()) xs->trackMouseLeave(window);
                g_mouseTrackingNeeded = false;
                Platform::setWindowCursor(window, Platform::CursorId::kArrow);
                break;
            }
            onMouseMove(x, y, mouseFlags(wParam));
            if (closeButton_) closeButton_->onMouseMove(point, clientRect);
            handled = true;
            break;
        case Msg::kLButtonDown:
        case Msg::kLButtonDblClk:
            if (closeButton_ && closeButton_->hitTest(point, clientRect)) {
                closeButton_->click();
                handled = true;
                break;
            }
            onMouseClick(0, false, x, y);
            // A press off the button is consumed only when the hook library is loaded.
            handled = hookLibraryLoaded_;
            break;
        case Msg::kLButtonUp:
            onMouseClick(0, true, x, y);
            handled = true;
            break;
        case Msg::kRButtonDown:
        // Right-button presses are swallowed without being passed on.
        case Msg::kRButtonUp: handled = true; break;
        case Msg::kMouseWheel:
            onMouseWheel(wParam, x, y, false);
            handled = true;
            break;
        case Msg::kMouseHWheel:
            onMouseWheel(wParam, x, y, true);
            handled = true;
            break;
        case Msg::kMouseLeave:
            // Re-armed so the next move sets up leave tracking again.
            g_mouseTrackingNeeded = true;
            onMouseLeave();
            break;
        default: break;
    }
    if (handled && result) *result = message == Msg::kSetCursor ? 1 : 0;
    return handled;
}

}  // namespace ZELK::UI
