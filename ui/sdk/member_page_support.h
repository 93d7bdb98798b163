#pragma once

// What the member screens (Lounge sign-in finish, social, community) share:
// a start from an empty cookie store, and the model's picture handed to a
// page as base64 text through window.native.getPictureCallback.
//
// The picture is the user's own: it goes to a page only while the top
// document is the one it is meant for (the origin of the model's request,
// or the screen's own local page), so a page that navigated elsewhere never
// receives it. Stateless; any thread.

#include "core/image_encoder.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ZELK::UI {

class ZELKWebViewUI;

// Deletes every cookie of the browser engine when `modelAlive`
// (deleteCookies("") matches all of them: the store is the engine's, shared
// by every screen, and the services expect a sign-in from a clean store; an
// isolated store per screen would change what they see), then gives the
// screen the framework's close button when `closeButton`. Nothing without a
// web view.
void startFromEmptyCookieStore(ZELKWebViewUI& view, bool modelAlive, bool closeButton);

class PagePicture {
public:
    // "javascript:window.native.getPictureCallback('" + base64 + "')", the
    // text escaped for its single-quoted literal.
    static std::string script(std::string_view base64);

    // "scheme://host[:port]" of an address: scheme and host in lower case,
    // the port left out when it is the scheme's default (80, 443); empty
    // when the address has no scheme or no host.
    static std::string originOf(std::string_view url);

    // True when `topUrl` has `origin` (both non-empty).
    static bool topHasOrigin(const std::string& topUrl, const std::string& origin);

    // The script for `picture`, or nothing when the picture is empty, when
    // `topAllowed` is false (logged with the screen) or when its encoding
    // fails (logged with the encoder's text). Never throws.
    static std::optional<std::string> scriptFor(const std::shared_ptr<Core::ZELKImage>& picture, bool topAllowed,
                                                std::string_view screen);
};

}  // namespace ZELK::UI
