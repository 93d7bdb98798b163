#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace ZELK::Core {

class TimerScheduler;

// A timer that calls its callback once, or again and again, a whole number of
// seconds apart.
class ITimer {
public:
    virtual ~ITimer() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

using TimerCallback = std::function<void(ITimer&)>;

// The scheduled state of one timer. The scheduler's queue and each callback job
// hold it strongly, so a started timer lives until its next due time even after
// the caller dropped its Timer.
//
// A repeating timer is queued again only after its callback returned (the next
// due time counts from there), so its callback never runs twice at once. A
// callback that throws is logged and the timer keeps repeating.
//
// Thread-safety: start, stop and destruction may be called from any thread;
// the stopped flag is atomic. start must be called at most once: a second start
// of a queued timer is outside the contract.
class TimerImpl : public ITimer, public std::enable_shared_from_this<TimerImpl> {
public:
    // `scheduler` is not owned and must outlive the timer's scheduling; null
    // selects the process-wide scheduler.
    TimerImpl(TimerCallback callback, std::int64_t intervalSeconds, bool repeat,
              TimerScheduler* scheduler = nullptr);
    ~TimerImpl() override;

    // Throws std::bad_weak_ptr when the object is not owned by a shared_ptr.
    void start() override;
    // Only marks the timer: it stays queued until its due time and is then
    // dropped unseen; a callback already running is not waited for. A stopped
    // timer never calls back again.
    void stop() override;

    // Last start plus the interval; a negative interval counts as 0 and an
    // interval beyond the clock's range gives time_point::max() (never due).
    std::chrono::steady_clock::time_point dueTime() const;

    // Run on a scheduler pool worker when the timer is due.
    void fire();

private:
    void arm();

    // Written by the thread that starts or re-arms the timer, read by the
    // scheduler thread under the scheduler's mutex.
    std::atomic<std::chrono::steady_clock::time_point> lastStart_{};
    const std::int64_t intervalSeconds_;
    TimerCallback callback_;
    const bool repeat_;
    std::atomic<bool> stopped_{false};
    TimerScheduler* scheduler_;
};

// The handle that callers make and hold. Dropping it stops the timer.
// Thread-safety: as TimerImpl.
class Timer : public ITimer {
public:
    Timer(TimerCallback callback, std::int64_t intervalSeconds, bool repeat);
    // For a scheduler of the caller's own (tests with an injected clock). Not
    // owned; it must outlive this timer's queued runs.
    Timer(TimerCallback callback, std::int64_t intervalSeconds, bool repeat,
          TimerScheduler& scheduler);
    ~Timer() override;

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void start() override;
    void stop() override;

private:
    std::shared_ptr<TimerImpl> impl_;
};

}  // namespace ZELK::Core
