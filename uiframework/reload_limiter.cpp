#include "uiframework/reload_limiter.h"

namespace ZELK::UI {

bool ReloadLimiter::allow(const std::string& key, Clock::time_point now) {
    // Forget keys whose last reload left the window, so the map stays small.
    for (auto it = allowed_.begin(); it != allowed_.end();) {
        std::deque<Clock::time_point>& times = it->second;
        while (!times.empty() && now - times.front() >= window_) times.pop_front();
        it = times.empty() ? allowed_.erase(it) : std::next(it);
    }
    std::deque<Clock::time_point>& times = allowed_[key];
    if (static_cast<int>(times.size()) >= limit_) return false;
    times.push_back(now);
    return true;
}

}  // namespace ZELK::UI
