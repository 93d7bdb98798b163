#include "core/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/logger.h"

namespace ZELK::Core {
namespace {

using namespace std::chrono_literals;

// A one-way gate and counter that tests wait on instead of sleeping. The wait
// limit only keeps a broken pool from hanging the test run.
class Signal {
public:
    // Both notify under the lock: a waiter may destroy the signal as soon as
    // it sees the change, while the notifying job would still touch it.
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    void waitOpen() {
        std::unique_lock<std::mutex> lock(mutex_);
        ASSERT_TRUE(cv_.wait_for(lock, 30s, [&] { return open_; }));
    }
    void add() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
        cv_.notify_all();
    }
    bool waitCount(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, 30s, [&] { return count_ >= n; });
    }
    int count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
    int count_ = 0;
};

class CoreLogOn {
public:
    CoreLogOn() : was_(Logger::LogSetting::getUseZelkCoreLog()) { Logger::LogSetting::setUseZelkCoreLog(true); }
    ~CoreLogOn() { Logger::LogSetting::setUseZelkCoreLog(was_); }

private:
    bool was_;
};

TEST(ThreadPool, OneWorkerRunsJobsInQueueOrderOneAfterAnother) {
    std::vector<std::string> events;  // only the single worker writes it
    {
        ThreadPool pool(1);
        for (int i = 0; i < 3; ++i) {
            (void)pool.enqueue([&events, i] {
                events.push_back("start" + std::to_string(i));
                events.push_back("end" + std::to_string(i));
            });
        }
    }
    EXPECT_THAT(events, testing::ElementsAre("start0", "end0", "start1", "end1", "start2", "end2"));
}

// With every worker taken, the jobs that start next are the ones queued
// first, however many workers there are.
TEST(ThreadPool, JobsStartInQueueOrderAcrossWorkers) {
    for (std::size_t workers : {2u, 3u, 5u}) {
        SCOPED_TRACE(workers);
        std::mutex mutex;
        std::vector<int> started;
        Signal blockersRunning;
        Signal releaseBlockers;
        Signal releaseRest;
        Signal recorded;  // outlives the pool, whose last jobs still record
        {
            ThreadPool pool(workers);
            for (std::size_t i = 0; i < workers; ++i) {
                (void)pool.enqueue([&] {
                    blockersRunning.add();
                    releaseBlockers.waitOpen();
                });
            }
            ASSERT_TRUE(blockersRunning.waitCount(static_cast<int>(workers)));
            for (int i = 0; i < 30; ++i) {
                (void)pool.enqueue([&, i] {
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        started.push_back(i);
                    }
                    recorded.add();
                    releaseRest.waitOpen();
                });
            }
            releaseBlockers.open();
            ASSERT_TRUE(recorded.waitCount(static_cast<int>(workers)));
            {
                std::lock_guard<std::mutex> lock(mutex);
                std::vector<int> first = started;
                std::sort(first.begin(), first.end());
                std::vector<int> expected(workers);
                std::iota(expected.begin(), expected.end(), 0);
                EXPECT_EQ(first, expected);
            }
            releaseRest.open();
        }
        EXPECT_EQ(started.size(), 30u);
    }
}

TEST(ThreadPool, FuturesCarryResultsAndExceptions) {
    ThreadPool pool(2);
    auto sum = pool.enqueue([](int a, int b) { return a + b; }, 2, 40);
    auto text = pool.enqueue([](std::unique_ptr<std::string> s) { return *s + "!"; },
                             std::make_unique<std::string>("moved"));
    auto thrower = pool.enqueue([]() -> int { throw std::runtime_error("job failed"); });
    auto after = pool.enqueue([] { return 7; });

    EXPECT_EQ(sum.get(), 42);
    EXPECT_EQ(text.get(), "moved!");
    try {
        thrower.get();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "job failed");
    }
    EXPECT_EQ(after.get(), 7);  // the worker survived the throwing job
}

TEST(ThreadPool, ManyProducersAllJobsRunOnce) {
    constexpr int kProducers = 8;
    constexpr int kJobsEach = 250;
    std::atomic<long long> total{0};
    std::vector<std::future<int>> futures[kProducers];
    {
        ThreadPool pool(4);
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p) {
            producers.emplace_back([&, p] {
                for (int j = 0; j < kJobsEach; ++j) {
                    const int value = p * kJobsEach + j;
                    futures[p].push_back(pool.enqueue([&total, value] {
                        total += value;
                        return value;
                    }));
                }
            });
        }
        for (auto& t : producers) t.join();
        for (int p = 0; p < kProducers; ++p)
            for (int j = 0; j < kJobsEach; ++j) EXPECT_EQ(futures[p][j].get(), p * kJobsEach + j);
    }
    const long long n = kProducers * kJobsEach;
    EXPECT_EQ(total.load(), n * (n - 1) / 2);
}

