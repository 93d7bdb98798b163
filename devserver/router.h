#pragma once

#include <functional>
#include <string>
#include <vector>

#include "devserver/http_types.h"

namespace ZELK::DevServer {

// Route table: patterns of literal segments, "{name}" segments and an optional
// trailing "*" that takes the rest of the path. The first matching route
// wins, so more specific patterns go first. Later services (remote-launch
// REST) add their routes with add().
// Thread-safety: fill it before serving; handle() is then safe from any thread.
class Router {
public:
    using Handler = std::function<Response(Request&)>;

    // `methods` lists the accepted methods ("GET", "HEAD", ...); empty accepts any.
    void add(std::vector<std::string> methods, const std::string& pattern, Handler handler);

    // Fills the request's params/tail and runs the route's handler; 404 when no
    // pattern matches, 405 when one matches but not for this method.
    Response handle(Request& request) const;

private:
    struct Route {
        std::vector<std::string> methods;
        std::vector<std::string> segments;
        bool rest = false;
        Handler handler;
    };
    static bool match(const Route& route, Request& request);

    std::vector<Route> routes_;
};

// Splits a raw target into path and segments (percent-decoded). Returns false
// for a malformed escape.
bool splitTarget(const std::string& target, std::string& path, std::vector<std::string>& segments);

}  // namespace ZELK::DevServer
