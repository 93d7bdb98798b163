/*
 * Runs each body on its own thread with a fresh Steps: restart stops and joins the previous run,
 * then builds new Steps from the worker's current waiter. stop flags and wakes the current Steps,
 * then joins unless called on that thread. setWaiter updates both the worker and any running
 * Steps.
 */
#include "ui/sdk/step_worker.h"

#include "core/thread_join.h"

namespace ZELK::UI {
namespace {

class SteadyStepWaiter : public IStepWaiter {
public:
    bool waitStep(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                  std::chrono::milliseconds duration, const std::function<bool()>& stopped) override {
        // With the predicate, a stop flagged before the call returns true at once, and a timeout
        // returns the predicate's final value.
        return condition.wait_for(lock, duration, stopped);
    }
};

}  // namespace

std::shared_ptr<IStepWaiter> steadyStepWaiter() {
    static const auto waiter = std::make_shared<SteadyStepWaiter>();
    return waiter;
}

bool StepWorker::Steps::wait(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A local copy keeps the waiter alive while wait_for has released the lock and setWaiter may
    // replace waiter_.
    const std::shared_ptr<IStepWaiter> waiter = waiter_;
    return waiter->waitStep(lock, condition_, duration, [this] { return stop_; });
}

void StepWorker::Steps::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    condition_.notify_all();
}

void StepWorker::Steps::setWaiter(std::shared_ptr<IStepWaiter> waiter) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiter_ = std::move(waiter);
}

StepWorker::~StepWorker() { stop(); }

void StepWorker::setWaiter(std::shared_ptr<IStepWaiter> waiter) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A null waiter falls back to the steady one, so the worker never hands null to a Steps.
    waiter_ = waiter ? std::move(waiter) : steadyStepWaiter();
    if (steps_) steps_->setWaiter(waiter_);
}

void StepWorker::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (steps_) steps_->stop();
    Core::joinUnlessSelf(thread_);  // a body cannot join itself: it ends alone, holding its steps
}

void StepWorker::restart(Body body) {
    stop();
    std::lock_guard<std::mutex> lock(mutex_);
    steps_ = std::make_shared<Steps>(waiter_);
    // The thread keeps its own share of steps_, so the Steps stay alive for the body even after
    // the worker replaces or drops steps_.
    thread_ = std::thread([steps = steps_, body = std::move(body)] { body(*steps); });
}

}  // namespace ZELK::UI
