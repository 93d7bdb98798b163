/*
 * Registers the launcher's GET endpoints on a router. Each handler reads its values from the
 * route's {names}, asks the content catalog for a JSON document and turns an absent document into
 * a 404 that names what was missing. Routes whose documents carry file URLs pass the request's
 * base URL, so those links point back at the listener that was asked. The catalog is captured by
 * pointer and must outlive the router.
 */
#include "devserver/content_catalog.h"
#include "devserver/service_routes.h"

namespace ZELK::DevServer {

namespace {
// Only std::nullopt means "unknown"; a present body, even an empty one, is sent unchanged with
// 200.
Response answer(const std::optional<std::string>& body, const std::string& what) {
    if (!body) return Response::error(404, what + " not found");
    return Response::json(200, *body);
}
}  // namespace

void addLauncherApiRoutes(Router& router, const ContentCatalog& catalog) {
    const std::vector<std::string> get = {"GET"};
    const ContentCatalog* c = &catalog;

    router.add(get, "/launcher/info/{app}/{lang}",
               [c](Request& r) { return answer(c->commandLine(r.params["app"]), "app " + r.params["app"]); });
    router.add(get, "/launcher/release/{lang}/{version}/{ip}", [c](Request& r) {
        return answer(c->launcherNotice(r.params["lang"], r.params["version"]),
                      "launcher version " + r.params["version"]);
    });
    router.add(get, "/launcher/image/{app}/{lang}", [c](Request& r) {
        return answer(c->promotion(r.params["app"], r.baseUrl()), "app " + r.params["app"]);
    });
    // The answer depends on nothing in the path: {platform} and {ip} are only matched, never read.
    router.add(get, "/versions/platform/{platform}/available/ip/{ip}",
               [c](Request&) { return answer(c->launcherVersion(), "launcher version"); });
    router.add(get, "/versions/{version}/platform/{platform}/ip/{ip}", [c](Request& r) {
        return answer(c->launcherFiles(r.params["version"], r.baseUrl()), "launcher version " + r.params["version"]);
    });
    router.add(get, "/apps/{app}/versions/platform/{platform}/available/ip/{ip}",
               [c](Request& r) { return answer(c->gameVersions(r.params["app"]), "app " + r.params["app"]); });
    // Example: /apps/a/versions/1.0/to/1.1/platform/p/ip/x asks the catalog for the patch of app a
    // from 1.0 to 1.1, and a miss reads "patch 1.0 to 1.1 not found".
    router.add(get, "/apps/{app}/versions/{from}/to/{to}/platform/{platform}/ip/{ip}", [c](Request& r) {
        return answer(c->gamePatch(r.params["app"], r.params["from"], r.params["to"], r.baseUrl()),
                      "patch " + r.params["from"] + " to " + r.params["to"]);
    });
    router.add(get, "/apps/{app}/versions/{version}/platform/{platform}/ip/{ip}", [c](Request& r) {
        return answer(c->gameFiles(r.params["app"], r.params["version"], r.baseUrl()),
                      "version " + r.params["version"] + " of app " + r.params["app"]);
    });
}

}  // namespace ZELK::DevServer
