/*
 * One background thread per timer waits on a condition variable for the due time, then posts a
 * timer message carrying the id to the window. set and kill change the due time under the mutex
 * and wake the thread. The destructor stops the thread and joins it.
 */
#include "platform/window_timer.h"

namespace ZELK::Platform {

WindowTimer::WindowTimer(WindowHandle window, std::uint64_t id)
    : window_(std::move(window)), id_(id), thread_([this] { run(); }) {}

WindowTimer::~WindowTimer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void WindowTimer::set(std::chrono::milliseconds delay) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        due_ = std::chrono::steady_clock::now() + delay;
    }
    changed_.notify_all();
}

void WindowTimer::kill() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        due_.reset();
    }
    changed_.notify_all();
}

void WindowTimer::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (!due_) {
            changed_.wait(lock);
            continue;
        }
        const auto due = *due_;
        // A notification or spurious wake returns no_timeout, so the loop reads the state again.
        if (changed_.wait_until(lock, due) != std::cv_status::timeout) continue;  // re-read: set, killed or stopping
        // Catches a set that replaced the time just as the old one ran out.
        if (stopping_ || due_ != due) continue;
        due_.reset();
        // Posts without the lock held, so set and kill are not blocked meanwhile.
        lock.unlock();
        WindowMessage tick;
        tick.id = WindowMessageId::kTimer;
        tick.wParam = id_;
        window_.post(tick);
        lock.lock();
    }
}

}  // namespace ZELK::Platform
