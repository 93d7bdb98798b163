#pragma once

// A web view without a browser, in place of what createWebViewDefault makes,
// so screen logic runs in unit tests. It records what a screen asks of a web
// view (loads, scripts, handlers, cookies, close button, history, show target,
// size) and lets the test fire what a page and the engine would: navigation
// start, completion, failure, page-to-native addresses, native close, clicks
// and input on elements whose listeners the page has installed, and replies
// to scripts.
//
// It keeps the bridge's rules: a script asked for before the first show is
// dropped; one asked for while a load is under way waits for its completion;
// a reply callback runs at most once, and none after close.
//
// Threads: hooks fire on the test's thread, or (runHooksOnEngineThread) on a
// one-worker pool standing in for the engine thread, each fire* call waiting
// until its hook has returned. Thread-safe: mutex_ guards the records;
// delegates and callbacks are called outside it.

#include "uiframework/zelk_web_view.h"

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::Core {
class ThreadPool;
}

namespace ZELK::UI {

class FakeWebView : public IZELKWebView, public std::enable_shared_from_this<FakeWebView> {
public:
    struct Load {
        enum Kind { LocalHTML, Request, IframeRequests, HTMLString } kind;
        std::string page;  // page path, or the HTML text
        std::string base;  // base address of an HTML text
        std::shared_ptr<Core::IHTTPRequest> request;
        std::vector<std::shared_ptr<Core::IHTTPRequest>> requests;
    };
    using Responder = std::function<std::optional<std::pair<std::string, std::string>>(const std::string& script)>;

    FakeWebView();
    ~FakeWebView();

    // IZELKView
    void show() override;
    void showSync() override { show(); }
    void close() override;
    void setUIDelegate(std::weak_ptr<ZELKViewDelegate> delegate) override;
    void setWindowSize(float width, float height) override;
    void setShowTarget(ShowTarget target) override;

    // IZELKWebView
    void setWebViewDelegate(std::weak_ptr<ZELKWebViewDelegate> delegate) override;
    void loadLocalHTML(std::string page) override;
    void loadRequest(const std::shared_ptr<Core::IHTTPRequest>& request) override;
    void loadHTMLString(std::string_view html, std::string_view base) override;
    void loadIframeRequests(std::string page,
                            const std::vector<std::shared_ptr<Core::IHTTPRequest>>& requests) override;
    void reportMissingPage(std::string page) override;
    void evaluateJavascript(std::string script, std::function<void(std::string, std::string)> callback) override;
    void addJavascriptHandler(std::string name, std::function<void(std::string)> handler) override;
    std::string addJavascriptMessage(std::string name, std::string message) override;
    void goBack() override;
    bool canGoBack() override;
    void goForward() override;
    bool canGoForward() override;
    bool deleteCookies(std::string text) override;
    void setRequestList(std::vector<std::shared_ptr<Core::IHTTPRequest>> requests) override;
    void setCloseButtonEnabled(bool enabled) override;
    std::string topDocumentUrl() override;

    // ---- the test's side ----
    // From now on hooks run on a one-worker pool (the engine thread).
    void runHooksOnEngineThread();
    std::thread::id engineThreadId() const;
    // Queues `task` on the engine thread without waiting (runs it at once
    // when hooks run on the test's thread); false once the view is gone.
    bool postToEngine(std::function<void()> task);

    void fireLoadStart();
    // Completion: the page becomes ready and the scripts waiting for it run.
    void fireLoadDone();
    void firePageLoad() {
        fireLoadStart();
        fireLoadDone();
    }
    void fireLoadError(int code);
    // The delegate's answer; false without a delegate.
    bool fireScheme(const std::string& url);
    void fireNativeClose();
    // The page fires `event` ("click", "input") on the element named by `key`
    // (its XPath or id): each listener the page has installed for it since
    // the last load start calls its native handler once. Returns the number
    // of handler calls.
    int fireElementEvent(const std::string& key, const std::string& event = "click");

    // Scripts that ran in the page, in order.
    std::vector<std::string> evaluatedScripts() const;
    // Scripts waiting for the page to finish loading.
    std::vector<std::string> waitingScripts() const;
    std::size_t droppedScriptCount() const;
    // Answers the index-th evaluated script; false when it has no callback
    // waiting (answered already, none given, or the view closed).
    bool answerScript(std::size_t index, const std::string& result, const std::string& error = "");
    // Answers every later evaluated script it returns a value for.
    void setResponder(Responder responder);

    std::vector<Load> loads() const;
    std::vector<std::string> missingPages() const;
    std::vector<std::string> deletedCookies() const;
    std::vector<std::string> handlerNames() const;
    std::optional<bool> closeButtonEnabled() const;
    std::optional<ShowTarget> showTarget() const;
    std::optional<std::pair<float, float>> windowSize() const;
    int backCount() const;
    int forwardCount() const;
    void setHistory(bool canBack, bool canForward);
    // What topDocumentUrl answers from now on ("" at first).
    void setTopDocumentUrl(std::string url);
    int showCount() const;
    int closeCount() const;
    bool isShown() const;
    std::size_t requestListSize() const;

private:
    struct Evaluated {
        std::string script;
        std::function<void(std::string, std::string)> callback;  // emptied once called
    };

    // Runs `hook` on the hook thread and waits for it.
    void runHook(const std::function<void()>& hook);
    void runScript(Evaluated request);
    std::shared_ptr<ZELKWebViewDelegate> webDelegate() const;
    std::shared_ptr<ZELKViewDelegate> uiDelegateLocked() const;
    void startLoad(Load load);

    mutable std::mutex mutex_;
    std::weak_ptr<ZELKViewDelegate> uiDelegate_;
    std::weak_ptr<ZELKWebViewDelegate> webDelegate_;
    std::shared_ptr<Core::ThreadPool> engine_;
    std::thread::id engineId_;
    bool shown_ = false;
    bool everShown_ = false;
    bool ready_ = false;
    int shows_ = 0;
    int closes_ = 0;
    std::vector<Load> loads_;
    std::vector<std::string> missingPages_;
    std::vector<Evaluated> evaluated_;
    std::size_t documentStart_ = 0;  // first script of the current document in evaluated_
    std::vector<Evaluated> waiting_;
    std::size_t dropped_ = 0;
    Responder responder_;
    std::map<std::string, std::function<void(std::string)>> handlers_;
    std::map<std::string, std::string> messages_;
    std::vector<std::string> cookies_;
    std::optional<bool> closeButton_;
    std::optional<ShowTarget> showTarget_;
    std::optional<std::pair<float, float>> size_;
    int back_ = 0;
    int forward_ = 0;
    bool canBack_ = false;
    bool canForward_ = false;
    std::string topUrl_;
    std::size_t requestList_ = 0;
};

// The binding script a web view returns from addJavascriptMessage: the page
// calls window.BindObjectAsync with the name and hands the message on. Both
// go in as given, as the UI library pastes them.
std::string bindingScriptFor(const std::string& name, const std::string& message);

}  // namespace ZELK::UI
