#pragma once

// Stands in for the engine's UI-thread task runner (CefPostTask(TID_UI)): a
// queue the engine thread drains whenever its eventfd becomes readable, so
// tasks and link traffic share one poll loop. Not emulated: delayed tasks and
// the engine's other threads.

#include <deque>
#include <functional>
#include <mutex>

namespace ZELK::UI {

// Thread-safe: post from any thread; runPending on the engine thread only.
class EngineTaskQueue {
public:
    EngineTaskQueue();
    ~EngineTaskQueue();
    EngineTaskQueue(const EngineTaskQueue&) = delete;
    EngineTaskQueue& operator=(const EngineTaskQueue&) = delete;

    // False once the queue is closed; the task is then dropped.
    bool post(std::function<void()> task);
    // The descriptor that polls readable while tasks wait.
    int fd() const { return fd_; }
    // Runs the tasks queued so far, in order, outside the lock.
    void runPending();
    // Refuses further tasks and drops the queued ones.
    void close();

private:
    int fd_;
    std::mutex mutex_;  // guards tasks_ and closed_
    std::deque<std::function<void()>> tasks_;
    bool closed_ = false;
};

}  // namespace ZELK::UI
