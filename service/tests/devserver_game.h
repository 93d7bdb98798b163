#pragma once

// The stand-in server with the demo game for the service tests.
#include <memory>
#include <string>
#include <vector>

#include "core/sha1.h"
#include "devserver/testing/devserver_process.h"
#include "protocol/launcher_network.h"
#include "protocol/server_addresses.h"
#include "testsupport/isolated_env.h"

namespace ZELK::Service::Testing {

inline constexpr const char* kDemoApp = "1001";

// Starts the server on the built demo content and points the process's
// launcher requests at its plain-HTTP listener.
class DevServerGame {
public:
    explicit DevServerGame(std::string faults = "") {
        server = std::make_unique<DevServer::Testing::DevServerProcess>(
            DevServer::Testing::DevServerOptions{DevServer::Testing::demoContentFolder(), std::move(faults), {}, {}});
        Protocol::ServerAddresses a;
        a.webBaseOverride = server->plainBaseUrl();
        for (const char* env : {"dev", "test", "sandbox", "live"}) {
            a.logCollectors[env] = server->plainBaseUrl();
            a.analyticsCollectors[env] = server->plainBaseUrl();
        }
        Protocol::ServerAddresses::replace(a);
    }
    ~DevServerGame() { Protocol::ServerAddresses::reset(); }

    std::vector<Protocol::LauncherFileItem> files(const std::string& version) const {
        LauncherNetwork network;
        auto response = network.requestGameInfo(kDemoApp, version)->getResponse();
        if (!response || !response->isSuccess()) throw std::runtime_error("no file list for " + version);
        return response->getFiles();
    }

    // GET requests whose path starts with `prefix`.
    std::vector<DevServer::Testing::LoggedRequest> requestsTo(const std::string& prefix) const {
        std::vector<DevServer::Testing::LoggedRequest> found;
        for (auto& r : server->requests()) {
            if (r.method == "GET" && r.path.rfind(prefix, 0) == 0) found.push_back(r);
        }
        return found;
    }

    std::unique_ptr<DevServer::Testing::DevServerProcess> server;
};

}  // namespace ZELK::Service::Testing
