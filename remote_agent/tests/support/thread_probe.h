#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace ZELK::RemoteAgentTest {

// The threads process `pid` has now (/proc/<pid>/task); 0 once it is gone.
std::size_t threadCount(pid_t pid);
// The threads of this process.
std::size_t threadCount();

// Holds every thread that passes it until it is opened, so a test can act
// while a callback is known to be running. Thread-safe.
class Gate {
public:
    // Blocks until open().
    void pass();
    // True once a thread has reached pass(); false after `limit`.
    bool waitForArrival(std::chrono::milliseconds limit = std::chrono::seconds(20));
    void open();

private:
    std::mutex mutex_;  // guards arrived_ and open_
    std::condition_variable changed_;
    bool arrived_ = false;
    bool open_ = false;
};

}  // namespace ZELK::RemoteAgentTest
