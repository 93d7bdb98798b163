#include "webview_subprocess/target_manager.h"

#include "webview_subprocess/page_bundle.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace ZELK::WebviewSubprocess {

using nlohmann::json;

void TargetManager::createBrowser(const json& message) {
    const int browser = message.value("browser", 0);
    PendingBrowser pending;
    pending.width = message.value("width", 800);
    pending.height = message.value("height", 600);
    pending.scale = message.value("scale", 1.0);
    browsers_[browser] = pending;
    // The view size comes from the device-metrics override (set-up).
    port_.command("Target.createTarget", {{"url", "about:blank"}},
                  "", [this, browser](const json& reply) {
                      const std::string targetId = reply.value("/result/targetId"_json_pointer, std::string());
                      if (targetId.empty()) {
                          browsers_.erase(browser);
                          port_.toLibrary({{"zelk", "sessionDetached"}, {"browser", browser}, {"kind", "page"}});
                          return;
                      }
                      targetBrowser_[targetId] = browser;
                      // The attach event may have come before this answer.
                      if (auto it = pausedUnclaimed_.find(targetId); it != pausedUnclaimed_.end()) {
                          const std::string sessionId = it->second;
                          pausedUnclaimed_.erase(it);
                          adoptPage(targetId, sessionId);
                      }
                  });
}

void TargetManager::closeBrowser(int browser) {
    for (const auto& [targetId, owner] : targetBrowser_) {
        if (owner == browser) {
            port_.command("Target.closeTarget", {{"targetId", targetId}}, "", nullptr);
            return;
        }
    }
    // Not created yet: closed as soon as its target attaches.
    if (auto it = browsers_.find(browser); it != browsers_.end()) it->second.closeWhenAttached = true;
}

void TargetManager::resume(const std::string& sessionId) {
    if (!isOwnSession(sessionId)) return;
    port_.command("Runtime.runIfWaitingForDebugger", json::object(), sessionId, nullptr);
}

void TargetManager::onAttached(const json& params, const std::string& parentSession) {
    const std::string sessionId = params.value("sessionId", std::string());
    const json& info = params.contains("targetInfo") ? params["targetInfo"] : json::object();
    const std::string type = info.value("type", std::string());
    const std::string targetId = info.value("targetId", std::string());
    const bool waiting = params.value("waitingForDebugger", false);

    if (const Session* parent = session(parentSession); parent && type == "iframe") {
        Session own;
        own.browser = parent->browser;
        own.targetId = targetId;
        own.kind = "iframe";
        sessions_[sessionId] = own;
        setUp(sessionId, own, nullptr);
        return;
    }
    if (type == "page" && parentSession.empty()) {
        if (targetBrowser_.count(targetId)) {
            adoptPage(targetId, sessionId);
            return;
        }
        if (!info.value("openerId", std::string()).empty()) {
            // Pop-ups are not the library's pages. A pop-up left waiting
            // would hold its opener's renderer (and the opener's script) too.
            if (waiting) port_.command("Runtime.runIfWaitingForDebugger", json::object(), sessionId, nullptr);
            port_.command("Target.closeTarget", {{"targetId", targetId}}, "", nullptr);
            return;
        }
        if (waiting) {
            pausedUnclaimed_[targetId] = sessionId;
            return;
        }
    }
    if (waiting) port_.command("Runtime.runIfWaitingForDebugger", json::object(), sessionId, nullptr);
    port_.command("Target.detachFromTarget", {{"sessionId", sessionId}}, parentSession, nullptr);
}

void TargetManager::adoptPage(const std::string& targetId, const std::string& sessionId) {
    const int browser = targetBrowser_[targetId];
    auto pending = browsers_.find(browser);
    if (pending != browsers_.end() && pending->second.closeWhenAttached) {
        port_.command("Target.closeTarget", {{"targetId", targetId}}, "", nullptr);
        return;
    }
    Session own;
    own.browser = browser;
    own.targetId = targetId;
    own.kind = "page";
    own.topUrl = "about:blank";
    sessions_[sessionId] = own;
    setUp(sessionId, own, pending != browsers_.end() ? &pending->second : nullptr);
}

