/*
 * Runs each callable on a thread of its own, keeping a Job (thread plus done flag) in a list
 * guarded by mutex_. A job sets done under the lock and wakes idle_. run and waitIdle then move
 * finished threads out of the list and join them once the lock is released. closed_, set by close
 * or the destructor, makes run refuse new work.
 */
#include "service/background_jobs.h"

#include <exception>

namespace ZELK::Service {

BackgroundJobs::~BackgroundJobs() {
    std::list<Job> jobs;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        // std::list::swap keeps every element where it is, so a running job's reference to its
        // entry stays valid. Joining outside the lock lets such a job still take mutex_ to set
        // done.
        jobs.swap(jobs_);
    }
    for (Job& job : jobs) {
        if (job.thread.joinable()) job.thread.join();
    }
}

void BackgroundJobs::reapFinishedLocked(std::list<std::thread>& finished) {
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        if (it->done) {
            finished.push_back(std::move(it->thread));
            it = jobs_.erase(it);
        } else {
            ++it;
        }
    }
}

bool BackgroundJobs::run(std::function<void()> job) {
    std::list<std::thread> finished;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return false;
        reapFinishedLocked(finished);
        // The thread holds a reference to this element, which std::list never relocates; only
        // reapFinishedLocked erases it, and only after done is set.
        Job& entry = jobs_.emplace_back();
        try {
            entry.thread = std::thread([this, &entry, job = std::move(job)] {
                try {
                    job();
                } catch (...) {
                    // a report that fails has already logged why
                }
                std::lock_guard<std::mutex> inner(mutex_);
                entry.done = true;
                idle_.notify_all();
            });
        } catch (...) {
            jobs_.pop_back();
            throw;
        }
    }
    for (std::thread& thread : finished) thread.join();
    return true;
}

bool BackgroundJobs::waitIdle(std::chrono::milliseconds limit) {
    std::list<std::thread> finished;
    bool idle;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        idle = idle_.wait_for(lock, limit, [this] {
            for (const Job& job : jobs_) {
                if (!job.done) return false;
            }
            return true;
        });
        reapFinishedLocked(finished);
    }
    for (std::thread& thread : finished) thread.join();
    return idle;
}

void BackgroundJobs::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
}

std::size_t BackgroundJobs::running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t count = 0;
    for (const Job& job : jobs_) count += job.done ? 0 : 1;
    return count;
}

}  // namespace ZELK::Service
