#include "platform/message_queue.h"

namespace ZELK::Platform::detail {
namespace {

// Marks a sent message as handled however its dispatch ends.
struct HandledSignal {
    std::shared_ptr<std::promise<void>>& handled;
    ~HandledSignal() {
        if (handled) handled->set_value();
    }
};

}  // namespace

bool MessageQueue::push(Item item) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return false;
    items_.push_back(std::move(item));
    // Notified under the lock: a loop that takes a quit item may end its
    // thread and free this queue at once, so nothing may touch it after the
    // unlock.
    arrived_.notify_one();
    return true;
}

std::optional<MessageQueue::Item> MessageQueue::pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait(lock, [this] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    Item item = std::move(items_.front());
    items_.pop_front();
    return item;
}

void MessageQueue::close() {
    std::deque<Item> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        dropped.swap(items_);
        windows_.clear();
    }
    arrived_.notify_all();
    // Senders waiting on dropped messages time out on their own; the items
    // are released here, outside the lock.
}

void MessageQueue::setHook(MessageLoop::Hook hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
}

MessageLoop::Hook MessageQueue::hook() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hook_;
}

void MessageQueue::addWindow(const std::shared_ptr<Window>& window) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(windows_, [](const std::weak_ptr<Window>& w) { return w.expired(); });
    windows_.push_back(window);
}

std::shared_ptr<Window> MessageQueue::mainWindow() const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::weak_ptr<Window>& candidate : windows_) {
        if (std::shared_ptr<Window> window = candidate.lock()) return window;
    }
    return nullptr;
}

bool MessageQueue::dispatch(Item& item, int& exitCode) {
    HandledSignal signal{item.handled};
    if (item.quit) {
        exitCode = item.exitCode;
        return false;
    }
    if (item.task) {
        item.task();
        return true;
    }
    std::shared_ptr<Window> window = item.toMainWindow ? mainWindow() : item.target.lock();
    if (!item.toMainWindow && !window) return true;  // posted to a window that is gone
    if (MessageLoop::Hook current = hook()) current(item.message);
    if (window) window->dispatch(item.message);
    return true;
}

bool MessageQueue::sendToMainWindow(WindowMessage message, std::chrono::milliseconds timeout) {
    Item item;
    item.toMainWindow = true;
    item.message = std::move(message);
    item.handled = std::make_shared<std::promise<void>>();
    std::future<void> handled = item.handled->get_future();
    if (std::this_thread::get_id() == ownerThread_) {
        // Sent from the loop's own thread: handed out at once, as SendMessage
        // does for a window of the calling thread.
        int ignored = 0;
        dispatch(item, ignored);
        return true;
    }
    if (!push(std::move(item))) return false;
    if (handled.wait_for(timeout) != std::future_status::ready) return false;
    try {
        handled.get();
        return true;
    } catch (const std::future_error&) {
        return false;  // dropped unhandled: the loop ended first
    }
}

}  // namespace ZELK::Platform::detail
