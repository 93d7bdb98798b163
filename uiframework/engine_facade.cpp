#include "uiframework/engine_facade.h"

#include "uiframework/cef_module.h"
#include "uiframework/engine_router.h"

#include <nlohmann/json.hpp>

#include <atomic>

namespace ZELK::UI {

namespace {
std::atomic<int> g_nextBrowserId{1};
}

EngineFrame::EngineFrame(std::weak_ptr<EngineBrowser> browser, std::string id, bool isMain)
    : browser_(std::move(browser)), id_(std::move(id)), isMain_(isMain) {}

void EngineFrame::LoadURL(const std::string& url) {
    if (auto browser = browser_.lock()) {
        browser->post([url, frameId = isMain_ ? std::string() : id_](EngineRouter& router, EngineBrowser& self) {
            router.navigate(self, url, frameId);
        });
    }
}

void EngineFrame::ExecuteJavaScript(const std::string& code, const std::string& scriptUrl, int startLine) {
    (void)scriptUrl, (void)startLine;  // DevTools evaluates without a script address
    if (auto browser = browser_.lock()) {
        browser->post([code](EngineRouter& router, EngineBrowser& self) { router.evaluate(self, code); });
    }
}

void EngineFrame::SendProcessMessage(ProcessId target, const ProcessMessage& message) {
    if (target != ProcessId::Renderer) return;
    if (auto browser = browser_.lock()) {
        browser->post([frameId = id_, message](EngineRouter& router, EngineBrowser& self) {
            router.sendProcessMessage(self, frameId, message);
        });
    }
}

EngineBrowser::EngineBrowser(int id, std::shared_ptr<EngineClient> client, int width, int height, double scale)
    : id_(id), client_(std::move(client)), width_(width), height_(height), scale_(scale) {}

std::shared_ptr<EngineBrowser> EngineBrowser::Create(std::shared_ptr<EngineClient> client, const std::string& url,
                                                     int width, int height, double scale) {
    std::shared_ptr<EngineBrowser> browser(
        new EngineBrowser(g_nextBrowserId.fetch_add(1), std::move(client), width, height, scale));
    browser->pendingUrl_ = url;
    browser->lastUrl_ = url;
    browser->post([](EngineRouter& router, EngineBrowser& self) { router.add(self.shared_from_this()); });
    return browser;
}

std::shared_ptr<EngineFrame> EngineBrowser::GetMainFrame() {
    std::lock_guard<std::mutex> lock(mutex_);
    return mainFrame_;
}

std::shared_ptr<EngineFrame> EngineBrowser::GetFrame(const std::string& frameId) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!mainFrame_) return nullptr;
    if (mainFrame_->GetIdentifier() == frameId) return mainFrame_;
    return std::make_shared<EngineFrame>(weak_from_this(), frameId, false);
}

std::shared_ptr<EngineHost> EngineBrowser::GetHost() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!host_) host_ = std::make_shared<EngineHost>(weak_from_this());
    return host_;
}

void EngineBrowser::Reload() {
    post([](EngineRouter& router, EngineBrowser& self) { router.reload(self); });
}

bool EngineBrowser::CanGoBack() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return history_.currentIndex > 0;
}

bool EngineBrowser::CanGoForward() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return history_.currentIndex >= 0 && history_.currentIndex + 1 < static_cast<int>(history_.entries.size());
}

void EngineBrowser::GoBack() { goToOffset(-1); }
void EngineBrowser::GoForward() { goToOffset(1); }

void EngineBrowser::goToOffset(int offset) {
    post([offset](EngineRouter& router, EngineBrowser& self) { router.goToHistoryOffset(self, offset); });
}

std::string EngineBrowser::GetTopUrl() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return topUrl_;
}

std::vector<std::string> EngineBrowser::GetSessions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sessions_;
}

void EngineBrowser::CloseBrowser() {
    post([](EngineRouter& router, EngineBrowser& self) { router.close(self); });
}

void EngineBrowser::SendDevToolsCommand(const std::string& method, const std::string& params,
                                        std::function<void(const std::string& reply)> onReply,
                                        const std::string& sessionId) {
    post([method, params, onReply = std::move(onReply), sessionId](EngineRouter& router, EngineBrowser& self) {
        router.command(self, method, params, onReply, sessionId);
    });
}

bool EngineBrowser::IsCreated() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return created_;
}

