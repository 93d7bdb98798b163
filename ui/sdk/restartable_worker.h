#pragma once

// One run of work on a thread of its own that the owner restarts: restart()
// stops the run under way (its waits return at once), joins it and starts
// the new one; stop() ends it for good until the next restart. The run
// waits only through sleepFor, which holds no lock while the run acts, so a
// run may show or close screens while its owner restarts it from another
// thread without either waiting for the other.
//
// Threads: restart and stop from any thread but the run's own (from the run
// itself they do not join it); the destructor stops and joins.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace ZELK::UI {

class RestartableWorker {
public:
    RestartableWorker() = default;
    ~RestartableWorker();
    RestartableWorker(const RestartableWorker&) = delete;
    RestartableWorker& operator=(const RestartableWorker&) = delete;

    // Stops and joins the run under way, then starts `run` on a new thread.
    void restart(std::function<void()> run);
    // Stops and joins the run under way.
    void stop();

    // For the run: waits `duration`; false when the run was asked to stop
    // (at once or during the wait).
    bool sleepFor(std::chrono::milliseconds duration);
    // For the run: whether it was asked to stop.
    bool stopping() const;

private:
    // With threadMutex_ held.
    void stopLocked();

    mutable std::mutex mutex_;  // guards stop_; wake_ waits on it
    std::condition_variable wake_;
    bool stop_ = false;
    std::mutex threadMutex_;  // serialises restart and stop of thread_
    std::thread thread_;
};

}  // namespace ZELK::UI
