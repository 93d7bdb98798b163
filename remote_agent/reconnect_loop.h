#pragma once

#include <functional>

namespace zelk {

// The reconnection after the service dropped the connection: up to
// kMaxAttempts attempts, each failed one followed by a wait, as timed events
// on the agent's loop, so the loop keeps serving notices between attempts.
// A request that comes while attempts run starts its own round after the
// current one (and its last wait) has ended.
//
// Loop thread only: request() and the continuations handed to `wait` run
// there.
class ReconnectLoop {
public:
    static constexpr int kMaxAttempts = 3;

    // `attempt` connects with the stored token and tells whether the agent
    // is connected now; `wait` runs its argument on the loop after the pause.
    ReconnectLoop(std::function<bool()> attempt, std::function<void(std::function<void()>)> wait);

    void request();
    bool isRunning() const { return running_; }

private:
    void attemptNow();
    void roundEnded();

    const std::function<bool()> attempt_;
    const std::function<void(std::function<void()>)> wait_;
    bool running_ = false;
    int attemptsMade_ = 0;
    int pendingRounds_ = 0;
};

}  // namespace zelk
