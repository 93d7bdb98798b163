/*
 * Connects the library's browsers to the engine child over a LinkClient. Outgoing calls become
 * JSON control messages or DevTools commands aimed at a browser's page or iframe session. onFrame
 * sorts incoming frames into replies, control messages, process messages and session events.
 * sessions_ maps each attached session to its browser number, kind and target, and each browser's
 * mutex-guarded fields (created_, closed_, sessionId_, history_, pendingUrl_, lastUrl_) are kept
 * in step with it. A browser is registered by add, becomes usable when its page session attaches,
 * and is dropped when that session detaches, or at once by close when there is no link.
 */
#include "uiframework/engine_router.h"

#include "uiframework/link_client.h"
#include "webview_subprocess/link/json_read.h"

#include "webview_subprocess/link/json_read.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace ZELK::UI {

using nlohmann::json;

namespace {

std::string stringMember(const json& object, const char* name) {
    auto it = object.find(name);
    // A member that is missing or not a string reads as an empty string, which the handlers treat
    // as absent.
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Rectangles [x, y, width, height] of whole numbers; anything else is left out.
std::vector<CefRect> compositionBounds(const json& list) {
    std::vector<CefRect> bounds;
    for (const json& item : list) {
        if (!item.is_array() || item.size() != 4 ||
            !std::all_of(item.begin(), item.end(), [](const json& v) { return v.is_number_integer(); }))
            continue;
        // For example, [[1,2,3,4],[5,"a",0,0]] yields a single rectangle, because the second item
        // has a non-integer member.
        bounds.push_back({item[0].get<int>(), item[1].get<int>(), item[2].get<int>(), item[3].get<int>()});
    }
    return bounds;
}

int browserNumber(const json& object) {
    auto it = object.find("browser");
    // Gives 0 when absent or not an integer, so find then matches only a browser numbered 0.
    return it != object.end() && it->is_number_integer() ? it->get<int>() : 0;
}

}  // namespace


void EngineRouter::add(const std::shared_ptr<EngineBrowser>& browser) {
    // Registered before the create message goes out, so the sessionAttached answer can find it.
    // The map is keyed by GetIdentifier(), and a later add with the same key replaces the earlier
    // browser.
    browsers_[browser->GetIdentifier()] = browser;
    sendCreate(*browser);
}

void EngineRouter::sendCreate(const EngineBrowser& browser) {
    // Without a link the browser stays registered but uncreated; onRestarted sends its create
    // later.
    if (!link_) return;
    link_->send(EngineLink::dumpText(json{{"zelk", "createBrowser"},
                                          {"browser", browser.id_},
                                          {"width", browser.width_},
                                          {"height", browser.height_},
                                          {"scale", browser.scale_}}));
}

void EngineRouter::navigate(EngineBrowser& browser, const std::string& url, const std::string& frameId) {
    std::string sessionId;
    std::string mainFrameId;
    {
        std::lock_guard<std::mutex> lock(browser.mutex_);
        if (browser.closed_) return;
        // lastUrl_ records every main-frame address so onLost can report it and onRestarted can
        // reload it. Before the page session exists, the address is parked in pendingUrl_ for
        // onSessionAttached, while a sub-frame navigation at that point is dropped.
        if (frameId.empty()) {
            browser.lastUrl_ = url;
            if (!browser.created_) {
                browser.pendingUrl_ = url;
                return;
            }
        } else if (!browser.created_) {
            return;
        }
        sessionId = browser.sessionId_;
        if (browser.mainFrame_) mainFrameId = browser.mainFrame_->GetIdentifier();
    }
    const std::string target = frameId.empty() ? mainFrameId : frameId;
    // A browser no longer in browsers_ is not navigated; the shared owner is needed for
    // OnBeforeBrowse and for the weak capture below.
    std::shared_ptr<EngineBrowser> self = find(browser.id_);
    if (!self || !link_) return;
    // Host loads that no network request carries are asked here.
    if (url.rfind("data:", 0) == 0 || url.rfind("about:", 0) == 0) {
        // When the client answers true, the load is cancelled and no command is sent.
        if (self->client_->OnBeforeBrowse(self, target, url)) return;
    }
    json params = {{"url", url}};
    // A frameId equal to the main frame's is sent like an empty one. Any other frame is named in
    // params and uses its out-of-process iframe's session when it has one, else the page session.
    if (!frameId.empty() && frameId != mainFrameId) {
        params["frameId"] = frameId;
        if (std::string own = iframeSession(browser.id_, frameId); !own.empty()) sessionId = std::move(own);
    }
    std::weak_ptr<EngineBrowser> weak = self;
    link_->sendCommand("Page.navigate", EngineLink::dumpText(params), sessionId, [weak, target, url](const std::string& text) {
        std::shared_ptr<EngineBrowser> browser = weak.lock();
        if (!browser) return;
        // The reply is parsed without exceptions. Only a result carrying a non-empty errorText
        // reports a failed navigation, and the weak pointer drops the report when the browser is
        // already gone.
        const json reply = json::parse(text, nullptr, false);
        if (!reply.is_object()) return;
        const json result = reply.value("result", json::object());
        if (!result.is_object()) return;
        const json errorText = result.value("errorText", json());
        if (!errorText.is_string() || errorText.get<std::string>().empty()) return;
        const json loaderId = result.value("loaderId", json());
        browser->client_->OnNavigateError(browser, target, url, errorText.get<std::string>(),
                                          loaderId.is_string() ? loaderId.get<std::string>() : std::string());
    });
}

void EngineRouter::reload(EngineBrowser& browser) { command(browser, "Page.reload", "{}", nullptr); }

void EngineRouter::goToHistoryOffset(EngineBrowser& browser, int offset) {
    int entryId = -1;
    {
        std::lock_guard<std::mutex> lock(browser.mutex_);
        // For example, currentIndex 2 and offset -1 give index 1. A negative currentIndex, or an
        // index outside the entries, sends nothing.
        const int index = browser.history_.currentIndex + offset;
        if (browser.history_.currentIndex < 0 || index < 0 ||
            index >= static_cast<int>(browser.history_.entries.size())) {
            return;
        }
        // Chromium moves through history by entry id, not by position.
        entryId = browser.history_.entries[static_cast<std::size_t>(index)].first;
    }
    command(browser, "Page.navigateToHistoryEntry", EngineLink::dumpText(json{{"entryId", entryId}}), nullptr);
}

std::optional<EngineHistory> parseNavigationHistory(const std::string& text) {
    const json reply = json::parse(text, nullptr, false);
    // Any malformed part gives nullopt, so refreshHistory keeps the previous history rather than
    // storing a partial one.
    if (!reply.is_object() || !reply.contains("result") || !reply["result"].is_object()) return std::nullopt;
    const json& result = reply["result"];
    EngineHistory history;
    const json index = result.value("currentIndex", json());
    const json entries = result.value("entries", json::array());
    if (!index.is_number_integer() || !entries.is_array()) return std::nullopt;
    long long current = index.get<long long>();
    bool first = true;
    for (const json& entry : entries) {
        if (!entry.is_object()) return std::nullopt;
        const json id = entry.value("id", json());
        const json url = entry.value("url", json());
        if (!id.is_number_integer() || !url.is_string()) return std::nullopt;
        // The new page's empty first document is no place to go back to.
        if (std::exchange(first, false) && url.get<std::string>() == "about:blank" && entries.size() > 1) {
            // For example, entries [about:blank id 1, a id 2] with currentIndex 1 keep only id 2,
            // and currentIndex becomes 0. A lone about:blank entry is kept.
            --current;
            continue;
        }
        history.entries.emplace_back(id.get<int>(), url.get<std::string>());
    }
    // Rejects an index that pointed at the dropped blank entry; for example, currentIndex 0 there
    // becomes -1.
    if (current < 0 || current >= static_cast<long long>(history.entries.size())) return std::nullopt;
    history.currentIndex = static_cast<int>(current);
    return history;
}

void EngineRouter::refreshHistory(const std::shared_ptr<EngineBrowser>& browser) {
    std::weak_ptr<EngineBrowser> weak = browser;
    command(*browser, "Page.getNavigationHistory", "{}", [weak](const std::string& text) {
        std::shared_ptr<EngineBrowser> browser = weak.lock();
        if (!browser) return;
        std::optional<EngineHistory> history = parseNavigationHistory(text);
        if (!history) return;
        std::lock_guard<std::mutex> lock(browser->mutex_);
        // The history is replaced whole under the browser's lock, so goToHistoryOffset sees either
        // the old list or the new one.
        browser->history_ = std::move(*history);
    });
}

void EngineRouter::evaluate(EngineBrowser& browser, const std::string& code) {
    command(browser, "Runtime.evaluate", EngineLink::dumpText(json{{"expression", code}}), nullptr);
}

void EngineRouter::command(EngineBrowser& browser, const std::string& method, const std::string& params,
                           std::function<void(const std::string&)> onReply, const std::string& sessionId) {
    std::string target = sessionId;
    {
        std::lock_guard<std::mutex> lock(browser.mutex_);
        // Commands sent before the page session attaches, or after close, are dropped, not queued.
        if (!browser.created_ || browser.closed_) return;
        if (target.empty()) target = browser.sessionId_;
    }
    auto it = sessions_.find(target);
    // Also drops commands when the browser has no page session yet, or when the given session
    // belongs to another browser.
    if (it == sessions_.end() || it->second.browser != browser.id_) return;  // not this browser's session
    if (link_) link_->sendCommand(method, params, target, std::move(onReply));
}

std::string EngineRouter::iframeSession(int browser, const std::string& frameId) const {
    for (const auto& [id, session] : sessions_) {
        if (session.browser == browser && session.kind == "iframe" && session.targetId == frameId) return id;
    }
    return {};
}

bool EngineRouter::browserCommand(const std::string& method, const std::string& params,
                                  std::function<void(const std::string&)> onReply) {
    // An empty session id sends the command to the browser-level target rather than to any page.
    return link_ && link_->sendCommand(method, params, std::string(), std::move(onReply));
}

void EngineRouter::sendProcessMessage(EngineBrowser& browser, const std::string& frameId,
                                      const ProcessMessage& message) {
    if (!link_ || !browser.IsCreated() || browser.IsClosed()) return;
    json args = json::array();
    // A missing argument is sent as JSON null, so the remaining arguments keep their positions.
    for (const auto& arg : message.args) args.push_back(arg ? json(*arg) : json(nullptr));
    link_->send(EngineLink::dumpText(json{{"pm", message.name}, {"browser", browser.id_}, {"frameId", frameId}, {"args", args}}));
}

void EngineRouter::close(EngineBrowser& browser) {
    {
        std::lock_guard<std::mutex> lock(browser.mutex_);
        if (browser.closed_) return;
    }
    if (link_) {
        // With a link, the browser stays registered. It is closed and erased by onSessionDetached
        // when its page session goes.
        link_->send(EngineLink::dumpText(json{{"zelk", "closeBrowser"}, {"browser", browser.id_}}));
        return;
    }
    // No engine to answer: the browser closes at once.
    std::shared_ptr<EngineBrowser> self = find(browser.id_);
    if (!self) return;
    {
        std::lock_guard<std::mutex> lock(browser.mutex_);
        browser.closed_ = true;
    }
    // Erased before OnBeforeClose, while `self` keeps the browser alive through the callback.
    browsers_.erase(browser.id_);
    self->client_->OnBeforeClose(self);
}

std::shared_ptr<EngineBrowser> EngineRouter::find(int id) const {
    auto it = browsers_.find(id);
    return it == browsers_.end() ? nullptr : it->second;
}

void EngineRouter::onFrame(std::string_view frame) {
    const EngineLink::TopLevel top = EngineLink::scanTopLevel(frame);
    if (!top.valid) return;
    // A frame with an id is always a reply, whatever else it carries. The other kinds are tried in
    // order: zelk, then pm, then method.
    if (top.id) {
        if (link_) link_->dispatchReply(*top.id, std::string(frame));
        return;
    }
    if (!top.zelk.empty()) {
        onControl(std::string(top.zelk), frame);
    } else if (!top.pm.empty()) {
        onProcessMessage(frame);
    } else if (!top.method.empty()) {
        onEvent(std::string(top.sessionId), std::string(top.method), frame);
    }
}

void EngineRouter::onControl(const std::string& what, std::string_view frame) {
    const json message = json::parse(frame, nullptr, false);
    if (!message.is_object()) return;
    std::shared_ptr<EngineBrowser> browser = find(browserNumber(message));
    const std::string sessionId = stringMember(message, "sessionId");
    const std::string kind = stringMember(message, "kind");
    // Session messages are handled before the browser check, so a detach still clears sessions_
    // when its browser is unknown. Every other control message needs a known browser.
    if (what == "sessionAttached") {
        if (browser) onSessionAttached(browser, sessionId, kind, stringMember(message, "targetId"));
    } else if (what == "sessionDetached") {
        onSessionDetached(browser, sessionId, kind);
    } else if (!browser) {
        return;
    } else if (what == "targetCrashed") {
        browser->client_->OnRenderProcessTerminated(browser);
    } else if (what == "navigationRequest") {
        const auto top = message.find("topFrame");
        // topFrame counts only when it is the boolean true.
        browser->client_->OnNavigationRequest(browser, stringMember(message, "frameId"),
                                              top != message.end() && top->is_boolean() && top->get<bool>(),
                                              stringMember(message, "url"));
    } else if (what == "ui") {
        // Each member is reported only when present, so one "ui" message can carry any mix of
        // cursor, input mode and composition.
        if (message.contains("cursor")) browser->client_->OnCursorChange(browser, stringMember(message, "cursor"));
        if (message.contains("inputMode")) {
            browser->client_->OnInputModeChange(browser, stringMember(message, "inputMode"));
        }
        if (auto bounds = message.find("composition"); bounds != message.end() && bounds->is_array()) {
            browser->client_->OnImeCompositionRangeChanged(browser, compositionBounds(*bounds));
        }
    }
}

void EngineRouter::onSessionAttached(const std::shared_ptr<EngineBrowser>& browser, const std::string& sessionId,
                                     const std::string& kind, const std::string& targetId) {
    // Other target kinds are ignored, and re-attaching with the same session id overwrites its
    // entry.
    if (sessionId.empty() || (kind != "page" && kind != "iframe")) return;
    sessions_[sessionId] = Session{browser->id_, kind, targetId};
    bool first = false;
    std::string url;
    {
        std::lock_guard<std::mutex> lock(browser->mutex_);
        if (kind == "page") {
            browser->sessionId_ = sessionId;
            browser->targetId_ = targetId;
            first = !browser->mainFrame_;
            // After an engine restart the page is a new target with a new main frame.
            if (first || browser->mainFrame_->GetIdentifier() != browser->targetId_) {
                // The main frame is rebuilt when none exists yet or its identifier differs from
                // the new target id.
                browser->mainFrame_ = std::make_shared<EngineFrame>(browser, browser->targetId_, true);
            }
            browser->created_ = true;
            // The page session always goes first in the browser's list, and iframe sessions are
            // appended after it.
            browser->sessions_.insert(browser->sessions_.begin(), sessionId);
            // swap empties pendingUrl_, so the parked address is navigated once.
            url.swap(browser->pendingUrl_);
        } else {
            browser->sessions_.push_back(sessionId);
            browser->iframeSessions_[targetId] = sessionId;
        }
    }
    if (!link_) return;
    // The library's own set-up, the client's, then the session may run:
    // commands of one session reach Chromium in the order sent.
    SessionSetUp setUp;
    setUp.add("Page.setLifecycleEventsEnabled", R"({"enabled":true})");
    setUp.add("Network.enable", "{}");
    browser->client_->OnSessionSetUp(browser, sessionId, kind, setUp);
    for (const SessionSetUp::Command& step : setUp.commands()) link_->sendCommand(step.method, step.params, sessionId);
    link_->send(EngineLink::dumpText(json{{"zelk", "resume"}, {"sessionId", sessionId}}));
    if (kind != "page") return;
    // OnAfterCreated comes only with the first main frame; a later page attach, as after a
    // restart, is OnPageRestored. The parked address is navigated after the client has heard of
    // the page.
    if (first) browser->client_->OnAfterCreated(browser);
    else browser->client_->OnPageRestored(browser);
    if (!url.empty()) navigate(*browser, url);
}

void EngineRouter::onSessionDetached(const std::shared_ptr<EngineBrowser>& browser, const std::string& sessionId,
                                     const std::string& kind) {
    // Erased even when the browser is unknown, so no stale session keeps routing events.
    sessions_.erase(sessionId);
    if (!browser) return;
    {
        std::lock_guard<std::mutex> lock(browser->mutex_);
        std::erase(browser->sessions_, sessionId);
        std::erase_if(browser->iframeSessions_, [&](const auto& entry) { return entry.second == sessionId; });
    }
    // Losing the page session closes the whole browser, so every session still mapped to it,
    // iframes included, is removed too.
    if (kind != "page") return;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        it = it->second.browser == browser->id_ ? sessions_.erase(it) : std::next(it);
    }
    {
        std::lock_guard<std::mutex> lock(browser->mutex_);
        browser->closed_ = true;
        browser->created_ = false;
        browser->sessions_.clear();
        browser->iframeSessions_.clear();
    }
    // Erased before OnBeforeClose; the caller's shared_ptr keeps the browser alive through the
    // callback.
    browsers_.erase(browser->id_);
    browser->client_->OnBeforeClose(browser);
}

