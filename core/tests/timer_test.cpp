#include "core/timer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/launcher_logger.h"
#include "core/timer_scheduler.h"
#include "testsupport/isolated_env.h"

namespace ZELK::Core {
namespace {

using namespace std::chrono_literals;
using TimePoint = TimerClock::TimePoint;

constexpr auto kWaitLimit = 30s;  // only keeps a broken scheduler from hanging the run

// A clock that moves only when told. It also reports when the scheduler
// thread has gone to sleep having seen the current time, which is the point
// at which everything due has been handed to the pool.
class ManualClock final : public TimerClock {
public:
    TimePoint now() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return now_;
    }

    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   TimePoint due) const override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (now_ >= due) return;
            sleeping_ = true;
            sleptAt_ = now_;
            sleepingUntil_ = due;
        }
        changed_.notify_all();
        cv.wait(lock);
        std::lock_guard<std::mutex> guard(mutex_);
        sleeping_ = false;
    }

    void advance(std::chrono::nanoseconds by) {
        std::lock_guard<std::mutex> lock(mutex_);
        now_ += by;
    }

    // Waits until the scheduler sleeps having seen the current time; returns
    // the due time it sleeps until (TimePoint::max() when its queue is empty).
    TimePoint waitSettled() const {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool settled = changed_.wait_for(lock, kWaitLimit, [&] { return sleeping_ && sleptAt_ == now_; });
        EXPECT_TRUE(settled) << "scheduler did not settle";
        return sleepingUntil_;
    }

    // Waits until the scheduler sleeps until `due` (a timer was queued).
    bool waitSleepingUntil(TimePoint due) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kWaitLimit, [&] { return sleeping_ && sleepingUntil_ == due; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    TimePoint now_{std::chrono::hours(1000)};
    mutable bool sleeping_ = false;
    mutable TimePoint sleptAt_{};
    mutable TimePoint sleepingUntil_{};
};

// Counts callback calls and the clock reading at each.
class Calls {
public:
    explicit Calls(const TimerClock& clock) : clock_(clock) {}
    // Notifies under the lock: a waiter may destroy this object as soon as
    // it sees the count, while the recording thread would still notify.
    void record() {
        std::lock_guard<std::mutex> lock(mutex_);
        times_.push_back(clock_.now());
        cv_.notify_all();
    }
    bool waitCount(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, kWaitLimit, [&] { return times_.size() >= n; });
    }
    std::vector<TimePoint> times() {
        std::lock_guard<std::mutex> lock(mutex_);
        return times_;
    }
    std::size_t count() { return times().size(); }

private:
    const TimerClock& clock_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<TimePoint> times_;
};

class TimerTest : public testing::Test {
protected:
    // Moves the clock and waits until the scheduler has acted on it.
    TimePoint step(std::chrono::nanoseconds by) {
        clock_->advance(by);
        scheduler_->wake();
        return clock_->waitSettled();
    }

    // Returns once every callback handed to the pool so far has finished: two
    // probes that wait for each other occupy both workers at once, which the
    // FIFO pool allows only after the jobs queued before them are done.
    void drainPool() {
        auto arrived = std::make_shared<std::atomic<int>>(0);
        auto both = std::make_shared<Calls>(*clock_);
        auto probe = [arrived, both](ITimer&) {
            ++*arrived;
            both->record();
            both->waitCount(2);
        };
        Timer a(probe, 0, false, *scheduler_);
        Timer b(probe, 0, false, *scheduler_);
        a.start();
        b.start();
        ASSERT_TRUE(both->waitCount(2));
    }

    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    std::unique_ptr<TimerScheduler> scheduler_ = std::make_unique<TimerScheduler>(clock_);
    TimePoint t0_ = clock_->now();
};

TEST_F(TimerTest, OneShotFiresOnceAtItsDueTime) {
    Calls calls(*clock_);
    Timer timer([&](ITimer&) { calls.record(); }, 1, false, *scheduler_);
    timer.start();
    ASSERT_TRUE(clock_->waitSleepingUntil(t0_ + 1s));

    step(999ms);
    drainPool();
    EXPECT_EQ(calls.count(), 0u);

    EXPECT_EQ(step(1ms), TimePoint::max());  // handed over, queue empty
    ASSERT_TRUE(calls.waitCount(1));
    step(10s);
    drainPool();
    EXPECT_THAT(calls.times(), testing::ElementsAre(t0_ + 1s));
}

