/*
 * Registers development-server routes: two POST collectors that check only that the body parses as
 * JSON and answer with an empty object, and a provision route that answers with the JSON fixture
 * file named by its path parameter.
 */
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "devserver/service_routes.h"

namespace ZELK::DevServer {

void addCollectorRoutes(Router& router) {
    auto collector = [](Request& r) {
        if (!nlohmann::json::accept(r.body)) return Response::error(400, "body is not JSON");
        return Response::json(200, "{}");
    };
    router.add({"POST"}, "/log/download", collector);
    router.add({"POST"}, "/v1/recv", collector);
}

void addProvisionRoutes(Router& router, const std::filesystem::path& provisionRoot) {
    router.add({}, "/provision/{endpoint}", [provisionRoot](Request& r) {
        const std::string& name = r.params["endpoint"];
        // Only letters, digits, '-' and '_' pass, so the name can neither hold a path separator
        // nor pick another extension than ".json".
        for (char c : name) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_';
            if (!ok) return Response::error(404, "no such provision endpoint");
        }
        std::ifstream in(provisionRoot / (name + ".json"), std::ios::binary);
        if (!in) return Response::error(404, "no fixture for provision endpoint " + name);
        // The fixture is read in binary mode and sent unchanged, without being parsed.
        return Response::json(200, std::string(std::istreambuf_iterator<char>(in), {}));
    });
}

}  // namespace ZELK::DevServer
