#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <string>

namespace ZELK::UI {

// Counts automatic reloads per key (a URL, or one key for the whole
// browser) within a sliding window: allow() answers true, and counts, while
// fewer than `limit` were allowed in the last `window`. The clock is the
// caller's, so tests step it. Not thread-safe: one browser client's engine
// thread uses it.
class ReloadLimiter {
public:
    using Clock = std::chrono::steady_clock;

    ReloadLimiter(int limit, Clock::duration window) : limit_(limit), window_(window) {}

    bool allow(const std::string& key, Clock::time_point now);

private:
    const int limit_;
    const Clock::duration window_;
    std::map<std::string, std::deque<Clock::time_point>> allowed_;  // per key, oldest first
};

}  // namespace ZELK::UI
