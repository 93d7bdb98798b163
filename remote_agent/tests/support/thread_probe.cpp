/*
 * Counts a process's threads by listing /proc/<pid>/task. Gate lets a test hold a callback thread
 * at a known point: the thread calls pass, the test waits in waitForArrival, acts, then calls open
 * to release it.
 */
#include "remote_agent/tests/support/thread_probe.h"

#include <unistd.h>

#include <filesystem>
#include <string>

namespace ZELK::RemoteAgentTest {

std::size_t threadCount(pid_t pid) {
    std::error_code ec;
    std::size_t count = 0;
    // The error_code form of the iterator turns a missing task folder, for example after the
    // process has exited, into a count of 0 instead of an exception.
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
         it.increment(ec)) {
        ++count;
    }
    return count;
}

std::size_t threadCount() { return threadCount(::getpid()); }

// arrived_ is set and announced before blocking, so waitForArrival wakes while this thread stays
// held. Once open_ is set it is never cleared, so later passes return at once.
void Gate::pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
}

// The predicate form also returns true when a thread arrived before this call.
bool Gate::waitForArrival(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return arrived_; });
}

void Gate::open() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
    }
    // The notify follows the unlock, so woken waiters can take the mutex at once.
    changed_.notify_all();
}

}  // namespace ZELK::RemoteAgentTest
