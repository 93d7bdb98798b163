#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace ZELK::Core {

// A fixed set of worker threads taking jobs from one first-in, first-out
// queue. A job's exception is stored in its future.
//
// Destruction stops the pool: enqueue then throws "ThreadPool called Stop All",
// every job already queued still runs, and the workers are joined. When the
// pool is destroyed from one of its own workers (a job drops the last owner),
// that worker is detached instead of joined; it finishes its current job and
// then helps drain the queue, which outlives the pool object.
//
// Thread-safety: enqueue may be called from any thread, including from jobs of
// this pool. Not copyable or movable.
class ThreadPool {
public:
    // Starts `threads` workers. Throws std::system_error when a thread cannot be
    // started; the workers already started are stopped and joined first.
    explicit ThreadPool(std::size_t threads);
    ~ThreadPool();

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues f(args...). Throws std::runtime_error("ThreadPool called Stop All")
    // once the pool is stopping; nothing is queued then.
    template <class F, class... Args>
    auto enqueue(F&& f, Args&&... args)
        -> std::future<std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>>;

    std::size_t threadCount() const { return threadCount_; }

private:
    struct State;

    void push(std::function<void()> job);
    static void workerLoop(std::shared_ptr<State> state);

    std::size_t threadCount_;
    std::vector<std::thread> workers_;
    // Shared with the workers so that a worker detached during destruction
    // never touches a destroyed pool.
    std::shared_ptr<State> state_;
};

template <class F, class... Args>
auto ThreadPool::enqueue(F&& f, Args&&... args)
    -> std::future<std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>> {
    using Result = std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>;
    auto task = std::make_shared<std::packaged_task<Result()>>(
        [fn = std::forward<F>(f), ... bound = std::forward<Args>(args)]() mutable -> Result {
            return std::invoke(std::move(fn), std::move(bound)...);
        });
    std::future<Result> future = task->get_future();
    push([task]() { (*task)(); });
    return future;
}

// The process-wide pool of 5 workers for file download jobs. Made during
// static initialisation, destroyed (draining its queue) at exit.
extern std::shared_ptr<ThreadPool> globalThreadPool;

}  // namespace ZELK::Core
