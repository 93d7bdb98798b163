#include "ui/sdk/step_worker.h"

namespace ZELK::UI {
namespace {

class SteadyStepWaiter : public IStepWaiter {
public:
    bool waitStep(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                  std::chrono::milliseconds duration, const std::function<bool()>& stopped) override {
        return condition.wait_for(lock, duration, stopped);
    }
};

}  // namespace

std::shared_ptr<IStepWaiter> steadyStepWaiter() {
    static const auto waiter = std::make_shared<SteadyStepWaiter>();
    return waiter;
}

StepWorker::StepWorker() : waiter_(steadyStepWaiter()) {}

StepWorker::~StepWorker() { stop(); }

void StepWorker::setWaiter(std::shared_ptr<IStepWaiter> waiter) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiter_ = waiter ? std::move(waiter) : steadyStepWaiter();
}

void StepWorker::stop() {
    std::lock_guard<std::mutex> threadLock(threadMutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    condition_.notify_all();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();  // a body cannot join itself
    else thread_.join();
}

void StepWorker::restart(std::function<void()> body) {
    stop();
    std::lock_guard<std::mutex> threadLock(threadMutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = false;
    }
    thread_ = std::thread(std::move(body));
}

bool StepWorker::waitStep(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stop_) return true;
    const std::shared_ptr<IStepWaiter> waiter = waiter_;
    return waiter->waitStep(lock, condition_, duration, [this] { return stop_; });
}

}  // namespace ZELK::UI
