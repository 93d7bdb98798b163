/*
 * Backs the queue with a non-blocking eventfd. Each post adds one to its counter, which makes fd()
 * readable. runPending resets the counter, then runs a swapped-out copy of the deque without the
 * lock, so a task that posts another task has it run on the next round.
 */
#include "uiframework/engine_task_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

namespace ZELK::UI {

EngineTaskQueue::EngineTaskQueue() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

EngineTaskQueue::~EngineTaskQueue() { ::close(fd_); }

bool EngineTaskQueue::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return false;
        tasks_.push_back(std::move(task));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
    return true;
}

void EngineTaskQueue::runPending() {
    std::uint64_t count = 0;
    // The counter is read before the swap, so a post landing in between is run now and merely
    // leaves a spurious wake; with EFD_NONBLOCK an empty counter makes the read return at once
    // instead of blocking.
    [[maybe_unused]] ssize_t n = ::read(fd_, &count, sizeof count);
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
}

void EngineTaskQueue::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    tasks_.clear();
}

}  // namespace ZELK::UI
