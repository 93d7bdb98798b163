/*
 * Runs one thread at a time for a restartable worker. restart and stop both take threadMutex_ and
 * go through stopLocked, which raises stop_, wakes any sleepFor wait and then ends the old thread
 * before anything else happens.
 */
#include "ui/sdk/restartable_worker.h"

namespace ZELK::UI {

RestartableWorker::~RestartableWorker() { stop(); }

void RestartableWorker::stop() {
    std::lock_guard<std::mutex> threadLock(threadMutex_);
    stopLocked();
}

void RestartableWorker::stopLocked() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    // The notify comes after stop_ is set, so a run that is waiting in sleepFor sees the stop and
    // returns false.
    wake_.notify_all();
    // Returns here when there is no thread to end: none was started, or the last one was already
    // joined or detached.
    if (!thread_.joinable()) return;
    // A run that stops its own worker cannot join itself; it ends by itself.
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

void RestartableWorker::restart(std::function<void()> run) {
    std::lock_guard<std::mutex> threadLock(threadMutex_);
    stopLocked();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Cleared only after stopLocked has ended the old thread, so the new run starts with no
        // stop request pending.
        stop_ = false;
    }
    thread_ = std::thread(std::move(run));
}

bool RestartableWorker::sleepFor(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for with a predicate returns true when stop_ became true, so the result is inverted:
    // true means the whole duration passed with no stop.
    return !wake_.wait_for(lock, duration, [this] { return stop_; });
}

bool RestartableWorker::stopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
}

}  // namespace ZELK::UI