// Destruction drains the queue; a job that enqueues onto the stopping pool
// gets the stop error, which then sits in its own future. The log line counts
// the jobs that were waiting at the moment of the stop.
TEST(ThreadPool, DestructionRunsQueuedJobsAndRefusesNewOnes) {
    CoreLogOn logOn;
    Signal started;
    Signal go;
    std::atomic<int> ran{0};
    std::atomic<int> acceptedWhileRunning{0};
    std::string refusal;
    auto* pool = new ThreadPool(1);
    auto first = pool->enqueue([&] {
        started.open();
        go.waitOpen();
        for (;;) {
            try {
                (void)pool->enqueue([&] { ++ran; });
                ++acceptedWhileRunning;
            } catch (const std::runtime_error& e) {
                refusal = e.what();
                throw;
            }
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 3; ++i) (void)pool->enqueue([&] { ++ran; });

    started.waitOpen();  // out of the queue, so the count below is exact
    testing::internal::CaptureStderr();
    go.open();
    delete pool;
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(refusal, "ThreadPool called Stop All");
    EXPECT_THROW(first.get(), std::runtime_error);
    const int waiting = 3 + acceptedWhileRunning.load();
    EXPECT_EQ(ran.load(), waiting);
    EXPECT_THAT(log, testing::HasSubstr("ThreadPool remain jobs" + std::to_string(waiting) + "\n"));
}

TEST(ThreadPool, IdleDestructionLogsZero) {
    CoreLogOn logOn;
    testing::internal::CaptureStderr();
    { ThreadPool pool(2); }
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("ThreadPool remain jobs0\n"));
}

TEST(ThreadPool, ZeroWorkersAcceptsButNeverRuns) {
    bool ran = false;
    std::future<void> future;
    {
        ThreadPool pool(0);
        future = pool.enqueue([&] { ran = true; });
    }
    EXPECT_FALSE(ran);
    try {
        future.get();
        FAIL() << "no exception";
    } catch (const std::future_error& e) {
        EXPECT_EQ(e.code(), std::future_errc::broken_promise);
    }
}

// A job that drops the last owner of its own pool destroys the pool on a
// worker: that worker must not join itself, and every queued job still runs.
TEST(ThreadPool, DestroyedFromItsOwnWorker) {
    struct Owner {
        std::unique_ptr<ThreadPool> pool;
        std::shared_ptr<Signal> destroyed;
        std::shared_ptr<std::thread::id> destroyedOnOut = std::make_shared<std::thread::id>();
        ~Owner() {
            pool.reset();
            *destroyedOnOut = std::this_thread::get_id();
            destroyed->open();
        }
    };
    for (std::size_t workers : {1u, 2u, 4u}) {
        SCOPED_TRACE(workers);
        // Shared with the jobs: a detached worker may still be finishing a job
        // after this iteration ends.
        auto gate = std::make_shared<Signal>();
        auto done = std::make_shared<Signal>();
        auto owner = std::make_shared<Owner>();
        owner->pool = std::make_unique<ThreadPool>(workers);
        owner->destroyed = std::make_shared<Signal>();
        auto destroyed = owner->destroyed;
        auto destroyedOn = owner->destroyedOnOut;

        // Holds the only owner once the test lets go; the future is dropped
        // so the job's state releases it when the job finishes.
        (void)owner->pool->enqueue([gate, keep = owner] { gate->waitOpen(); });
        constexpr int kQueued = 20;
        for (int i = 0; i < kQueued; ++i) (void)owner->pool->enqueue([done] { done->add(); });
        owner.reset();
        gate->open();

        destroyed->waitOpen();
        EXPECT_NE(*destroyedOn, std::this_thread::get_id());
        EXPECT_TRUE(done->waitCount(kQueued));
        EXPECT_EQ(done->count(), kQueued);
    }
}

TEST(ThreadPool, GlobalPoolRunsJobs) {
    ASSERT_NE(globalThreadPool, nullptr);
    EXPECT_EQ(globalThreadPool->threadCount(), 5u);
    EXPECT_EQ(globalThreadPool->enqueue([] { return 5; }).get(), 5);
}

}  // namespace
}  // namespace ZELK::Core
