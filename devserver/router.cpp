/*
 * Matches a request's decoded path segments against the routes in the order they were added and
 * runs the first whose pattern and method both fit. Patterns and paths are split the same way, so
 * empty segments from doubled or trailing slashes never count on either side.
 */
#include "devserver/router.h"

#include <algorithm>

namespace ZELK::DevServer {

namespace {
// Empty pieces are skipped: "/a//b/" gives ["a", "b"], and "" or "/" gives none.
std::vector<std::string> splitSlashes(const std::string& s) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos <= s.size()) {
        std::size_t next = s.find('/', pos);
        if (next == std::string::npos) next = s.size();
        if (next > pos) out.push_back(s.substr(pos, next - pos));
        pos = next + 1;
    }
    return out;
}
}  // namespace

bool splitTarget(const std::string& target, std::string& path, std::vector<std::string>& segments) {
    // The query is cut off before splitting and decoding, so a "%2F" stays inside one segment
    // instead of splitting it.
    path = target.substr(0, target.find('?'));
    segments.clear();
    for (const auto& raw : splitSlashes(path)) {
        std::string decoded;
        if (!percentDecode(raw, decoded)) return false;
        segments.push_back(decoded);
    }
    return true;
}

void Router::add(std::vector<std::string> methods, const std::string& pattern, Handler handler) {
    Route route;
    route.methods = std::move(methods);
    route.segments = splitSlashes(pattern);
    if (!route.segments.empty() && route.segments.back() == "*") {
        route.segments.pop_back();
        route.rest = true;
    }
    route.handler = std::move(handler);
    routes_.push_back(std::move(route));
}

bool Router::match(const Route& route, Request& request) {
    const auto& segs = request.segments;
    if (route.rest ? segs.size() <= route.segments.size() : segs.size() != route.segments.size()) {
        return false;
    }
    std::map<std::string, std::string> params;
    for (std::size_t i = 0; i < route.segments.size(); ++i) {
        const std::string& p = route.segments[i];
        // Only "{x}" with at least one character between the braces captures; "{}" must match
        // literally. For example "{endpoint}" against "a" sets params["endpoint"] = "a".
        if (p.size() > 2 && p.front() == '{' && p.back() == '}') {
            params[p.substr(1, p.size() - 2)] = segs[i];
        } else if (p != segs[i]) {
            return false;
        }
    }
    request.params = std::move(params);
    request.tail.clear();
    for (std::size_t i = route.segments.size(); i < segs.size(); ++i) {
        if (!request.tail.empty()) request.tail.push_back('/');
        request.tail += segs[i];
    }
    return true;
}

Response Router::handle(Request& request) const {
    bool pathMatched = false;
    for (const auto& route : routes_) {
        if (!match(route, request)) continue;
        if (!route.methods.empty() &&
            std::find(route.methods.begin(), route.methods.end(), request.method) == route.methods.end()) {
            // Remembered so that, if no later route accepts this method, the answer is 405 rather
            // than 404.
            pathMatched = true;
            continue;
        }
        return route.handler(request);
    }
    if (pathMatched) return Response::error(405, "method not allowed");
    return Response::error(404, "no such resource: " + request.path);
}

}  // namespace ZELK::DevServer
