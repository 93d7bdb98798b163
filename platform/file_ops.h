#pragma once

// Helpers behind the file, folder, dialog and URL operations of
// ZELK::Platform::Misc (declared in platform/misc.h). Stateless and
// thread-safe.

#include <string>
#include <utility>
#include <vector>

namespace ZELK::Platform::FileOps {

// Splits a parameter text into arguments: blanks and tabs separate them,
// double quotes group text with blanks, and \" stands for a literal quote.
std::vector<std::string> splitParameters(const std::string& parameters);

// True for the URLs that may be handed to the desktop's opener: http,
// https and the system's own "zelklauncher:" scheme (letter case ignored).
bool isOpenableUrl(const std::string& url);

// The first interface address (in the order given) that is not "0.0.0.0"
// and whose interface has a default gateway in `routeTable` (the text of
// /proc/net/route); "127.0.0.1" when none qualifies.
std::string chooseLocalAddress(const std::vector<std::pair<std::string, std::string>>& interfaceAddresses,
                               const std::string& routeTable);

}  // namespace ZELK::Platform::FileOps
