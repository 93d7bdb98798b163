/*
 * Runs queued jobs on a fixed set of worker threads that share one State object holding the job
 * queue, its mutex, its condition variable and the stop flag. push adds a job under the mutex and
 * wakes one worker. Each worker takes jobs in FIFO order until stop is set and the queue is empty.
 * The destructor sets stop, wakes all workers and joins them, so jobs already queued still run
 * first.
 */
#include "core/thread_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>

#include "core/logger.h"
#include "core/thread_join.h"

namespace ZELK::Core {

// Held through a shared_ptr by the pool and by every worker, so it lasts as long as the last of
// them.
struct ThreadPool::State {
    std::mutex mutex;  // guards jobs and stop
    std::condition_variable condition;
    std::deque<std::function<void()>> jobs;
    bool stop = false;
};

ThreadPool::ThreadPool(std::size_t threads)
    : threadCount_(threads), state_(std::make_shared<State>()) {
    workers_.reserve(threads);
    try {
        // Starting a thread can throw std::system_error. The workers already started see stop with
        // an empty queue and return, which lets the join in the catch block finish.
        for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back(&ThreadPool::workerLoop, state_);
    } catch (...) {
        // Leave no half-built pool behind: stop and join what did start.
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->stop = true;
        }
        state_->condition.notify_all();
        for (std::thread& worker : workers_) worker.join();
        throw;
    }
}

ThreadPool::~ThreadPool() {
    std::size_t remaining = 0;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stop = true;
        // Read under the lock, so the count matches what the workers will still drain.
        remaining = state_->jobs.size();
    }
    state_->condition.notify_all();
    Logger::Log("ThreadPool remain jobs" + std::to_string(remaining));

    // A worker that destroys the pool keeps only the shared state.
    for (std::thread& worker : workers_) joinUnlessSelf(worker);
}

void ThreadPool::push(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Checked under the same lock that sets stop, so no job can be queued after the workers
        // have decided to exit.
        if (state_->stop) throw std::runtime_error("ThreadPool called Stop All");
        state_->jobs.push_back(std::move(job));
    }
    state_->condition.notify_one();
}

void ThreadPool::workerLoop(std::shared_ptr<State> state) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            // The predicate guards against spurious wake-ups and also against a notify that came
            // before this worker began waiting.
            state->condition.wait(lock, [&] { return state->stop || !state->jobs.empty(); });
            // Exits only once the queue is empty, so a stopping pool still runs every queued job.
            if (state->stop && state->jobs.empty()) return;
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        // Runs outside the lock, so other workers keep taking jobs and a job can push into this
        // pool.
        job();
    }
}

std::shared_ptr<ThreadPool> globalThreadPool = std::make_shared<ThreadPool>(5);

}  // namespace ZELK::Core
