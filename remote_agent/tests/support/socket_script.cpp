/*
 * Drives the devserver's WebSocket service through its control endpoint. State comes back as JSON
 * from GET requests, commands are POSTed, and scripts that shape later connections are PUT.
 */
#include "remote_agent/tests/support/socket_script.h"

#include "remote_agent/tests/support/helper_stand_in.h"

namespace ZELK::RemoteAgentTest {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) { return eventually(done, limit); }

std::string SocketScript::baseAddress() const { return "wss://127.0.0.1:" + std::to_string(server_.port()); }

// Returns the "open" flag of the first session whose id matches, and false when no session has
// that id.
bool SocketScript::isOpen(int id) const {
    for (const auto& s : sessions()) {
        if (s.value("id", 0) == id) return s.value("open", false);
    }
    return false;
}

void SocketScript::command(const nlohmann::json& command) const {
    server_.control("POST", "/remote/socket/command", command.dump());
}

void SocketScript::script(const nlohmann::json& script) const {
    server_.control("PUT", "/remote/socket/script", script.dump());
}

// nlohmann::json::parse throws when the control reply is not valid JSON.
nlohmann::json SocketScript::get(const std::string& path) const {
    return nlohmann::json::parse(server_.control("GET", path, ""));
}

}  // namespace ZELK::RemoteAgentTest
