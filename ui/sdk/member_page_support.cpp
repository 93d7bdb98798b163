/*
 * Helpers shared by member pages. startFromEmptyCookieStore prepares a screen's web view.
 * PagePicture builds the script that hands an encoded picture to the page. Before building it,
 * scriptFor needs the caller to confirm the top page is allowed, which topHasOrigin decides by
 * comparing origins normalised with originOf.
 */
#include "ui/sdk/member_page_support.h"

#include "core/logger.h"
#include "ui/sdk/js_call.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/web_view_ui.h"

#include <algorithm>
#include <cctype>
#include <exception>

namespace ZELK::UI {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps tolower defined for bytes above 127; only ASCII letters
    // change.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

void startFromEmptyCookieStore(ZELKWebViewUI& view, bool modelAlive, bool closeButton) {
    std::shared_ptr<IZELKWebView> webView = view.getWebView().lock();
    // A web view that is gone is left untouched.
    if (!webView) return;
    if (modelAlive) webView->deleteCookies("");
    if (closeButton) webView->setCloseButtonEnabled(true);
}

std::string PagePicture::script(std::string_view base64) {
    return JsCall("javascript:window.native.getPictureCallback").single(base64).str(")");
}

std::string PagePicture::originOf(std::string_view url) {
    const std::size_t schemeEnd = url.find("://");
    // Without "://", or with an empty scheme, there is no origin.
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) return {};
    const std::string scheme = lower(url.substr(0, schemeEnd));
    if (!std::all_of(scheme.begin(), scheme.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }))
        return {};
    std::string_view authority = url.substr(schemeEnd + 3);
    // The authority ends at the first slash, question mark, hash or backslash.
    authority = authority.substr(0, authority.find_first_of("/?#\\"));
    // Everything up to the last '@' is dropped. For example, "a@b@host" keeps "host".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    std::string_view host = authority;
    std::string_view port;
    // A bracketed host keeps its brackets, and anything after ']' must be ':' and a port.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return {};
        host = authority.substr(0, close + 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return {};
            port = rest.substr(1);
        }
    } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return {};
    if (!std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return {};
    std::string origin = scheme + "://" + lower(host);
    const bool defaultPort = port.empty() || (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
    if (!defaultPort) origin.append(1, ':').append(port);
    return origin;
}

bool PagePicture::topHasOrigin(const std::string& topUrl, const std::string& origin) {
    // An empty origin never matches, even when the top address also fails to parse.
    return !origin.empty() && originOf(topUrl) == origin;
}

std::optional<std::string> PagePicture::scriptFor(const std::shared_ptr<Core::ZELKImage>& picture, bool topAllowed,
                                                  std::string_view screen) {
    // A null picture gives no script and writes no log entry.
    if (!picture) return std::nullopt;
    if (!topAllowed) {
        Core::Logger::Log(std::string(screen) + ": the page is not the request's; the picture is not sent");
        return std::nullopt;
    }
    try {
        return script(Core::encodeImageToBase64(picture));
    } catch (const std::exception& error) {
        // An encoding failure is logged and gives no script instead of propagating.
        logBoundaryFailure(std::string(screen) + " picture encoding", error.what());
    }
    return std::nullopt;
}

}  // namespace ZELK::UI
