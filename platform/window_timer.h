#pragma once

// Stands in for a window timer (SetTimer/KillTimer): once set, WM_TIMER with
// the timer's id in wParam is posted to the window after the delay, so the
// window's procedure handles it on its loop's thread. Each set replaces the
// pending one; a timer fires once per set (the one owner here re-sets it from
// its WM_TIMER). One waiting thread per timer. Thread-safe.

#include "platform/message_loop.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace ZELK::Platform {

namespace WindowMessageId {
inline constexpr unsigned int kTimer = 0x0113;  // WM_TIMER: wParam is the timer id
}  // namespace WindowMessageId

class WindowTimer {
public:
    WindowTimer(WindowHandle window, std::uint64_t id);
    // Kills the timer and joins its thread.
    ~WindowTimer();
    WindowTimer(const WindowTimer&) = delete;
    WindowTimer& operator=(const WindowTimer&) = delete;

    void set(std::chrono::milliseconds delay);
    void kill();

private:
    void run();

    const WindowHandle window_;
    const std::uint64_t id_;
    std::mutex mutex_;  // guards due_ and stopping_
    std::condition_variable changed_;
    std::optional<std::chrono::steady_clock::time_point> due_;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once the members above exist
};

}  // namespace ZELK::Platform