void EngineRouter::onProcessMessage(std::string_view frame) {
    const json message = json::parse(frame, nullptr, false);
    if (!message.is_object()) return;
    std::shared_ptr<EngineBrowser> browser = find(browserNumber(message));
    if (!browser) return;
    ProcessMessage out;
    out.name = stringMember(message, "pm");
    const auto args = message.find("args");
    if (args != message.end() && args->is_array()) {
        for (const json& arg : *args) {
            if (arg.is_string()) out.args.emplace_back(arg.get<std::string>());
            else out.args.emplace_back(std::nullopt);
        }
    }
    const std::string frameId = stringMember(message, "frameId");
    std::shared_ptr<EngineFrame> target = browser->GetMainFrame();
    // A message from any frame other than the main one gets a new EngineFrame built from its
    // frameId each time.
    if (!target || target->GetIdentifier() != frameId) target = std::make_shared<EngineFrame>(browser, frameId, false);
    browser->client_->OnProcessMessageReceived(browser, target, ProcessId::Renderer, out);
}

void EngineRouter::onEvent(const std::string& sessionId, const std::string& method, std::string_view frame) {
    auto it = sessions_.find(sessionId);
    // Events from a session not in sessions_ are dropped, so events with no session never reach a
    // client.
    if (it == sessions_.end()) return;
    std::shared_ptr<EngineBrowser> browser = find(it->second.browser);
    if (!browser) return;
    if (it->second.kind == "page" && (method == "Page.frameNavigated" || method == "Page.lifecycleEvent" ||
                                      method == "Page.navigatedWithinDocument")) {
        // The top document's address follows each top-frame commit, and the
        // history cache each top-frame load (while a commit is under way
        // Chromium answers no history).
        // Chromium writes a page's lone surrogates (a frame's name) as
        // escapes strict JSON refuses. An event that still cannot be read
        // is no commit: the address stays as it was.
        const json event = EngineLink::parseFrame(frame);
        const json& params = EngineLink::objectMember(event, "params");
        if (!params.empty()) {
            if (method == "Page.frameNavigated") {
                const json& frameInfo = EngineLink::objectMember(params, "frame");
                // A frame without parentId is the top frame, and a missing url leaves topUrl_
                // unchanged.
                if (!frameInfo.empty() && !frameInfo.contains("parentId") && frameInfo.contains("url")) {
                    std::lock_guard<std::mutex> lock(browser->mutex_);
                    browser->topUrl_ = stringMember(frameInfo, "url");
                }
            } else if (stringMember(params, "frameId") == it->second.targetId &&
                       (method == "Page.navigatedWithinDocument" || stringMember(params, "name") == "load")) {
                refreshHistory(browser);
            }
        }
    }
    // The one copy of an event; a screencast frame's goes to its decoder by move.
    if (method == "Page.screencastFrame") browser->client_->OnScreencastFrame(browser, sessionId, std::string(frame));
    else browser->client_->OnEngineEvent(browser, sessionId, method, std::string(frame));
}

void EngineRouter::onLost() {
    // Every session belonged to the lost engine. The browsers stay in browsers_ with closed_
    // untouched, so onRestarted can create them again.
    sessions_.clear();
    for (auto& [id, browser] : browsers_) {
        std::string url;
        {
            std::lock_guard<std::mutex> lock(browser->mutex_);
            browser->created_ = false;
            browser->sessionId_.clear();
            browser->sessions_.clear();
            browser->iframeSessions_.clear();
            url = browser->lastUrl_;
        }
        // The address is copied under the lock and reported outside it, so the client may call
        // back into the browser.
        browser->client_->OnLoadError(browser, kEngineLostError, "ERR_ENGINE_LOST", url);
    }
}

void EngineRouter::onGoneForGood() {
    for (auto& [id, browser] : browsers_) browser->client_->OnEngineGone(browser);
}

void EngineRouter::onRestarted() {
    for (auto& [id, browser] : browsers_) {
        {
            std::lock_guard<std::mutex> lock(browser->mutex_);
            // The last address is parked again, and onSessionAttached navigates to it once the new
            // page session attaches.
            browser->pendingUrl_ = browser->lastUrl_;
        }
        sendCreate(*browser);
    }
}

}  // namespace ZELK::UI
