#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace ZELK::Service {

// Short-lived threads for work that must not hold up its caller (status and
// error reports), kept so that none outlives its owner: the owner waits for
// them, bounded, before the objects they use go away.
//
// Thread-safety: run and waitIdle may be called from any thread except a job
// of this object. The destructor joins every job.
class BackgroundJobs {
public:
    BackgroundJobs() = default;
    ~BackgroundJobs();
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;

    // Starts `job` on a thread of its own. After close() the job is dropped
    // (false). An exception of the job is swallowed. Throws std::system_error
    // when no thread can be started.
    bool run(std::function<void()> job);

    // Waits until no job runs or `limit` passed; true when none runs.
    bool waitIdle(std::chrono::milliseconds limit);

    // Refuses new jobs from now on.
    void close();

    std::size_t running() const;

private:
    struct Job {
        std::thread thread;
        bool done = false;
    };
    void reapFinishedLocked(std::list<std::thread>& finished);

    mutable std::mutex mutex_;  // guards jobs_ and closed_
    std::condition_variable idle_;
    std::list<Job> jobs_;
    bool closed_ = false;
};

}  // namespace ZELK::Service
