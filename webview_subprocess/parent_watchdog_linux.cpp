#include "webview_subprocess/parent_watchdog.h"

#include <signal.h>

#include <cerrno>

namespace ZELK::WebviewSubprocess {

ParentWatchdog::ParentWatchdog(Probe probe, Sleep sleep, End end)
    : probe_(std::move(probe)), sleep_(std::move(sleep)), end_(std::move(end)) {}

bool ParentWatchdog::step() {
    bool ended = false;
    if (!probe_()) ++misses_;
    if (misses_ >= kMissesToEnd) {
        ended = true;
        // Only reached again when ending failed: three further misses are
        // needed before the next attempt.
        if (!end_()) misses_ = 0;
    }
    sleep_(kInterval);
    return ended;
}

void ParentWatchdog::run() {
    for (;;) step();
}

ParentWatchdog::Probe ParentWatchdog::probeFor(pid_t parent) {
    return [parent] {
        if (parent <= 1) return true;  // no parent to watch
        return !(::kill(parent, 0) != 0 && errno == ESRCH);
    };
}

}  // namespace ZELK::WebviewSubprocess
