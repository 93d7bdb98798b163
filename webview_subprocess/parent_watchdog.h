#pragma once

// Ends the engine child when the process that started it is gone, also when
// that process was killed and could not stop the engine. Stands in for the
// Toolhelp snapshot walk: the parent is probed with kill(parent, 0), where
// ESRCH is a miss and every other answer counts as present. Not emulated: a
// parent id that was given to a new process counts as present, as it does
// there.

#include <sys/types.h>

#include <chrono>
#include <functional>

namespace ZELK::WebviewSubprocess {

// Checks once a second; the third miss ends the process. Misses are never
// reset by a check that finds the parent. Thread: its own detached thread;
// the clock, probe and ending are injected so tests drive it step by step.
class ParentWatchdog {
public:
    using Probe = std::function<bool()>;                        // true: the parent is present
    using Sleep = std::function<void(std::chrono::milliseconds)>;
    using End = std::function<bool()>;                          // false: ending the process failed

    static constexpr unsigned kMissesToEnd = 3;
    static constexpr std::chrono::milliseconds kInterval{1000};

    ParentWatchdog(Probe probe, Sleep sleep, End end);

    // One check and its pause. True when this check ended (or tried to end)
    // the process.
    bool step();
    // Steps forever.
    [[noreturn]] void run();

    unsigned misses() const { return misses_; }

    // kill(parent, 0): only ESRCH is a miss.
    static Probe probeFor(pid_t parent);

private:
    Probe probe_;
    Sleep sleep_;
    End end_;
    unsigned misses_ = 0;
};

}  // namespace ZELK::WebviewSubprocess
