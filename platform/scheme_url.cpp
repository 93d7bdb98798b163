/*
 * Splits a start-link text by peeling parts off a working copy in a fixed order: fragment, query
 * pairs, scheme, path segments, port and what is left as host. Removing "#" before "?", and the
 * scheme before the path, keeps a separator inside one part from being read as the start of
 * another. toString joins the parts back with nothing encoded, and decode hands percent-decoding
 * to the core helper.
 */
#include "platform/scheme_url.h"

#include "core/percent_encoding.h"


namespace ZELK::Platform {

SchemeUrl::SchemeUrl(const std::string& text) {
    std::string rest = text;
    // Everything after the first "#" is the fragment, even a "?" or "&" inside it.
    if (auto hash = rest.find('#'); hash != std::string::npos) {
        fragment_ = rest.substr(hash + 1);
        rest.erase(hash);
    }
    if (auto question = rest.find('?'); question != std::string::npos) {
        std::string query = rest.substr(question + 1);
        rest.erase(question);
        std::size_t start = 0;
        // The "<=" lets a trailing "&" or an empty query yield one last empty piece, which the
        // empty-key test then drops; "a=1&" keeps only "a".
        while (start <= query.size()) {
            std::size_t end = query.find('&', start);
            if (end == std::string::npos) end = query.size();
            std::string piece = query.substr(start, end - start);
            std::size_t eq = piece.find('=');
            // A piece without "=" takes the whole piece as key with an empty value, so "flag" maps
            // to "".
            std::string key = piece.substr(0, eq);
            std::string value = eq == std::string::npos ? std::string() : piece.substr(eq + 1);
            if (!key.empty()) query_.emplace(std::move(key), std::move(value));  // first wins
            start = end + 1;
        }
    }
    // A scheme needs "://" right after the first ":" and something after it.
    if (auto colon = rest.find(':'); colon != std::string::npos &&
                                     rest.compare(colon + 1, 2, "//") == 0 && rest.size() > colon + 3) {
        // For "zelklauncher:?x=1" the rest "zelklauncher:" fails the "//" test, so the scheme
        // stays empty and the later ":" split makes host "zelklauncher" with an empty port, which
        // toString prints without the colon.
        scheme_ = rest.substr(0, colon);
        rest.erase(0, colon + 3);
    }
    // The path is cut before the port, so a ":" inside a segment is not read as a port; "h/a/"
    // gives segments "a" and "", and toString restores the trailing slash.
    if (auto slash = rest.find('/'); slash != std::string::npos) {
        std::string path = rest.substr(slash + 1);
        rest.erase(slash);
        hasPath_ = true;
        std::size_t start = 0;
        while (true) {
            std::size_t end = path.find('/', start);
            path_.push_back(path.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    if (auto colon = rest.find(':'); colon != std::string::npos) {
        port_ = rest.substr(colon + 1);
        rest.erase(colon);
    }
    host_ = std::move(rest);
}

std::string SchemeUrl::toString() const {
    std::string text;
    if (!scheme_.empty()) text += scheme_ + "://";
    text += host_;
    if (!port_.empty()) text += ":" + port_;
    if (hasPath_) {
        for (const auto& segment : path_) text += "/" + segment;
    }
    if (!query_.empty()) {
        text += "?";
        bool first = true;
        for (const auto& [key, value] : query_) {
            if (!first) text += "&";
            first = false;
            text += key + "=" + value;
        }
    }
    if (!fragment_.empty()) text += "#" + fragment_;
    return text;
}

std::string SchemeUrl::decode(const std::string& text) { return Core::percentDecode(text); }

}  // namespace ZELK::Platform
