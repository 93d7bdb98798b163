#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>

namespace ZELK::WebviewSubprocess {

// What the child's handlers use of the engine child: its own DevTools
// commands (ids from the child's range) and frames to the library.
class DevToolsPort {
public:
    // Called with the whole reply ({"id", "result"} or {"id", "error"}).
    using ReplyHandler = std::function<void(const nlohmann::json& reply)>;

    // Sends a command to Chromium; `sessionId` empty for the browser itself.
    virtual void command(const std::string& method, const nlohmann::json& params, const std::string& sessionId,
                         ReplyHandler onReply) = 0;
    virtual void toLibrary(const nlohmann::json& message) = 0;

protected:
    ~DevToolsPort() = default;
};

}  // namespace ZELK::WebviewSubprocess
