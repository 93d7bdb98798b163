#pragma once

// Addresses that pages and models ask the SDK screens to open in the system
// browser. Remote pages name them, so only web addresses (http or https with
// a host, no blanks or control characters) go to openBrowser; anything else
// (file:, the launcher's own scheme, network shares) is dropped and logged by
// scheme and length only. Stateless; any thread.

#include <string>
#include <string_view>

namespace ZELK::UI {

class SafeOpener {
public:
    // True when the address was handed to openBrowser. Never throws.
    static bool open(const std::string& address, std::string_view screen);
};

}  // namespace ZELK::UI
