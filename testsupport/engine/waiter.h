#pragma once

// A small lock-and-condition pair for engine tests: callbacks on engine
// threads change recorded state through change(), a test thread waits for a
// predicate over it with a bound.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ZELK::TestSupport {

// How long a page's load, or the scripts its screen sends after it, may take
// on a loaded two-core machine: a program's first page also starts the
// engine's first renderer (over 12 s seen under load).
inline constexpr std::chrono::seconds kPageLoadBound{30};

class Waiter {
public:
    template <typename Change>
    void change(Change&& apply) {
        std::lock_guard<std::mutex> lock(mutex_);
        apply();
        changed_.notify_all();
    }
    // True when `predicate` held within `limit`.
    template <typename Predicate>
    bool waitFor(Predicate&& predicate, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, predicate);
    }
    // Reads recorded state under the lock.
    template <typename Read>
    auto read(Read&& reader) {
        std::lock_guard<std::mutex> lock(mutex_);
        return reader();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace ZELK::TestSupport
