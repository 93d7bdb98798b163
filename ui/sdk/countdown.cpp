#include "ui/sdk/countdown.h"

#include <cstdio>

namespace ZELK::UI {

std::string formatCountdown(long long seconds) {
    char buffer[10];
    // The cut is the contract: the result is checked, so the compiler takes
    // the truncation as intended.
    if (std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", seconds / 3600, seconds % 3600 / 60,
                      seconds % 60) < 0)
        return {};
    return buffer;
}

std::string formatMinutesSeconds(long long seconds) {
    char buffer[10];
    if (std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", seconds / 60, seconds % 60) < 0) return {};
    return buffer;
}

}  // namespace ZELK::UI
