/*
 * TimerImpl holds one timer's callback, interval and flags. Timer is a handle that owns it through
 * a shared_ptr and stops it when dropped. start picks a scheduler, and arm records the start time
 * and queues the object. When the scheduler's pool calls fire, it runs the callback unless the
 * timer or scheduler is stopping, then re-arms a repeating timer.
 */
#include "core/timer.h"

#include <exception>
#include <string>

#include "core/launcher_logger.h"
#include "core/timer_scheduler.h"

namespace ZELK::Core {
namespace {

// Reports through the launcher logger at level 1.
void logCallbackFailure(const char* what) {
    Singleton<LauncherLogger>::getInstance().print(1, "[Timer] callback failed: %s", what);
}

}  // namespace

TimerImpl::TimerImpl(TimerCallback callback, std::int64_t intervalSeconds, bool repeat,
                     TimerScheduler* scheduler)
    : intervalSeconds_(intervalSeconds),
      callback_(std::move(callback)),
      repeat_(repeat),
      scheduler_(scheduler) {}

TimerImpl::~TimerImpl() { stopped_.store(true); }

void TimerImpl::start() {
    // Resolved here rather than in the constructor. getInstance can return null during exit, which
    // arm checks.
    if (scheduler_ == nullptr) scheduler_ = TimerScheduler::getInstance();
    arm();
}

void TimerImpl::stop() { stopped_.store(true); }

std::chrono::steady_clock::time_point TimerImpl::dueTime() const {
    using TimePoint = std::chrono::steady_clock::time_point;
    const TimePoint start = lastStart_.load();
    // Zero or negative intervals are due at once, e.g. an interval of -5 gives the last start time
    // itself.
    if (intervalSeconds_ <= 0) return start;
    // Saturate rather than overflow: a huge interval means "never due".
    const auto room = std::chrono::duration_cast<std::chrono::seconds>(TimePoint::max() - start);
    // For example, with only 10 seconds left before max, an interval of 30 returns max instead of
    // wrapping round.
    if (intervalSeconds_ >= room.count()) return TimePoint::max();
    return start + std::chrono::seconds(intervalSeconds_);
}

void TimerImpl::arm() {
    // Taken before anything else, so an unowned object throws before it touches the scheduler.
    std::shared_ptr<TimerImpl> self = shared_from_this();  // throws bad_weak_ptr when unowned
    if (scheduler_ == nullptr) return;  // the process-wide scheduler is gone: exit is under way
    // Stored before schedule, because the scheduler orders its queue by dueTime, which reads this
    // value.
    lastStart_.store(scheduler_->now());
    scheduler_->schedule(std::move(self));
}

void TimerImpl::fire() {
    // A stopped timer or a scheduler that is shutting down drops the run without calling back or
    // re-arming.
    if (stopped_.load() || scheduler_->isStopping()) return;
    if (callback_) {
        try {
            callback_(*this);
        } catch (const std::exception& e) {
            // Exceptions never leave fire; they are logged only while the scheduler is not
            // stopping.
            if (!scheduler_->isStopping()) logCallbackFailure(e.what());
        } catch (...) {
            if (!scheduler_->isStopping()) logCallbackFailure("unknown exception");
        }
    }
    // Re-armed after the callback returns, so the next interval counts from the end of this run.
    if (repeat_) arm();
}

Timer::Timer(TimerCallback callback, std::int64_t intervalSeconds, bool repeat)
    : impl_(std::make_shared<TimerImpl>(std::move(callback), intervalSeconds, repeat)) {}

Timer::Timer(TimerCallback callback, std::int64_t intervalSeconds, bool repeat,
             TimerScheduler& scheduler)
    : impl_(std::make_shared<TimerImpl>(std::move(callback), intervalSeconds, repeat, &scheduler)) {}

// The TimerImpl may stay queued after this handle is gone; the stopped flag keeps its callback
// from running again.
Timer::~Timer() { impl_->stop(); }

void Timer::start() { impl_->start(); }

void Timer::stop() { impl_->stop(); }

}  // namespace ZELK::Core
