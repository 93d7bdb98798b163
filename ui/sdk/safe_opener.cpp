#include "ui/sdk/safe_opener.h"

#include "core/logger.h"
#include "core/url.h"
#include "core/web_address.h"
#include "ui/ui_library.h"

namespace ZELK::UI {

bool SafeOpener::open(const std::string& address, std::string_view screen) {
    if (!Core::isWebAddress(address)) {
        const std::size_t colon = address.find(':');
        const std::string scheme = colon == std::string::npos || colon > 20 ? "?" : address.substr(0, colon);
        Core::Logger::Log(std::string(screen) + ": not a web address, not opened (scheme " + scheme + ", length " +
                          std::to_string(address.size()) + ")");
        return false;
    }
    openBrowser(Core::URL(address));
    return true;
}

}  // namespace ZELK::UI
