/*
 * Keeps track of the engine's DevTools targets on behalf of the library's browsers, using four
 * maps shared by every method. createBrowser records the wanted size in browsers_ and asks
 * Chromium for a blank target; its reply fills targetBrowser_. The attach event for that target
 * can arrive before or after the reply. onAttached sorts each attached session. Iframes under an
 * own session and claimed pages are set up. Unclaimed paused pages wait in pausedUnclaimed_ for
 * the reply. Pop-ups and Chromium's own pages are closed, and anything else is resumed and
 * detached. setUp reports "sessionAttached" once all its commands are answered, and release undoes
 * a session and reports "sessionDetached".
 */
#include "webview_subprocess/target_manager.h"

#include "webview_subprocess/link/json_read.h"
#include "webview_subprocess/page_bundle.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <random>

namespace ZELK::WebviewSubprocess {

using nlohmann::json;
using EngineLink::flagMember;
using EngineLink::integerMember;
using EngineLink::objectMember;
using EngineLink::textMember;

namespace {

// Chromium's own pages (the new-tab page, the omnibox pop-up): nothing of
// the library's, and each holds a renderer.
bool isChromiumOwnPage(const std::string& url) {
    return url.rfind("chrome://", 0) == 0 || url.rfind("chrome-untrusted://", 0) == 0 ||
           url.rfind("chrome-search://", 0) == 0 || url.rfind("devtools://", 0) == 0;
}

// "zelk-evaluate-" and 128 random bits in hex.
std::string newEvaluateSource() {
    // One static device serves every call, so it is opened once and not for each new source.
    static std::random_device device;
    std::string text = "zelk-evaluate-";
    static const char* const kHex = "0123456789abcdef";
    // Four 32-bit draws, each written as eight hex digits from the top nibble down (shifts 28, 24,
    // … 0), give 32 digits. For example, bits 0x1F become "0000001f".
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t bits = device();
        for (int shift = 28; shift >= 0; shift -= 4) text.push_back(kHex[(bits >> shift) & 0xF]);
    }
    return text;
}

}  // namespace

