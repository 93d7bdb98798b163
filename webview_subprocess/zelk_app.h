#pragma once

#include "webview_subprocess/devtools_port.h"
#include "webview_subprocess/target_manager.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <string>

namespace ZELK::WebviewSubprocess {

// The page half of the JavaScript bridge: it reports each new default-world
// JavaScript context ("contextCreated"), turns accepted calls of
// window.BindObjectAsync into "BindObjectAsync" process messages, and answers
// the library's "evaluateJavascript" requests from the top frame's default
// context. The bundle's guard and probe reports become "navigationRequest"
// and "ui" notices. A page call is accepted only from the default world of a page's
// top frame, and, when the top document is local, only when its stack names
// no script loaded from elsewhere. Thread: the child's loop.
class ZelkApp {
public:
    ZelkApp(DevToolsPort& port, const TargetManager& targets) : port_(port), targets_(targets) {}

    void onContextCreated(const std::string& sessionId, const nlohmann::json& params);
    void onContextDestroyed(const std::string& sessionId, const nlohmann::json& params);
    void onContextsCleared(const std::string& sessionId);
    void onBindingCalled(const std::string& sessionId, const nlohmann::json& params);

    // The most arguments a page call reports (each becomes a null).
    static constexpr std::int64_t kMaxCallArguments = 65536;

    // A process message from the library ({"pm", "browser", "frameId", "args"}).
    void onProcessMessage(const nlohmann::json& message);

    // Messages other than "evaluateJavascript" and calls refused by the rule
    // are dropped; counted for the tests and the log.
    unsigned refusedCalls() const { return refusedCalls_; }

private:
    struct Context {
        std::string frameId;
        bool isDefault = false;
    };

    const Context* callingContext(const std::string& sessionId, const nlohmann::json& params) const;
    void onBridgeCall(const TargetManager::Session& session, const Context* context, const nlohmann::json& payload);
    void onNavigationReport(const TargetManager::Session& session, const Context* context,
                            const nlohmann::json& payload);
    void onUiReport(const TargetManager::Session& session, const nlohmann::json& payload);
    void evaluate(const nlohmann::json& message);

    DevToolsPort& port_;
    const TargetManager& targets_;
    std::map<std::string, std::map<std::int64_t, Context>> contexts_;  // by session, then context id
    unsigned refusedCalls_ = 0;
};

}  // namespace ZELK::WebviewSubprocess
