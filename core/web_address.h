#pragma once

#include <string>

namespace ZELK::Core {

// An http or https address (scheme in any letter case) with a non-empty
// host, and no blank or control character anywhere that could split or hide
// its parts. What may leave the app for the system browser.
bool isWebAddress(const std::string& address);

}  // namespace ZELK::Core
