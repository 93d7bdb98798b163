/*
 * Hands an address to openBrowser only when Core::isWebAddress accepts it. Refusals and failures
 * are logged under the screen's name and reported as false, never thrown.
 */
#include "ui/sdk/safe_opener.h"

#include "core/logger.h"
#include "core/url.h"
#include "core/web_address.h"
#include "ui/ui_library.h"

#include <exception>

namespace ZELK::UI {

bool SafeOpener::open(const std::string& address, std::string_view screen) {
    if (!Core::isWebAddress(address)) {
        const std::size_t colon = address.find(':');
        // Only the scheme reaches the log. It is "?" when there is no colon or the colon lies past
        // the 20th character, so "file:/x" logs "file".
        const std::string scheme = colon == std::string::npos || colon > 20 ? "?" : address.substr(0, colon);
        Core::Logger::Log(std::string(screen) + ": not a web address, not opened (scheme " + scheme + ", length " +
                          std::to_string(address.size()) + ")");
        return false;
    }
    try {
        openBrowser(Core::URL(address));
    } catch (const std::exception& error) {
        Core::Logger::Log(std::string(screen) + ": opening a web address failed: " + error.what());
        return false;
    }
    return true;
}

}  // namespace ZELK::UI
