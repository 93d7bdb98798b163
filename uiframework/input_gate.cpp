/*
 * Queues tasks while a hold is in force and replays them in order when the gate opens, either
 * through open() or once submit() or poll() sees the hold outlast its limit. Each replay and each
 * direct run happens under the one mutex.
 */
#include "uiframework/input_gate.h"

namespace ZELK::UI {

void InputGate::hold(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (held_) return;  // the first commit's limit stands
    held_ = true;
    heldSince_ = now;
}

void InputGate::open() {
    std::lock_guard<std::mutex> lock(mutex_);
    openLocked();
}

void InputGate::openLocked() {
    held_ = false;
    while (!tasks_.empty()) {
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        task();
    }
}

void InputGate::submit(std::function<void()> task, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    // With a 500 ms limit and a hold at t, a submission at t+500 ms first flushes the queue and
    // then runs at once.
    if (held_ && now - heldSince_ >= limit_) openLocked();
    if (held_) {
        tasks_.push_back(std::move(task));
        return;
    }
    task();
}

void InputGate::poll(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (held_ && now - heldSince_ >= limit_) openLocked();
}

void InputGate::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Unlike open, this destroys the queued tasks without running them.
    tasks_.clear();
    held_ = false;
}

bool InputGate::isHeld() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

}  // namespace ZELK::UI
