/*
 * Runs reconnection rounds of up to kMaxAttempts attempts, chaining each retry through the
 * injected wait, and counts requests that arrive during a round as pending rounds.
 */
#include "remote_agent/reconnect_loop.h"

#include <utility>

namespace zelk {

ReconnectLoop::ReconnectLoop(std::function<bool()> attempt, std::function<void(std::function<void()>)> wait)
    : attempt_(std::move(attempt)), wait_(std::move(wait)) {}

void ReconnectLoop::request() {
    if (running_) {
        ++pendingRounds_;
        return;
    }
    running_ = true;
    attemptsMade_ = 0;
    attemptNow();
}

void ReconnectLoop::attemptNow() {
    ++attemptsMade_;
    if (attempt_()) {
        roundEnded();
        return;
    }
    // The pause also follows the last failed attempt before a next round.
    wait_([this] {
        if (attemptsMade_ < kMaxAttempts) {
            attemptNow();
        } else {
            roundEnded();
        }
    });
}

void ReconnectLoop::roundEnded() {
    running_ = false;
    // Example: two requests during a round leave pendingRounds_ at 2; each round's end starts one
    // more.
    if (pendingRounds_ > 0) {
        --pendingRounds_;
        request();
    }
}

}  // namespace zelk
