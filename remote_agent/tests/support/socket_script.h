#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "devserver/testing/devserver_process.h"

namespace ZELK::RemoteAgentTest {

// Polls `done` every 20 ms for up to `limit`; true once it held.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15));

// The stand-in server's WebSocket service, through its control endpoint.
class SocketScript {
public:
    explicit SocketScript(const DevServer::Testing::DevServerProcess& server) : server_(server) {}

    // "wss://127.0.0.1:<port>" of the server's TLS listener.
    std::string baseAddress() const;
    nlohmann::json upgrades() const { return get("/remote/socket/upgrades"); }
    nlohmann::json received() const { return get("/remote/socket/received"); }
    nlohmann::json sessions() const { return get("/remote/socket/sessions"); }
    // The close frames clients sent: [{"id", "code", "reason"}].
    nlohmann::json closes() const { return get("/remote/socket/closes"); }
    bool isOpen(int id) const;
    // A command for the newest open connection (see devserver/README.md).
    void command(const nlohmann::json& command) const;
    void script(const nlohmann::json& script) const;

private:
    nlohmann::json get(const std::string& path) const;
    const DevServer::Testing::DevServerProcess& server_;
};

}  // namespace ZELK::RemoteAgentTest
