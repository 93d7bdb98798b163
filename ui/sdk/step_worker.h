#pragma once

// A worker thread that runs one body at a time in timed steps. restart()
// stops and joins the running body before it starts the next, so at most one
// runs; stop() (and the destructor) ends the running one at its next wait
// and joins it. The body waits with Steps::wait, which returns early, with
// true, once a stop is asked.
//
// A body may drop the last owner of the object that holds its worker: that
// object's destructor then stops the worker from the worker's own thread,
// which cannot join itself and detaches instead. The body's Steps outlive
// the worker, so such a body can still wait and see the stop; it must touch
// nothing of the destroyed object (see stepWithOwner).
//
// The wait itself goes through an IStepWaiter, the real one a condition
// variable on the steady clock; tests put a hand-driven one in its place.
//
// Threads: restart, stop and setWaiter from any thread.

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
    // The waits of one run of a body; shared by the body and the worker.
    class Steps {
    public:
        explicit Steps(std::shared_ptr<IStepWaiter> waiter) : waiter_(std::move(waiter)) {}
        // The step's wait; true when a stop was asked.
        bool wait(std::chrono::milliseconds duration);
        void stop();
        void setWaiter(std::shared_ptr<IStepWaiter> waiter);

    private:
        std::mutex mutex_;  // guards stop_ and waiter_; condition_ waits on it
        std::condition_variable condition_;
        bool stop_ = false;
        std::shared_ptr<IStepWaiter> waiter_;
    };
    using Body = std::function<void(Steps&)>;

    StepWorker() = default;
    ~StepWorker();
    StepWorker(const StepWorker&) = delete;
    StepWorker& operator=(const StepWorker&) = delete;

    void restart(Body body);
    void stop();
    // Applies from the next wait.
    void setWaiter(std::shared_ptr<IStepWaiter> waiter);

private:
    std::mutex mutex_;  // guards waiter_, steps_ and thread_; serialises restart and stop
    std::shared_ptr<IStepWaiter> waiter_ = steadyStepWaiter();
    std::shared_ptr<Steps> steps_;
    std::thread thread_;
};

// One step of a body with its owner held: false when the owner is gone or
// `step` answers false. The hold ends here, before the body waits again, so
// when it was the last one the owner is destroyed on this thread and the
// body only waits (its Steps answer the stop) and returns.
template <typename Owner, typename Step>
bool stepWithOwner(const std::weak_ptr<Owner>& owner, Step step) {
    const std::shared_ptr<Owner> held = owner.lock();
    return held && step(*held);
}

}  // namespace ZELK::UI
