// Stands in for a Win32 window: a procedure on its thread's loop plus the
// state ShowWindow/MoveWindow keep, passed to an attached surface. Not
// emulated: styles, owners, the Z order beyond bringing to the front.
#include "platform/message_loop.h"
#include "platform/message_queue.h"
#include "platform/window_list.h"
#include "platform/window_surface_factory.h"

namespace ZELK::Platform {

// False when the window has already been destroyed, or when its loop's queue is closed and push
// refuses the item.
bool WindowHandle::post(WindowMessage message) const {
    std::shared_ptr<Window> window = lock();
    return window && window->post(std::move(message));
}

Window::Window(Procedure procedure, std::shared_ptr<detail::MessageQueue> queue)
    : procedure_(std::move(procedure)), queue_(std::move(queue)) {}

Window::~Window() = default;

// Binds the window to the calling thread's current loop.
std::shared_ptr<Window> Window::create(Procedure procedure) {
    return create(std::move(procedure), MessageLoop::current());
}

// The queue keeps windows in creation order, and its first live entry serves as the main window
// for sendToMainWindow.
std::shared_ptr<Window> Window::create(Procedure procedure, MessageLoop& loop) {
    std::shared_ptr<Window> window(new Window(std::move(procedure), loop.queue_));
    loop.queue_->addWindow(window);
    WindowList::instance().add(window);
    applyWindowSurfaceFactory(window);
    return window;
}

// The target is held weakly, so a window destroyed before its message is dispatched is skipped
// rather than kept alive by the queue.
bool Window::post(WindowMessage message) {
    detail::MessageQueue::Item item;
    item.target = weak_from_this();
    item.message = std::move(message);
    return queue_->push(std::move(item));
}

std::shared_ptr<IWindowSurface> Window::surface() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return surface_;
}

// The surface is called only after the lock is released, so a surface that calls back into a
// locking member such as surfaceMoved does not deadlock on the non-recursive mutex.
void Window::setFlag(bool Window::*flag, bool value, void (IWindowSurface::*apply)(bool)) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        this->*flag = value;
    }
    if (auto s = surface()) (s.get()->*apply)(value);
}

void Window::show() { setFlag(&Window::visible_, true, &IWindowSurface::setVisible); }
void Window::hide() { setFlag(&Window::visible_, false, &IWindowSurface::setVisible); }
void Window::minimize() { setFlag(&Window::minimized_, true, &IWindowSurface::setMinimized); }
void Window::restore() { setFlag(&Window::minimized_, false, &IWindowSurface::setMinimized); }

// The kActivate message is queued rather than handed out directly, so the procedure sees it later
// on the loop's thread. The result of post is ignored, so this returns true even after the loop
// has ended.
bool Window::activate() {
    if (!isVisible()) return false;
    restore();
    if (auto s = surface()) s->bringToFront();
    WindowMessage message;
    message.id = WindowMessageId::kActivate;
    message.wParam = 1;  // WA_ACTIVE
    post(std::move(message));
    return true;
}

bool Window::isVisible() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return visible_;
}

bool Window::isMinimized() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return minimized_;
}

WindowRect Window::rect() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rect_;
}

void Window::setRect(const WindowRect& rect) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rect_ = rect;
    }
    if (auto s = surface()) s->setRect(rect);
}

// Unlike setRect, this stores the rectangle without passing it back to the surface, so a move the
// surface reports is not echoed to it.
void Window::surfaceMoved(const WindowRect& rect) {
    std::lock_guard<std::mutex> lock(mutex_);
    rect_ = rect;
}

ScreenMetrics Window::screenMetrics() const {
    if (auto s = surface()) return s->screenMetrics();
    return ScreenMetrics{};
}

// nullopt when there is no surface, so a caller can tell "no dialog shown" apart from an answer.
std::optional<int> Window::showConfirmationDialog(const ConfirmationTexts& texts) {
    if (auto s = surface()) return s->showConfirmationDialog(texts);
    return std::nullopt;
}

bool Window::showMessageBox(const MessageBoxTexts& texts) {
    auto s = surface();
    return s && s->showMessageBox(texts);
}

// The state is copied under the lock and replayed outside it. Visibility is applied last, so the
// surface is already placed and minimised as required when it appears. A null surface just
// detaches.
void Window::attachSurface(std::shared_ptr<IWindowSurface> surface) {
    bool visible;
    bool minimized;
    WindowRect rect;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        surface_ = surface;
        visible = visible_;
        minimized = minimized_;
        rect = rect_;
    }
    if (surface) {
        surface->setRect(rect);
        surface->setMinimized(minimized);
        surface->setVisible(visible);
    }
}

}  // namespace ZELK::Platform

namespace ZELK::Platform {

// Only accepted on the loop's own thread and for a non-empty procedure. Reusing an id replaces
// that procedure in place, keeping its position in the chain. The shared pointer keeps a procedure
// alive inside a running dispatch snapshot even after it is removed.
bool Window::setSubclass(std::uintptr_t id, SubclassProcedure procedure) {
    if (!procedure || std::this_thread::get_id() != queue_->ownerThread()) return false;
    auto shared = std::make_shared<const SubclassProcedure>(std::move(procedure));
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [existing, proc] : subclasses_) {
        if (existing == id) {
            proc = std::move(shared);
            return true;
        }
    }
    subclasses_.emplace_back(id, std::move(shared));
    return true;
}

// Unlike setSubclass, the calling thread is not checked. True when an entry with this id existed.
bool Window::removeSubclass(std::uintptr_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::erase_if(subclasses_, [id](const auto& entry) { return entry.first == id; }) > 0;
}

std::int64_t Window::dispatch(const WindowMessage& message) {
    // A snapshot, so that a procedure may add or remove subclasses.
    std::vector<std::shared_ptr<const SubclassProcedure>> chain;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        chain.reserve(subclasses_.size());
        // The snapshot is taken in reverse order, so the newest subclass runs first. Example:
        // after adding A and then B, the chain runs B, then A, then procedure_.
        for (auto it = subclasses_.rbegin(); it != subclasses_.rend(); ++it) chain.push_back(it->second);
    }
    for (const auto& procedure : chain) {
        std::int64_t result = 0;
        // A subclass that returns true ends the chain with its result, and procedure_ is not
        // called.
        if ((*procedure)(message, result)) return result;
    }
    // Without an intercepting subclass, the result is always 0.
    if (procedure_) procedure_(message);
    return 0;
}

}  // namespace ZELK::Platform
