#pragma once

// Cookie deletion by domain text over the engine's cookie store.

#include <string>

namespace ZELK::UI {

// A cookie goes when its domain contains `text` (byte-wise, letter case
// kept). A substring, not a domain rule: "a.com" also takes "evila.com". An
// empty text takes every cookie.
bool cookieDomainMatches(const std::string& domain, const std::string& text);

// The Storage.setCookies parameters that remove, in place, the cookies of a
// Storage.getCookies reply whose domain matches `text`: each matching cookie
// set again already expired. `matched` receives their number. Other cookies
// are not touched. Throws std::invalid_argument for a reply that is not a
// cookie list.
std::string cookieExpiryParams(const std::string& getCookiesReply, const std::string& text, int& matched);

// Deletes cookies through the running engine. Made for one call.
class CefContextHandler {
public:
    // Removes every cookie whose domain contains `text`; true when the engine
    // took the deletion. Waits at most 5 s for the engine's replies. On the
    // engine thread it only starts the deletion and answers false at once
    // (waiting there would wait for itself). False without a running engine.
    bool deleteCookies(const std::string& text);
};

}  // namespace ZELK::UI