void TargetManager::setUp(const std::string& sessionId, const Session& session, const PendingBrowser* metrics) {
    std::vector<std::pair<std::string, json>> steps = {
        {"Runtime.enable", json::object()},
        {"Page.enable", json::object()},
        {"Runtime.addBinding", {{"name", PageBundle::kBridgeBinding}}},
        {"Page.addScriptToEvaluateOnNewDocument", {{"source", PageBundle::script()}, {"runImmediately", true}}},
        // File inputs open the library's file dialog (Page.fileChooserOpened).
        {"Page.setInterceptFileChooserDialog", {{"enabled", true}}},
    };
    if (session.kind == "page") {
        const PendingBrowser defaults;
        const PendingBrowser& m = metrics ? *metrics : defaults;
        steps.push_back({"Emulation.setFocusEmulationEnabled", {{"enabled", true}}});
        steps.push_back({"Emulation.setDefaultBackgroundColorOverride", {{"color", {{"r", 0}, {"g", 0}, {"b", 0}, {"a", 0}}}}});
        steps.push_back({"Emulation.setDeviceMetricsOverride",
                         {{"width", m.width}, {"height", m.height}, {"deviceScaleFactor", m.scale}, {"mobile", false}}});
    }
    // Out-of-process iframes attach to their page's session only (F3).
    steps.push_back({"Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}});

    auto remaining = std::make_shared<std::size_t>(steps.size());
    const json attached = {{"zelk", "sessionAttached"},
                           {"browser", session.browser},
                           {"sessionId", sessionId},
                           {"targetId", session.targetId},
                           {"kind", session.kind}};
    for (auto& [method, params] : steps) {
        port_.command(method, params, sessionId, [this, remaining, attached, sessionId](const json&) {
            if (--*remaining == 0 && isOwnSession(sessionId)) port_.toLibrary(attached);
        });
    }
}

void TargetManager::onDetached(const json& params) {
    const std::string sessionId = params.value("sessionId", std::string());
    for (auto it = pausedUnclaimed_.begin(); it != pausedUnclaimed_.end(); ++it) {
        if (it->second == sessionId) {
            pausedUnclaimed_.erase(it);
            break;
        }
    }
    release(sessionId);
}

void TargetManager::release(const std::string& sessionId) {
    auto it = sessions_.find(sessionId);
    if (it == sessions_.end()) return;
    const Session gone = it->second;
    sessions_.erase(it);
    if (gone.kind == "page") {
        targetBrowser_.erase(gone.targetId);
        browsers_.erase(gone.browser);
        // The page's iframes go with it.
        for (auto s = sessions_.begin(); s != sessions_.end();) {
            s = s->second.browser == gone.browser ? sessions_.erase(s) : std::next(s);
        }
    }
    port_.toLibrary({{"zelk", "sessionDetached"},
                     {"browser", gone.browser},
                     {"sessionId", sessionId},
                     {"targetId", gone.targetId},
                     {"kind", gone.kind}});
}

void TargetManager::onTargetCrashed(const json& params) {
    const std::string targetId = params.value("targetId", std::string());
    if (auto it = targetBrowser_.find(targetId); it != targetBrowser_.end()) {
        port_.toLibrary({{"zelk", "targetCrashed"}, {"browser", it->second}, {"targetId", targetId}});
    }
}

void TargetManager::onFrameNavigated(const std::string& sessionId, const json& params) {
    auto it = sessions_.find(sessionId);
    if (it == sessions_.end() || !params.contains("frame")) return;
    const json& frame = params["frame"];
    if (frame.contains("parentId")) return;
    it->second.topUrl = frame.value("url", std::string());
}

const TargetManager::Session* TargetManager::session(const std::string& sessionId) const {
    auto it = sessions_.find(sessionId);
    return it == sessions_.end() ? nullptr : &it->second;
}

std::string TargetManager::pageSession(int browser) const {
    for (const auto& [id, s] : sessions_) {
        if (s.browser == browser && s.kind == "page") return id;
    }
    return {};
}

}  // namespace ZELK::WebviewSubprocess
