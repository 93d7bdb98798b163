#pragma once

// The time-left text of the SDK's countdowns.

#include <string>

namespace ZELK::UI {

// "%02d:%02d:%02d" of hours, minutes and seconds, written with snprintf into
// a 10-byte buffer: at most 9 characters, so the text is cut at its end from
// 1000 hours on. Hours are not reduced to days. 3725 -> "01:02:05".
std::string formatCountdown(long long seconds);

// "%02d:%02d" of minutes and seconds, the same way: minutes are not reduced
// to hours, and the text is cut at 9 characters. 6000 -> "100:00".
std::string formatMinutesSeconds(long long seconds);

}  // namespace ZELK::UI
