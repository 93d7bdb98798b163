/*
 * Parses URL text into scheme, host, port, path segments, a query map and a fragment, and rebuilds
 * text from those parts. Each constructor runs parse once: query parameters are read from the raw
 * text first, then their values are percent-encoded into a working copy, so the later searches for
 * ':', '/', '?' and '#' see only structure. build joins the parts back through a Transform,
 * identity for toString and urlEncode for toEncodedString. Query parameters live in a std::map, so
 * rebuilt text lists them sorted by key, with one value per key.
 */
#include "core/url.h"

#include "core/string_util.h"

namespace ZELK::Core {

namespace {

// Plain function matching Transform, so toString and getQuery can pass its address to build.
std::string identity(const std::string& text) { return text; }

}  // namespace

URL::URL() { parse(std::string()); }
URL::URL(const std::string& text) { parse(text); }
URL::URL(const char* text) { parse(text ? std::string(text) : std::string()); }
// Goes through text, so the result is whatever this parser makes of the other object's rebuilt
// string.
URL::URL(const IURL& other) { parse(other.getURLString()); }
URL::URL(const URL& other)
    : IURL(other),
      scheme_(other.scheme_),
      host_(other.host_),
      port_(other.port_),
      fragment_(other.fragment_),
      pathSegments_(other.pathSegments_),
      queryParameters_(other.queryParameters_) {}
URL& URL::operator=(const URL& other) = default;
URL::~URL() = default;

void URL::parse(const std::string& text) {
    const size_t npos = std::string::npos;

    // 1. Query parameters from the raw text.
    size_t hash = text.find('#');
    // A '?' at or after the '#' belongs to the fragment, so "a#b?c" has no query.
    size_t hashOrEnd = hash == npos ? text.size() : hash;
    size_t question = text.find('?');
    if (question != npos && question >= hashOrEnd) question = npos;
    if (question != npos) {
        std::string query = text.substr(question + 1, hashOrEnd - question - 1);
        for (const std::string& piece : StringUtil::splitString(query, '&')) {
            std::vector<std::string> parts = StringUtil::splitString(piece, '=');
            // Pieces whose split yields no key are skipped and add nothing to the map.
            if (parts.empty() || parts[0].empty()) continue;
            size_t eq = piece.find('=');
            // The value is everything after the first '=', so "k=a=b" keeps "a=b", and a bare "k"
            // maps to an empty value.
            std::string value = eq == npos ? std::string() : piece.substr(eq + 1);
            queryParameters_.emplace(parts[0], value);  // first occurrence wins
        }
    }

    // 2. Working text: query values encoded so that their ':', '/', '?' and
    // '#' are never taken for separators.
    std::string work;
    if (question != npos) {
        // Everything up to and including the '?' is copied raw; keys are written back unencoded
        // and in map order, so the working text can differ from the input in order.
        work = text.substr(0, question + 1);  // keys stay as they are
        bool first = true;
        for (const auto& [k, v] : queryParameters_) {
            if (!first) work += '&';
            first = false;
            work += k + "=" + urlEncode(v);
        }
        if (hash != npos) work += text.substr(hash);
    } else {
        work = text;
    }

    // 3. Fragment.
    size_t wHash = work.find('#');
    size_t wEnd = wHash == npos ? work.size() : wHash;
    if (wHash != npos) fragment_ = work.substr(wHash + 1);

    // 4. Scheme.
    size_t authorityStart = 0;
    size_t colon = work.find(':');
    if (colon != npos && colon < wEnd) {
        // A scheme is taken only when "://" has at least one character after it; "host:8080/p"
        // keeps scheme_ empty and authorityStart 0, so its colon is later read as the port
        // separator.
        if (work.size() - colon > 3 && work.compare(colon, 3, "://") == 0) {
            scheme_ = work.substr(0, colon);
            authorityStart = colon + 3;
        }
    }

    // 5. Query start and first slash of the path.
    size_t wQuestion = work.find('?');
    if (wQuestion != npos && wQuestion >= wEnd) wQuestion = npos;
    size_t queryOrEnd = wQuestion != npos ? wQuestion : wEnd;
    // The search for the path slash starts after "://", so the slashes of the scheme separator are
    // never taken as the path start.
    size_t slash = authorityStart <= wEnd ? work.find('/', authorityStart) : npos;
    if (slash != npos && slash >= wEnd) slash = npos;

    // 6. Authority end and path start.
    size_t authorityEnd;
    bool hasPath = false;
    // A '?' before any slash ends the authority with no path, so "h?x=1" gives host "h" and no
    // segments.
    if (wQuestion != npos && (slash == npos || wQuestion < slash)) {
        authorityEnd = wQuestion;
    } else if (slash != npos) {
        authorityEnd = slash;
        hasPath = true;
    } else {
        authorityEnd = queryOrEnd;
    }
    if (authorityEnd < authorityStart) authorityEnd = authorityStart;

    // 7. Host and port.
    std::string authority = work.substr(authorityStart, authorityEnd - authorityStart);
    // The first ':' in the authority splits host from port: "h:80" gives host "h" and port "80".
    size_t portColon = authority.find(':');
    if (portColon == npos) {
        host_ = authority;
    } else {
        host_ = authority.substr(0, portColon);
        port_ = authority.substr(portColon + 1);
    }

    // 8. Path segments.
    if (hasPath) {
        // Segments run from after the first slash up to the '?' or '#', so "h/a/b?q" splits "a/b".
        std::string path = work.substr(slash + 1, queryOrEnd - slash - 1);
        pathSegments_ = StringUtil::splitString(path, '/');
    }
}

// Joins key=value pairs with '&' in key order, passing both sides through f; empty when there are
// no parameters.
std::string URL::buildQuery(const Transform& f) const {
    std::string out;
    bool first = true;
    for (const auto& [k, v] : queryParameters_) {
        if (!first) out += '&';
        first = false;
        out += f(k) + "=" + f(v);
    }
    return out;
}

std::string URL::build(const Transform& f) const {
    std::string out;
    std::string scheme = f(scheme_);
    // "://" is added back only for a non-empty scheme, so text parsed without one rebuilds without
    // it.
    if (!scheme.empty()) out += scheme + "://";
    out += f(host_);
    // Appended piece by piece: a "x" + text temporary here makes GCC 12's
    // optimiser report an overlap that cannot happen (-Wrestrict).
    if (!port_.empty()) out.append(1, ':').append(port_);
    // Each segment brings its own leading '/', so an empty segment list adds nothing.
    for (const std::string& segment : pathSegments_) out.append(1, '/').append(f(segment));
    if (!queryParameters_.empty()) out.append(1, '?').append(buildQuery(f));
    if (!fragment_.empty()) out.append(1, '#').append(f(fragment_));
    return out;
}

// Compares rebuilt text, whose query is sorted by key, so "h?b=1&a=2" does not equal its own
// input.
bool URL::operator==(const std::string& text) const { return toString() == text; }
bool URL::operator==(std::string_view text) const { return toString() == text; }
// Both sides are rebuilt and then decoded before comparing, so an encoded and an unencoded
// spelling of the same component can count as equal.
bool URL::operator==(const IURL& other) const { return urlDecode(other.toString()) == urlDecode(toString()); }

std::string URL::toString() const { return build(&identity); }
std::string URL::getScheme() const { return scheme_; }
std::string URL::getHost() const { return host_; }
std::string URL::getPort() const { return port_; }

std::string URL::getPath() const {
    std::string out;
    for (const std::string& segment : pathSegments_) out += "/" + segment;
    return out;
}

std::string URL::getQueryParameter(const std::string& key) const {
    auto it = queryParameters_.find(key);
    return it == queryParameters_.end() ? std::string() : it->second;
}

std::string URL::getQuery() const { return buildQuery(&identity); }
std::string URL::getFragment() const { return fragment_; }
std::map<std::string, std::string> URL::getQueryParameters() const { return queryParameters_; }

// emplace leaves an existing key untouched, so adding a key that is present changes nothing;
// setQueryParameter behaves the same.
void URL::addQueryParameter(const std::string& key, const std::string& value) { queryParameters_.emplace(key, value); }
void URL::appendPath(const std::string& segment) { pathSegments_.push_back(segment); }
void URL::setScheme(const std::string& scheme) { scheme_ = scheme; }
void URL::setHost(const std::string& host) { host_ = host; }
void URL::setPort(const std::string& port) { port_ = port; }
std::string URL::getURLString() const { return toString(); }
// Every component except the port passes through urlEncode.
std::string URL::toEncodedString() const { return build(&urlEncode); }

}  // namespace ZELK::Core
