#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ZELK::DevServer {

// Lets scripted stalls and slow links end early when the server stops.
// Thread-safe (stop_mutex_).
class StopSignal {
public:
    void stop() {
        {
            std::lock_guard lock(stop_mutex_);
            stopped_ = true;
        }
        cv_.notify_all();
    }
    // Waits up to `seconds`; true when the server is stopping.
    bool waitFor(double seconds) {
        std::unique_lock lock(stop_mutex_);
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopped_; });
    }
    bool stopped() const {
        std::lock_guard lock(stop_mutex_);
        return stopped_;
    }

private:
    mutable std::mutex stop_mutex_;
    std::condition_variable cv_;
    bool stopped_ = false;  // guarded by stop_mutex_
};

}  // namespace ZELK::DevServer