void TargetManager::createBrowser(const json& message) {
    // The browser number must lie in 1..INT32_MAX. A message without one is dropped and nothing is
    // sent to Chromium.
    const std::optional<std::int64_t> number = integerMember(message, "browser", 1, INT32_MAX);
    if (!number) return;
    const int browser = static_cast<int>(*number);
    PendingBrowser pending;
    // When integerMember gives no value for width or height, 800 and 600 are used, the same as
    // PendingBrowser's defaults.
    pending.width = static_cast<int>(integerMember(message, "width", 1, 16384).value_or(800));
    pending.height = static_cast<int>(integerMember(message, "height", 1, 16384).value_or(600));
    const auto scale = message.find("scale");
    // The scale is taken only as a number from 0.25 to 8.0. Anything else leaves the default of
    // 1.0.
    if (scale != message.end() && scale->is_number() && scale->get<double>() >= 0.25 && scale->get<double>() <= 8.0) {
        pending.scale = scale->get<double>();
    }
    // The entry exists before the command goes out, so that closeBrowser can mark it and adoptPage
    // can read its size while the reply is pending. A repeated browser number overwrites the
    // earlier entry.
    browsers_[browser] = pending;
    // The view size comes from the device-metrics override (set-up).
    port_.command("Target.createTarget", {{"url", "about:blank"}},
                  "", [this, browser](const json& reply) {
                      const std::string targetId = textMember(objectMember(reply, "result"), "targetId");
                      // An empty targetId (a reply without result.targetId) means there is no
                      // page. The pending entry is dropped and the library hears "sessionDetached"
                      // for the browser, without a sessionId.
                      if (targetId.empty()) {
                          browsers_.erase(browser);
                          port_.toLibrary({{"zelk", "sessionDetached"}, {"browser", browser}, {"kind", "page"}});
                          return;
                      }
                      // This is recorded before the parked session is looked at, because adoptPage
                      // reads the browser number from targetBrowser_.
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
    // Each browser has at most one page target, so the first match is closed. The session's own
    // entries are cleared later by release, not here.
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
    // Only sessions in sessions_ are resumed. Any other id is ignored, so the library cannot
    // release a target it was never given.
    if (!isOwnSession(sessionId)) return;
    port_.command("Runtime.runIfWaitingForDebugger", json::object(), sessionId, nullptr);
}

void TargetManager::onAttached(const json& params, const std::string& parentSession) {
    const std::string sessionId = textMember(params, "sessionId");
    const json& info = objectMember(params, "targetInfo");
    const std::string type = textMember(info, "type");
    const std::string targetId = textMember(info, "targetId");
    const bool waiting = flagMember(params, "waitingForDebugger");
    if (sessionId.empty() || targetId.empty()) return;

    // An iframe is owned only when its event came on an own session. It takes that session's
    // browser number and gets no metrics, so setUp skips the page-only steps.
    if (const Session* parent = session(parentSession); parent && type == "iframe") {
        Session own;
        own.browser = parent->browser;
        own.targetId = targetId;
        own.kind = "iframe";
        sessions_[sessionId] = own;
        setUp(sessionId, own, nullptr);
        return;
    }
    // Only top-level pages (no parent session) are candidates. A page attached under another
    // session falls through to resume and detach.
    if (type == "page" && parentSession.empty()) {
        // The createTarget reply came first, so the page is adopted at once.
        if (targetBrowser_.count(targetId)) {
            adoptPage(targetId, sessionId);
            return;
        }
        if (!textMember(info, "openerId").empty() || isChromiumOwnPage(textMember(info, "url"))) {
            // Pop-ups and Chromium's own pages are not the library's: closed,
            // so their renderers go too. One left waiting would hold its
            // opener's renderer (and the opener's script) too.
            if (waiting) port_.command("Runtime.runIfWaitingForDebugger", json::object(), sessionId, nullptr);
            port_.command("Target.closeTarget", {{"targetId", targetId}}, "", nullptr);
            return;
        }
        // A paused page nobody has claimed yet may be a createTarget whose reply is still on its
        // way. It is parked, still paused, until createBrowser's callback adopts it.
        if (waiting) {
            pausedUnclaimed_[targetId] = sessionId;
            return;
        }
    }
    // Everything else (other target types, unclaimed running pages) is resumed if it waits and
    // then detached, so it runs on without the child.
    if (waiting) port_.command("Runtime.runIfWaitingForDebugger", json::object(), sessionId, nullptr);
    port_.command("Target.detachFromTarget", {{"sessionId", sessionId}}, parentSession, nullptr);
}

// Callers reach this only once targetBrowser_ holds targetId, so the [] lookup finds the browser
// number.
void TargetManager::adoptPage(const std::string& targetId, const std::string& sessionId) {
    const int browser = targetBrowser_[targetId];
    auto pending = browsers_.find(browser);
    // closeBrowser came before the attach: the target is closed instead of being set up, and no
    // session is recorded.
    if (pending != browsers_.end() && pending->second.closeWhenAttached) {
        port_.command("Target.closeTarget", {{"targetId", targetId}}, "", nullptr);
        return;
    }
    Session own;
    own.browser = browser;
    own.targetId = targetId;
    own.kind = "page";
    // The first top URL matches the about:blank the target was created with. Each page gets a
    // fresh evaluate source.
    own.topUrl = "about:blank";
    own.evaluateSource = newEvaluateSource();
    sessions_[sessionId] = own;
    setUp(sessionId, own, pending != browsers_.end() ? &pending->second : nullptr);
}

void TargetManager::setUp(const std::string& sessionId, const Session& session, const PendingBrowser* metrics) {
    // These steps go to every own session, page or iframe. All are sent at once, without waiting
    // for replies in between.
    std::vector<std::pair<std::string, json>> steps = {
        {"Runtime.enable", json::object()},
        {"Page.enable", json::object()},
        {"Runtime.addBinding", {{"name", PageBundle::kBridgeBinding}}},
        {"Runtime.addBinding", {{"name", PageBundle::kNavigationBinding}}},
        {"Runtime.addBinding", {{"name", PageBundle::kUiBinding}}},
        {"Page.addScriptToEvaluateOnNewDocument", {{"source", PageBundle::script()}, {"runImmediately", true}}},
        // File inputs open the library's file dialog (Page.fileChooserOpened).
        {"Page.setInterceptFileChooserDialog", {{"enabled", true}}},
    };
    // Only pages get focus emulation, a transparent background (alpha 0) and the device metrics.
    // With no pending entry, the defaults of 800x600 at scale 1.0 are used.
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

    // This counts the replies still outstanding, shared by every callback. An iframe sends 8
    // commands and a page 11. Reply contents are ignored, so a failed step still counts down.
    auto remaining = std::make_shared<std::size_t>(steps.size());
    const json attached = {{"zelk", "sessionAttached"},
                           {"browser", session.browser},
                           {"sessionId", sessionId},
                           {"targetId", session.targetId},
                           {"kind", session.kind}};
    for (auto& [method, params] : steps) {
        port_.command(method, params, sessionId, [this, remaining, attached, sessionId](const json&) {
            // The last reply sends "sessionAttached" only if the session still exists. A session
            // released meanwhile is not reported after its "sessionDetached".
            if (--*remaining == 0 && isOwnSession(sessionId)) port_.toLibrary(attached);
        });
    }
}

void TargetManager::onDetached(const json& params) {
    const std::string sessionId = textMember(params, "sessionId");
    // A paused page that detaches before its createTarget reply leaves the parked map, so the
    // reply cannot adopt a dead session.
    for (auto it = pausedUnclaimed_.begin(); it != pausedUnclaimed_.end(); ++it) {
        if (it->second == sessionId) {
            pausedUnclaimed_.erase(it);
            break;
        }
    }
    // release does nothing for a session that is not one of the library's.
    release(sessionId);
}

void TargetManager::release(const std::string& sessionId) {
    auto it = sessions_.find(sessionId);
    if (it == sessions_.end()) return;
    // The session is copied because erasing the entry invalidates the reference.
    const Session gone = it->second;
    sessions_.erase(it);
    if (gone.kind == "page") {
        targetBrowser_.erase(gone.targetId);
        // Dropping the browser's entry also ends any pending closeWhenAttached mark.
        browsers_.erase(gone.browser);
        // The page's iframes go with it.
        for (auto s = sessions_.begin(); s != sessions_.end();) {
            // erase returns the next iterator. Every session with the same browser number, that is
            // the page's iframes, is removed without a "sessionDetached" of its own.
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
    const std::string targetId = textMember(params, "targetId");
    // Only own page targets are reported. Crashes of other targets are ignored.
    if (auto it = targetBrowser_.find(targetId); it != targetBrowser_.end()) {
        port_.toLibrary({{"zelk", "targetCrashed"}, {"browser", it->second}, {"targetId", targetId}});
    }
}

void TargetManager::onInspectorCrashed(const std::string& sessionId) {
    const Session* crashed = session(sessionId);
    // Only page sessions are reported. An iframe's inspector crash is ignored.
    if (!crashed || crashed->kind != "page") return;
    port_.toLibrary({{"zelk", "targetCrashed"}, {"browser", crashed->browser}, {"targetId", crashed->targetId}});
}

void TargetManager::onFrameNavigated(const std::string& sessionId, const json& params) {
    auto it = sessions_.find(sessionId);
    const json& frame = objectMember(params, "frame");
    // Only the top frame (no parentId) counts. Unknown sessions and events without a frame are
    // ignored.
    if (it == sessions_.end() || frame.empty() || frame.contains("parentId")) return;
    it->second.topUrl = textMember(frame, "url");
    // A new top document gets a new source, so scripts evaluated in the old one no longer match.
    // Iframe sessions keep an empty source.
    if (it->second.kind == "page") it->second.evaluateSource = newEvaluateSource();
}

const TargetManager::Session* TargetManager::session(const std::string& sessionId) const {
    auto it = sessions_.find(sessionId);
    // The pointer stays valid until that entry is erased from sessions_.
    return it == sessions_.end() ? nullptr : &it->second;
}

std::string TargetManager::pageSession(int browser) const {
    // This is a linear scan that returns the first page session with that browser number, or an
    // empty string when there is none.
    for (const auto& [id, s] : sessions_) {
        if (s.browser == browser && s.kind == "page") return id;
    }
    return {};
}

}  // namespace ZELK::WebviewSubprocess
