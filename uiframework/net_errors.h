#pragma once

#include <string_view>

namespace ZELK::UI {

// The numbers the screens know for Chromium's load-error names.
namespace NetError {
inline constexpr int kFailed = -2;
inline constexpr int kAborted = -3;
inline constexpr int kCacheMiss = -400;
inline constexpr int kRendererGone = -600;  // ours: the render process ended
}  // namespace NetError

// Chromium's error name ("net::ERR_NAME_NOT_RESOLVED", with or without the
// "net::" prefix) as its number; an unknown name gives -2 (FAILED).
int netErrorFromName(std::string_view name);

}  // namespace ZELK::UI
