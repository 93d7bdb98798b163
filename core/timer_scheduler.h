#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "core/thread_pool.h"

namespace ZELK::Core {

class TimerImpl;

// The clock a scheduler reads and waits on. The default is the steady clock;
// tests inject a manual one.
class TimerClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~TimerClock() = default;
    virtual TimePoint now() const = 0;
    // Waits until `due` by this clock or until `cv` is notified, whichever
    // comes first; TimePoint::max() waits for the notification only. May
    // return early (spurious wake); callers re-check.
    virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           TimePoint due) const = 0;
};

std::shared_ptr<const TimerClock> steadyTimerClock();

// Keeps started timers ordered by due time on a thread of its own and hands
// due ones to a pool of 2 workers, which run the callbacks.
//
// The process-wide instance (getInstance) is made by the first started timer
// and destroyed at exit. Destruction stops the thread and the pool; callbacks
// that have not begun by then are skipped, so no callback runs during static
// destruction. Callbacks already running are waited for.
//
// Thread-safety: schedule and wake may be called from any thread. One mutex
// guards the queue; callbacks never run under it. A scheduler must not be
// destroyed from one of its own callbacks.
class TimerScheduler {
public:
    explicit TimerScheduler(std::shared_ptr<const TimerClock> clock = steadyTimerClock());
    ~TimerScheduler();

    TimerScheduler(const TimerScheduler&) = delete;
    TimerScheduler& operator=(const TimerScheduler&) = delete;

    // The process-wide scheduler, made on the first call; null once it has
    // been destroyed at exit.
    static TimerScheduler* getInstance();

    // Queues the timer by its due time. Dropped when the scheduler is stopping.
    void schedule(std::shared_ptr<TimerImpl> timer);

    // Makes the thread re-read the clock (used after a manual clock moved).
    void wake();

    TimerClock::TimePoint now() const { return clock_->now(); }
    bool isStopping() const { return stopping_.load(); }

private:
    struct LaterDue {
        bool operator()(const std::shared_ptr<TimerImpl>& a,
                        const std::shared_ptr<TimerImpl>& b) const;
    };

    void run();

    std::shared_ptr<const TimerClock> clock_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;  // guards queue_
    std::condition_variable condition_;
    std::priority_queue<std::shared_ptr<TimerImpl>, std::vector<std::shared_ptr<TimerImpl>>, LaterDue>
        queue_;
    // Last member: destroyed first, while the fields above still exist for the
    // jobs it drains.
    ThreadPool pool_{2};
};

}  // namespace ZELK::Core
