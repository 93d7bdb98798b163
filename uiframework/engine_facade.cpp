/*
 * Implements the facade by turning each call into a task posted to the engine thread, where
 * EngineRouter does the work for the browser. Frames and hosts hold the browser only weakly and do
 * nothing once it is gone. Each posted task captures the browser strongly, so the browser lives
 * until its queued tasks run. Getters read the state kept under the browser's mutex. Commands
 * never touch that state directly; they go through post, which keeps them in call order.
 */
#include "uiframework/engine_facade.h"

#include "uiframework/cef_module.h"
#include "uiframework/engine_router.h"
#include "webview_subprocess/link/json_read.h"

#include <nlohmann/json.hpp>

#include <atomic>

namespace ZELK::UI {

namespace {
// Browser ids are process-wide, start at 1 and are taken atomically, so browsers created on
// different threads get distinct ids.
std::atomic<int> g_nextBrowserId{1};
}

EngineFrame::EngineFrame(std::weak_ptr<EngineBrowser> browser, std::string id, bool isMain)
    : browser_(std::move(browser)), id_(std::move(id)), isMain_(isMain) {}

void EngineFrame::LoadURL(const std::string& url) {
    if (auto browser = browser_.lock()) {
        // Sends an empty frame id for the main frame and its own id for any other frame. The URL
        // and id are captured by value because the frame may be gone when the task runs.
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
    // Only messages bound for the renderer are sent; a Browser target is dropped without notice.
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
    // The constructor is private, so make_shared cannot reach it, and the shared_ptr is built from
    // new instead.
    std::shared_ptr<EngineBrowser> browser(
        new EngineBrowser(g_nextBrowserId.fetch_add(1), std::move(client), width, height, scale));
    // These fields are set without the lock because no other thread holds the browser yet. The add
    // task is posted afterwards, so it sees them when it runs.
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
    // Any id other than the main frame's gets a new frame object on each call, known to the page
    // or not, so two calls with the same id return distinct objects.
    return std::make_shared<EngineFrame>(weak_from_this(), frameId, false);
}

std::shared_ptr<EngineHost> EngineBrowser::GetHost() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The host is created on first request and then shared by every later caller.
    if (!host_) host_ = std::make_shared<EngineHost>(weak_from_this());
    return host_;
}

void EngineBrowser::Reload() {
    post([](EngineRouter& router, EngineBrowser& self) { router.reload(self); });
}

bool EngineBrowser::CanGoBack() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // currentIndex is -1 before any history was read, so both checks are false then. With 3
    // entries and index 2, back is true and forward is false.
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

std::string EngineBrowser::GetFrameSession(const std::string& frameId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The main frame's id equals the page target's id, so it maps to the page session once one
    // exists.
    if (!sessionId_.empty() && frameId == targetId_) return sessionId_;
    const auto it = iframeSessions_.find(frameId);
    return it == iframeSessions_.end() ? std::string() : it->second;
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
    // Both a missing module and a dead engine drop the task without a trace.
    if (!module || !module->isEngineAlive()) return;  // loads after a failed start are dropped
    std::weak_ptr<CefModule> weakModule = module;
    // The task captures the browser strongly and the module weakly. The browser outlives the
    // queue, while a module torn down before the task runs turns the task into a no-op.
    module->postTask([weakModule, self = shared_from_this(), task = std::move(task)] {
        if (auto m = weakModule.lock()) task(m->router(), *self);
    });
}

using nlohmann::json;

void EngineHost::input(const json& command) {
    if (auto browser = browser_.lock())
        browser->SendDevToolsCommand(command["method"].get<std::string>(),
                                     EngineLink::dumpText(command["params"]), nullptr);
}

void EngineHost::SendMouseClickEvent(const CefMouseEvent& event, CefMouseButtonType button, bool mouseUp,
                                     int clickCount) {
    input(devToolsMouseClick(event, button, mouseUp, clickCount));
}

void EngineHost::SendMouseMoveEvent(const CefMouseEvent& event, bool mouseLeave) {
    input(devToolsMouseMove(event, mouseLeave));
}

void EngineHost::SendMouseWheelEvent(const CefMouseEvent& event, int deltaX, int deltaY) {
    input(devToolsMouseWheel(event, deltaX, deltaY));
}

void EngineHost::SendKeyEvent(const CefKeyEvent& event) { input(devToolsKeyEvent(event)); }

void EngineHost::ImeSetComposition(const std::u16string& text, const std::vector<CefCompositionUnderline>& underlines,
                                   const CefRange& replacementRange, const CefRange& selectionRange) {
    (void)underlines, (void)replacementRange;  // Chromium's command has neither
    input(devToolsImeSetComposition(text, selectionRange));
}

void EngineHost::ImeCommitText(const std::u16string& text, const CefRange& replacementRange, int relativeCursorPos) {
    (void)replacementRange, (void)relativeCursorPos;
    input(devToolsInsertText(text));
}

// Cancelling is sent as an empty composition with an empty selection.
void EngineHost::ImeCancelComposition() { input(devToolsImeSetComposition(std::u16string(), CefRange{0, 0})); }

void EngineHost::SetFocus(bool focus) {
    // Focus goes to the page session like the input events, so it is queued in order with them.
    input(json{{"method", "Emulation.setFocusEmulationEnabled"}, {"params", {{"enabled", focus}}}});
}

void EngineHost::CloseBrowser() {
    if (auto browser = browser_.lock()) browser->CloseBrowser();
}

}  // namespace ZELK::UI
