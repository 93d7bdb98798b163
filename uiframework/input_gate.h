#pragma once

// Holds a page's input from the commit of a new top document until its first
// paint, at most a limit: Chromium can drop a click sent in the same instant
// as the load. Held input keeps its order and is sent when the gate opens.
// Thread-safe; held tasks run under the gate's mutex (in order with later
// submissions), so a task must not call back into the gate.

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>

namespace ZELK::UI {

class InputGate {
public:
    using Clock = std::chrono::steady_clock;

    explicit InputGate(std::chrono::milliseconds limit = std::chrono::milliseconds(500)) : limit_(limit) {}

    // A new top document committed: input waits from `now` on.
    void hold(Clock::time_point now);
    // The page painted: held input goes, in order.
    void open();
    // Runs `task` at once while the gate is open (or the hold has outlasted
    // its limit), else keeps it.
    void submit(std::function<void()> task, Clock::time_point now);
    // Opens the gate when the hold has outlasted its limit.
    void poll(Clock::time_point now);
    // Drops the held input and opens (the browser is gone).
    void clear();
    bool isHeld() const;

private:
    // Under mutex_.
    void openLocked();

    const std::chrono::milliseconds limit_;
    mutable std::mutex mutex_;  // guards the members below; held while tasks run
    bool held_ = false;
    Clock::time_point heldSince_{};
    std::deque<std::function<void()>> tasks_;
};

}  // namespace ZELK::UI