// The next due time counts from the end of the previous callback.
TEST_F(TimerTest, RepeatingPeriodCountsFromCallbackEnd) {
    Calls calls(*clock_);
    Timer timer(
        [&](ITimer&) {
            calls.record();
            clock_->advance(300ms);  // the callback's own running time
        },
        1, true, *scheduler_);
    timer.start();

    const TimePoint expected[] = {t0_ + 1s, t0_ + 2300ms, t0_ + 3600ms};
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(clock_->waitSleepingUntil(expected[i])) << i;
        step(expected[i] - clock_->now() - 1ms);
        drainPool();
        EXPECT_EQ(calls.count(), i);
        step(1ms);
        ASSERT_TRUE(calls.waitCount(i + 1));
    }
    EXPECT_THAT(calls.times(), testing::ElementsAreArray(expected));
}

TEST_F(TimerTest, StoppedOrDroppedTimerNeverCallsBack) {
    struct Case {
        const char* name;
        bool dropHandle;
        bool repeat;
    };
    const Case cases[] = {{"stop one-shot", false, false},
                          {"stop repeating", false, true},
                          {"drop one-shot", true, false},
                          {"drop repeating", true, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Calls calls(*clock_);
        auto timer = std::make_unique<Timer>([&](ITimer&) { calls.record(); }, 1, k.repeat, *scheduler_);
        timer->start();
        step(500ms);
        if (k.dropHandle)
            timer.reset();
        else
            timer->stop();
        // Still queued until its due time, then dropped unseen.
        EXPECT_EQ(step(500ms), TimePoint::max());
        drainPool();
        EXPECT_EQ(calls.count(), 0u);
        if (timer) {
            timer->start();  // a stopped timer stays stopped
            step(1s);
            drainPool();
            EXPECT_EQ(calls.count(), 0u);
        }
    }
}

TEST_F(TimerTest, EarlierTimerStartedLaterFiresFirst) {
    Calls late(*clock_);
    Calls early(*clock_);
    Timer lateTimer([&](ITimer&) { late.record(); }, 5, false, *scheduler_);
    Timer earlyTimer([&](ITimer&) { early.record(); }, 1, false, *scheduler_);
    lateTimer.start();
    ASSERT_TRUE(clock_->waitSleepingUntil(t0_ + 5s));
    earlyTimer.start();
    EXPECT_TRUE(clock_->waitSleepingUntil(t0_ + 1s));

    EXPECT_EQ(step(1s), t0_ + 5s);
    ASSERT_TRUE(early.waitCount(1));
    drainPool();
    EXPECT_EQ(late.count(), 0u);
    step(4s);
    ASSERT_TRUE(late.waitCount(1));
}

// Timers started from several threads at once: each fires exactly once, and
// only when its own due time has come.
TEST_F(TimerTest, ManyTimersFromManyThreadsFireOnceWhenDue) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 25;
    constexpr int kMaxInterval = 4;
    std::mutex mutex;
    std::map<int, std::vector<TimePoint>> firedAt;  // by timer id
    Calls all(*clock_);
    std::vector<std::unique_ptr<Timer>> timers(kThreads * kPerThread);
    std::vector<std::thread> starters;
    for (int t = 0; t < kThreads; ++t) {
        starters.emplace_back([&, t] {
            for (int j = 0; j < kPerThread; ++j) {
                const int id = t * kPerThread + j;
                timers[id] = std::make_unique<Timer>(
                    [&, id](ITimer&) {
                        {
                            std::lock_guard<std::mutex> lock(mutex);
                            firedAt[id].push_back(clock_->now());
                        }
                        all.record();
                    },
                    id % (kMaxInterval + 1), false, *scheduler_);
                timers[id]->start();
            }
        });
    }
    for (auto& starter : starters) starter.join();

    std::size_t expected = 0;
    for (int second = 0; second <= kMaxInterval; ++second) {
        if (second > 0) step(1s);
        expected += kThreads * kPerThread / (kMaxInterval + 1);
        ASSERT_TRUE(all.waitCount(expected)) << "second " << second;
        drainPool();
        EXPECT_EQ(all.count(), expected) << "second " << second;
    }
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(firedAt.size(), timers.size());
    for (const auto& [id, times] : firedAt) {
        ASSERT_EQ(times.size(), 1u) << id;
        EXPECT_EQ(times[0], t0_ + std::chrono::seconds(id % (kMaxInterval + 1))) << id;
    }
}

