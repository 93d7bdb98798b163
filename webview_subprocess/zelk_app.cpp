#include "webview_subprocess/zelk_app.h"

#include "webview_subprocess/caller_check.h"
#include "webview_subprocess/page_bundle.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace ZELK::WebviewSubprocess {

using nlohmann::json;

namespace {

json processMessage(const std::string& name, int browser, const std::string& frameId, json args) {
    return {{"pm", name}, {"browser", browser}, {"frameId", frameId}, {"args", std::move(args)}};
}

// The exception text as the page engine words it: "Uncaught Error: x" for an
// Error, "Uncaught s" for a thrown string.
std::string exceptionMessage(const json& details) {
    std::string text = details.value("text", std::string("Uncaught"));
    if (!details.contains("exception")) return text;
    const json& exception = details["exception"];
    std::string what;
    if (exception.contains("description") && exception["description"].is_string()) {
        what = exception["description"].get<std::string>();
        // Only the first line: the rest is the stack.
        if (const auto nl = what.find('\n'); nl != std::string::npos) what.erase(nl);
    } else if (exception.contains("value")) {
        const json& value = exception["value"];
        what = value.is_string() ? value.get<std::string>() : value.dump();
    } else {
        what = exception.value("type", std::string());
    }
    return what.empty() ? text : text + " " + what;
}

}  // namespace

void ZelkApp::onContextCreated(const std::string& sessionId, const json& params) {
    const TargetManager::Session* session = targets_.session(sessionId);
    if (!session || !params.contains("context")) return;
    const json& context = params["context"];
    const json aux = context.value("auxData", json::object());
    Context entry;
    entry.frameId = aux.value("frameId", std::string());
    entry.isDefault = aux.value("isDefault", false);
    contexts_[sessionId][context.value("id", 0LL)] = entry;
    if (entry.isDefault) {
        port_.toLibrary(processMessage("contextCreated", session->browser, entry.frameId, json::array()));
    }
}

void ZelkApp::onContextDestroyed(const std::string& sessionId, const json& params) {
    auto it = contexts_.find(sessionId);
    if (it != contexts_.end()) it->second.erase(params.value("executionContextId", 0LL));
}

void ZelkApp::onContextsCleared(const std::string& sessionId) { contexts_.erase(sessionId); }

void ZelkApp::onBindingCalled(const std::string& sessionId, const json& params) {
    if (params.value("name", std::string()) != PageBundle::kBridgeBinding) return;
    const TargetManager::Session* session = targets_.session(sessionId);
    const auto sessionContexts = contexts_.find(sessionId);
    const Context* context = nullptr;
    if (sessionContexts != contexts_.end()) {
        auto it = sessionContexts->second.find(params.value("executionContextId", -1LL));
        if (it != sessionContexts->second.end()) context = &it->second;
    }
    const json payload = json::parse(params.value("payload", std::string()), nullptr, false);
    // The page's main frame has the target's id.
    const bool topDefault = session && session->kind == "page" && context && context->isDefault &&
                            context->frameId == session->targetId;
    if (!topDefault || !payload.is_object() ||
        !CallerCheck::acceptCall(session->topUrl, payload.value("stack", std::string()))) {
        ++refusedCalls_;
        std::fprintf(stderr, "[webview.subprocess] refused a page call (%s frame, top document %s)\n",
                     topDefault ? "top" : "other", session ? session->topUrl.c_str() : "unknown");
        return;
    }
    const int argc = payload.value("argc", 0);
    if (argc < 1) return;  // no argument, no name to send
    json args = json::array();
    args.push_back(payload.value("name", std::string()));
    for (int i = 1; i < argc; ++i) args.push_back(nullptr);
    port_.toLibrary(processMessage("BindObjectAsync", session->browser, context->frameId, std::move(args)));
}

void ZelkApp::onProcessMessage(const json& message) {
    if (message.value("pm", std::string()) == "evaluateJavascript") evaluate(message);
}

void ZelkApp::evaluate(const json& message) {
    const int browser = message.value("browser", 0);
    const std::string sessionId = targets_.pageSession(browser);
    const json args = message.value("args", json::array());
    if (sessionId.empty() || args.size() < 2 || !args[1].is_string()) return;
    const std::string frameId = message.value("frameId", std::string());
    port_.command("Runtime.evaluate", {{"expression", args[1]}}, sessionId,
                  [this, browser, frameId, args](const json& reply) {
                      // No usable context: no reply, as the page engine does.
                      if (!reply.contains("result")) return;
                      const json& result = reply["result"];
                      json out = args;
                      if (result.contains("exceptionDetails")) {
                          out[2] = "";
                          out[3] = exceptionMessage(result["exceptionDetails"]);
                      } else {
                          const json value = result.value("result", json::object());
                          out[2] = value.value("type", std::string()) == "string" ? value.value("value", std::string())
                                                                                  : std::string();
                          out[3] = "";
                      }
                      port_.toLibrary(processMessage("evaluateJavascript", browser, frameId, std::move(out)));
                  });
}

}  // namespace ZELK::WebviewSubprocess