bool EngineBrowser::IsClosed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

void EngineBrowser::post(std::function<void(EngineRouter&, EngineBrowser&)> task) {
    std::shared_ptr<CefModule> module = CefModule::current();
    if (!module || !module->isEngineAlive()) return;  // loads after a failed start are dropped
    std::weak_ptr<CefModule> weakModule = module;
    module->postTask([weakModule, self = shared_from_this(), task = std::move(task)] {
        if (auto m = weakModule.lock()) task(m->router(), *self);
    });
}

namespace {

using nlohmann::json;

const char* buttonName(EngineMouseButton button) {
    switch (button) {
        case EngineMouseButton::Middle: return "middle";
        case EngineMouseButton::Right: return "right";
        case EngineMouseButton::Left: break;
    }
    return "left";
}

const char* keyTypeName(EngineKeyEvent::Type type) {
    switch (type) {
        case EngineKeyEvent::Type::KeyDown: return "keyDown";
        case EngineKeyEvent::Type::KeyUp: return "keyUp";
        case EngineKeyEvent::Type::Char: return "char";
        case EngineKeyEvent::Type::RawKeyDown: break;
    }
    return "rawKeyDown";
}

}  // namespace

void EngineHost::input(const std::string& method, const std::string& params) {
    if (auto browser = browser_.lock()) browser->SendDevToolsCommand(method, params, nullptr);
}

void EngineHost::SendMouseClickEvent(const EngineMouseEvent& event, EngineMouseButton button, bool mouseUp,
                                     int clickCount) {
    input("Input.dispatchMouseEvent", json{{"type", mouseUp ? "mouseReleased" : "mousePressed"},
                                           {"x", event.x},
                                           {"y", event.y},
                                           {"modifiers", event.modifiers},
                                           {"button", buttonName(button)},
                                           {"clickCount", clickCount}}
                                          .dump());
}

void EngineHost::SendMouseMoveEvent(const EngineMouseEvent& event, bool mouseLeave) {
    input("Input.dispatchMouseEvent", json{{"type", "mouseMoved"},
                                           {"x", mouseLeave ? -1 : event.x},
                                           {"y", mouseLeave ? -1 : event.y},
                                           {"modifiers", event.modifiers}}
                                          .dump());
}

void EngineHost::SendMouseWheelEvent(const EngineMouseEvent& event, int deltaX, int deltaY) {
    input("Input.dispatchMouseEvent", json{{"type", "mouseWheel"},
                                           {"x", event.x},
                                           {"y", event.y},
                                           {"modifiers", event.modifiers},
                                           {"deltaX", deltaX},
                                           {"deltaY", deltaY}}
                                          .dump());
}

void EngineHost::SendKeyEvent(const EngineKeyEvent& event) {
    json params = {{"type", keyTypeName(event.type)},
                   {"modifiers", event.modifiers},
                   {"windowsVirtualKeyCode", event.windowsKeyCode},
                   {"nativeVirtualKeyCode", event.nativeKeyCode},
                   {"isSystemKey", event.isSystemKey}};
    if (!event.key.empty()) params["key"] = event.key;
    if (!event.code.empty()) params["code"] = event.code;
    if (!event.text.empty()) {
        params["text"] = event.text;
        params["unmodifiedText"] = event.text;
    }
    input("Input.dispatchKeyEvent", json(params).dump(-1, ' ', false, json::error_handler_t::replace));
}

void EngineHost::ImeSetComposition(const std::string& text, int selectionStart, int selectionEnd) {
    input("Input.imeSetComposition",
          json{{"text", text}, {"selectionStart", selectionStart}, {"selectionEnd", selectionEnd}}.dump(
              -1, ' ', false, json::error_handler_t::replace));
}

void EngineHost::ImeCommitText(const std::string& text) {
    input("Input.insertText", json{{"text", text}}.dump(-1, ' ', false, json::error_handler_t::replace));
}

void EngineHost::ImeCancelComposition() { ImeSetComposition(std::string(), 0, 0); }

void EngineHost::SetFocus(bool focus) {
    input("Emulation.setFocusEmulationEnabled", json{{"enabled", focus}}.dump());
}

void EngineHost::CloseBrowser() {
    if (auto browser = browser_.lock()) browser->CloseBrowser();
}

}  // namespace ZELK::UI
