/*
 * Checks an application id in three passes: a length of 1 to 64, the rejected shapes ".", ".." and
 * a leading dash, then every character against [A-Za-z0-9._-].
 */
#include "core/app_id.h"

#include <algorithm>

namespace ZELK::Core {

namespace {

constexpr std::size_t kMaxAppIdLength = 64;

bool isAppIdCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

}  // namespace

bool isSafeAppId(std::string_view appId) {
    if (appId.empty() || appId.size() > kMaxAppIdLength) return false;
    if (appId == "." || appId == ".." || appId.front() == '-') return false;
    return std::all_of(appId.begin(), appId.end(), isAppIdCharacter);
}

}  // namespace ZELK::Core
