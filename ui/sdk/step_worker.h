#pragma once

// A worker thread that runs one body at a time in timed steps. restart()
// stops and joins the running body before it starts the next, so at most one
// runs; stop() (and the destructor) ends the running one at its next wait
// and joins it. The body waits with waitStep(), which returns early, with
// true, once a stop is asked.
//
// The wait itself goes through an IStepWaiter, the real one a condition
// variable on the steady clock; tests put a hand-driven one in its place.
//
// Threads: restart, stop and setWaiter from any thread but the worker's
// (from the worker's own thread stop() detaches instead of joining).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace ZELK::UI {

class IStepWaiter {
public:
    virtual ~IStepWaiter() = default;
    // Waits with `lock` held on `condition` (woken by a stop) until
    // `stopped()` or `duration` has passed; returns stopped().
    virtual bool waitStep(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                          std::chrono::milliseconds duration, const std::function<bool()>& stopped) = 0;
};

// The real wait: the steady clock.
std::shared_ptr<IStepWaiter> steadyStepWaiter();

class StepWorker {
public:
    StepWorker();
    ~StepWorker();
    StepWorker(const StepWorker&) = delete;
    StepWorker& operator=(const StepWorker&) = delete;

    void restart(std::function<void()> body);
    void stop();
    // For the body: the step's wait; true when a stop was asked.
    bool waitStep(std::chrono::milliseconds duration);
    // Applies from the next wait.
    void setWaiter(std::shared_ptr<IStepWaiter> waiter);

private:
    std::mutex threadMutex_;  // serialises restart and stop of thread_
    std::mutex mutex_;        // guards stop_ and waiter_; condition_ waits on it
    std::condition_variable condition_;
    bool stop_ = false;
    std::shared_ptr<IStepWaiter> waiter_;
    std::thread thread_;
};

}  // namespace ZELK::UI
