#include "uiframework/engine_facade.h"

#include "uiframework/cef_module.h"
#include "uiframework/engine_router.h"

#include <atomic>

namespace ZELK::UI {

namespace {
std::atomic<int> g_nextBrowserId{1};
}

EngineFrame::EngineFrame(std::weak_ptr<EngineBrowser> browser, std::string id, bool isMain)
    : browser_(std::move(browser)), id_(std::move(id)), isMain_(isMain) {}

void EngineFrame::LoadURL(const std::string& url) {
    if (auto browser = browser_.lock()) {
        browser->post([url](EngineRouter& router, EngineBrowser& self) { router.navigate(self, url); });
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

void EngineBrowser::CloseBrowser() {
    post([](EngineRouter& router, EngineBrowser& self) { router.close(self); });
}

void EngineBrowser::SendDevToolsCommand(const std::string& method, const std::string& params,
                                        std::function<void(const std::string& reply)> onReply) {
    post([method, params, onReply = std::move(onReply)](EngineRouter& router, EngineBrowser& self) {
        router.command(self, method, params, onReply);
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

}  // namespace ZELK::UI
