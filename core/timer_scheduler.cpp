#include "core/timer_scheduler.h"

#include "core/thread_join.h"
#include "core/timer.h"

namespace ZELK::Core {
namespace {

class SteadyTimerClock final : public TimerClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   TimePoint due) const override {
        if (due == TimePoint::max())
            cv.wait(lock);
        else
            cv.wait_until(lock, due);
    }
};

// Filled once by the first started timer; destroyed at exit, which stops the
// scheduler before any later-constructed static it could call into is gone.
std::unique_ptr<TimerScheduler> processScheduler;
std::once_flag processSchedulerOnce;
std::atomic<bool> processSchedulerDestroyed{false};

struct DestroyedMark {
    ~DestroyedMark() { processSchedulerDestroyed.store(true); }
};

}  // namespace

std::shared_ptr<const TimerClock> steadyTimerClock() {
    static const std::shared_ptr<const TimerClock> clock = std::make_shared<SteadyTimerClock>();
    return clock;
}

bool TimerScheduler::LaterDue::operator()(const std::shared_ptr<TimerImpl>& a,
                                          const std::shared_ptr<TimerImpl>& b) const {
    return a->dueTime() > b->dueTime();
}

TimerScheduler::TimerScheduler(std::shared_ptr<const TimerClock> clock) : clock_(std::move(clock)) {
    thread_ = std::thread(&TimerScheduler::run, this);
}

TimerScheduler::~TimerScheduler() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_.store(true);
    }
    condition_.notify_all();
    joinUnlessSelf(thread_);
    // pool_ is destroyed next: jobs still queued there see stopping_ and skip
    // their callbacks; callbacks already running are waited for.
}

TimerScheduler* TimerScheduler::getInstance() {
    if (processSchedulerDestroyed.load()) return nullptr;
    std::call_once(processSchedulerOnce, [] {
        processScheduler = std::make_unique<TimerScheduler>();
        // Constructed after the scheduler, so destroyed before it: marks the
        // instance gone before its destruction starts.
        static DestroyedMark mark;
    });
    return processScheduler.get();
}

void TimerScheduler::schedule(std::shared_ptr<TimerImpl> timer) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_.load()) return;
    const bool wakeThread = queue_.empty() || timer->dueTime() < queue_.top()->dueTime();
    queue_.push(std::move(timer));
    if (wakeThread) condition_.notify_one();
}

void TimerScheduler::wake() {
    { std::lock_guard<std::mutex> lock(mutex_); }
    condition_.notify_all();
}

void TimerScheduler::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_.load()) {
        const TimerClock::TimePoint due =
            queue_.empty() ? TimerClock::TimePoint::max() : queue_.top()->dueTime();
        if (queue_.empty() || clock_->now() < due) {
            clock_->waitUntil(lock, condition_, due);
            continue;
        }
        std::shared_ptr<TimerImpl> timer = queue_.top();
        queue_.pop();
        lock.unlock();
        try {
            (void)pool_.enqueue([timer]() { timer->fire(); });
        } catch (const std::exception&) {
            // The pool is stopping: the scheduler is being destroyed.
        }
        timer.reset();
        lock.lock();
    }
}

}  // namespace ZELK::Core
