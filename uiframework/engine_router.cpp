#include "uiframework/engine_router.h"

#include "uiframework/link_client.h"

#include <nlohmann/json.hpp>

namespace ZELK::UI {

using nlohmann::json;

void EngineRouter::add(const std::shared_ptr<EngineBrowser>& browser) {
    browsers_[browser->GetIdentifier()] = browser;
    sendCreate(*browser);
}

void EngineRouter::sendCreate(const EngineBrowser& browser) {
    if (!link_) return;
    link_->send(json{{"zelk", "createBrowser"},
                     {"browser", browser.id_},
                     {"width", browser.width_},
                     {"height", browser.height_},
                     {"scale", browser.scale_}}
                    .dump());
}

void EngineRouter::navigate(EngineBrowser& browser, const std::string& url) {
    std::string sessionId;
    {
        std::lock_guard<std::mutex> lock(browser.mutex_);
        if (browser.closed_) return;
        browser.lastUrl_ = url;
        if (!browser.created_) {
            browser.pendingUrl_ = url;
            return;
        }
        sessionId = browser.sessionId_;
    }
    if (link_) link_->sendCommand("Page.navigate", json{{"url", url}}.dump(), sessionId);
}

void EngineRouter::evaluate(EngineBrowser& browser, const std::string& code) {
    command(browser, "Runtime.evaluate", json{{"expression", code}}.dump(), nullptr);
}

void EngineRouter::command(EngineBrowser& browser, const std::string& method, const std::string& params,
                           std::function<void(const std::string&)> onReply) {
    std::string sessionId;
    {
        std::lock_guard<std::mutex> lock(browser.mutex_);
        if (!browser.created_ || browser.closed_) return;
        sessionId = browser.sessionId_;
    }
    if (link_) link_->sendCommand(method, params, sessionId, std::move(onReply));
}

bool EngineRouter::browserCommand(const std::string& method, const std::string& params,
                                  std::function<void(const std::string&)> onReply) {
    return link_ && link_->sendCommand(method, params, std::string(), std::move(onReply));
}

void EngineRouter::sendProcessMessage(EngineBrowser& browser, const std::string& frameId,
                                      const ProcessMessage& message) {
    if (!link_ || !browser.IsCreated() || browser.IsClosed()) return;
    json args = json::array();
    for (const auto& arg : message.args) args.push_back(arg ? json(*arg) : json(nullptr));
    link_->send(json{{"pm", message.name}, {"browser", browser.id_}, {"frameId", frameId}, {"args", args}}.dump());
}

void EngineRouter::close(EngineBrowser& browser) {
    {
        std::lock_guard<std::mutex> lock(browser.mutex_);
        if (browser.closed_) return;
    }
    if (link_) {
        link_->send(json{{"zelk", "closeBrowser"}, {"browser", browser.id_}}.dump());
        return;
    }
    // No engine to answer: the browser closes at once.
    std::shared_ptr<EngineBrowser> self = find(browser.id_);
    if (!self) return;
    {
        std::lock_guard<std::mutex> lock(browser.mutex_);
        browser.closed_ = true;
    }
    browsers_.erase(browser.id_);
    self->client_->OnBeforeClose(self);
}

std::shared_ptr<EngineBrowser> EngineRouter::find(int id) const {
    auto it = browsers_.find(id);
    return it == browsers_.end() ? nullptr : it->second;
}

void EngineRouter::onFrame(const std::string& frame) {
    const EngineLink::TopLevel top = EngineLink::scanTopLevel(frame);
    if (!top.valid) return;
    if (top.id) {
        if (link_) link_->dispatchReply(*top.id, frame);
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

void EngineRouter::onControl(const std::string& what, const std::string& frame) {
    const json message = json::parse(frame, nullptr, false);
    if (!message.is_object()) return;
    std::shared_ptr<EngineBrowser> browser = find(message.value("browser", 0));
    const std::string sessionId = message.value("sessionId", std::string());
    const std::string kind = message.value("kind", std::string());
    if (what == "sessionAttached" && browser) {
        sessions_[sessionId] = browser->id_;
        if (kind != "page") {
            if (link_) link_->send(json{{"zelk", "resume"}, {"sessionId", sessionId}}.dump());
            return;
        }
        bool first = false;
        std::string url;
        {
            std::lock_guard<std::mutex> lock(browser->mutex_);
            browser->sessionId_ = sessionId;
            browser->targetId_ = message.value("targetId", std::string());
            first = !browser->mainFrame_;
            // After an engine restart the page is a new target with a new main frame.
            if (first || browser->mainFrame_->GetIdentifier() != browser->targetId_) {
                browser->mainFrame_ = std::make_shared<EngineFrame>(browser, browser->targetId_, true);
            }
            browser->created_ = true;
            url.swap(browser->pendingUrl_);
        }
        if (!link_) return;
        // The library's own set-up, then the page may run.
        link_->sendCommand("Page.setLifecycleEventsEnabled", R"({"enabled":true})", sessionId);
        link_->send(json{{"zelk", "resume"}, {"sessionId", sessionId}}.dump());
        if (first) browser->client_->OnAfterCreated(browser);
        if (!url.empty()) navigate(*browser, url);
    } else if (what == "sessionDetached") {
        sessions_.erase(sessionId);
        if (kind != "page" || !browser) return;
        {
            std::lock_guard<std::mutex> lock(browser->mutex_);
            browser->closed_ = true;
            browser->created_ = false;
        }
        browsers_.erase(browser->id_);
        browser->client_->OnBeforeClose(browser);
    } else if (what == "targetCrashed" && browser) {
        std::string url;
        {
            std::lock_guard<std::mutex> lock(browser->mutex_);
            url = browser->lastUrl_;
        }
        browser->client_->OnLoadError(browser, kEngineLostError, "ERR_RENDERER_CRASHED", url);
    }
}

void EngineRouter::onProcessMessage(const std::string& frame) {
    const json message = json::parse(frame, nullptr, false);
    if (!message.is_object()) return;
    std::shared_ptr<EngineBrowser> browser = find(message.value("browser", 0));
    if (!browser) return;
    ProcessMessage out;
    out.name = message.value("pm", std::string());
    for (const json& arg : message.value("args", json::array())) {
        if (arg.is_string()) out.args.emplace_back(arg.get<std::string>());
        else out.args.emplace_back(std::nullopt);
    }
    const std::string frameId = message.value("frameId", std::string());
    std::shared_ptr<EngineFrame> target = browser->GetMainFrame();
    if (!target || target->GetIdentifier() != frameId) target = std::make_shared<EngineFrame>(browser, frameId, false);
    browser->client_->OnProcessMessageReceived(browser, target, ProcessId::Renderer, out);
}

void EngineRouter::onEvent(const std::string& sessionId, const std::string& method, const std::string& frame) {
    auto it = sessions_.find(sessionId);
    if (it == sessions_.end()) return;
    if (std::shared_ptr<EngineBrowser> browser = find(it->second)) browser->client_->OnEngineEvent(browser, method, frame);
}

void EngineRouter::onLost() {
    sessions_.clear();
    for (auto& [id, browser] : browsers_) {
        std::string url;
        {
            std::lock_guard<std::mutex> lock(browser->mutex_);
            browser->created_ = false;
            browser->sessionId_.clear();
            url = browser->lastUrl_;
        }
        browser->client_->OnLoadError(browser, kEngineLostError, "ERR_ENGINE_LOST", url);
    }
}

void EngineRouter::onRestarted() {
    for (auto& [id, browser] : browsers_) {
        {
            std::lock_guard<std::mutex> lock(browser->mutex_);
            browser->pendingUrl_ = browser->lastUrl_;
        }
        sendCreate(*browser);
    }
}

}  // namespace ZELK::UI