// A repeating callback that throws is logged to the daily log and the timer
// keeps repeating.
TEST_F(TimerTest, ThrowingCallbackKeepsRepeating) {
    Calls calls(*clock_);
    Timer timer(
        [&](ITimer&) {
            calls.record();
            throw std::runtime_error("tick exploded");
        },
        1, true, *scheduler_);
    timer.start();
    for (std::size_t i = 1; i <= 3; ++i) {
        ASSERT_TRUE(clock_->waitSleepingUntil(t0_ + std::chrono::seconds(i)));
        step(1s);
        ASSERT_TRUE(calls.waitCount(i));
    }
    drainPool();

    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(LauncherLogger::defaultFolder()))
        log += TestSupport::readFile(entry.path());
    EXPECT_THAT(log, testing::HasSubstr("[ERROR] [Timer] callback failed: tick exploded\n"));
}

TEST_F(TimerTest, ZeroIntervalRepeatsUntilCallbackStopsIt) {
    Calls calls(*clock_);
    Timer timer(
        [&](ITimer& self) {
            calls.record();
            if (calls.count() == 5) self.stop();
        },
        0, true, *scheduler_);
    timer.start();
    ASSERT_TRUE(calls.waitCount(5));
    drainPool();
    step(1s);
    drainPool();
    EXPECT_EQ(calls.count(), 5u);
}

// Callbacks of different timers may overlap on the two workers; a repeating
// timer never overlaps itself.
TEST_F(TimerTest, RepeatingCallbackNeverOverlapsItself) {
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    Calls calls(*clock_);
    Timer timer(
        [&](ITimer&) {
            const int now = ++inside;
            maxInside = std::max(maxInside.load(), now);
            calls.record();
            std::this_thread::yield();
            --inside;
        },
        0, true, *scheduler_);
    timer.start();
    ASSERT_TRUE(calls.waitCount(200));
    timer.stop();
    drainPool();
    EXPECT_EQ(maxInside.load(), 1);
}

TEST(TimerProcessScheduler, RunsOnTheSharedScheduler) {
    std::mutex mutex;
    std::condition_variable cv;
    int calls = 0;
    auto timer = std::make_shared<Timer>(
        [&](ITimer&) {
            std::lock_guard<std::mutex> lock(mutex);
            ++calls;
            cv.notify_all();
        },
        0, false);
    timer->start();
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(cv.wait_for(lock, kWaitLimit, [&] { return calls == 1; }));
    EXPECT_NE(TimerScheduler::getInstance(), nullptr);
    EXPECT_EQ(TimerScheduler::getInstance(), TimerScheduler::getInstance());
}

TEST(TimerImpl, StartWithoutSharedOwnerThrows) {
    TimerImpl unowned(nullptr, 1, false);
    EXPECT_THROW(unowned.start(), std::bad_weak_ptr);
}

TEST(TimerImpl, HugeIntervalNeverOverflows) {
    auto timer = std::make_shared<TimerImpl>(nullptr, INT64_MAX, false);
    timer->start();
    EXPECT_EQ(timer->dueTime(), TimePoint::max());
    timer->stop();
}

// Destroying a scheduler skips callbacks that were handed over but have not
// begun, and waits for the ones already running.
TEST_F(TimerTest, DestructionSkipsCallbacksNotYetBegun) {
    TimerScheduler* scheduler = scheduler_.get();
    std::atomic<int> finished{0};
    Calls busy(*clock_);
    Calls waiting(*clock_);
    auto blocker = [&](ITimer&) {
        busy.record();
        while (!scheduler->isStopping()) std::this_thread::yield();
        ++finished;
    };
    Timer a(blocker, 1, false, *scheduler);
    Timer b(blocker, 1, false, *scheduler);
    Timer c([&](ITimer&) { waiting.record(); }, 2, false, *scheduler);
    a.start();
    b.start();
    c.start();
    step(1s);
    ASSERT_TRUE(busy.waitCount(2));  // both workers are taken
    step(1s);                        // c is handed to the pool and waits

    scheduler_.reset();
    EXPECT_EQ(finished.load(), 2);
    EXPECT_EQ(waiting.count(), 0u);
}

// At exit the process scheduler stops cleanly, with busy and throwing
// repeating timers still going: no hang, no crash, the exit status survives.
TEST(TimerProcessSchedulerDeathTest, ExitStopsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static std::atomic<int> ticks{0};
            static Timer busy([](ITimer&) { ++ticks; }, 0, true);
            static Timer thrower([](ITimer&) { throw std::runtime_error("at exit"); }, 0, true);
            busy.start();
            thrower.start();
            while (ticks.load() < 100) std::this_thread::yield();
            std::exit(3);
        },
        testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace ZELK::Core
