/*
 * Implements a scriptable web view for tests: the screen-facing calls record loads, scripts,
 * handlers and counters under one mutex, and the test-facing fire and answer calls play the
 * engine's part. A script runs only while the view is shown; after a load starts, it waits in
 * waiting_ until fireLoadDone flushes the queue in order. A responder or answerScript then
 * delivers its result by index into evaluated_. Delegates are held weakly and locked per call, and
 * every delegate call or callback goes through runHook, which uses the view's engine thread once
 * runHooksOnEngineThread has made one.
 */
#include "ui/testing/fake_web_view.h"

#include "core/thread_pool.h"
#include "ui/javascript_literal.h"

#include <utility>

namespace ZELK::UI {

// fireElementEvent looks for this exact text in evaluated scripts, so it must match byte for byte;
// name "h" and message "k" give window.BindObjectAsync("h").then(function(result)
// {h.postMessage("h",'k');}).
std::string bindingScriptFor(const std::string& name, const std::string& message) {
    return "window.BindObjectAsync(\"" + name + "\").then(function(result) {" + name + ".postMessage(\"" + name +
           "\",'" + message + "');})";
}

FakeWebView::FakeWebView() = default;

FakeWebView::~FakeWebView() {
    std::shared_ptr<Core::ThreadPool> engine;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The pool is swapped out under the lock and released after the block, so it is destroyed
        // with mutex_ free; the hooks it runs lock mutex_ themselves.
        engine.swap(engine_);
    }
}

void FakeWebView::runHooksOnEngineThread() {
    // One worker, so every hook posted here runs on a single thread whose id can be compared.
    auto pool = std::make_shared<Core::ThreadPool>(1);
    // The id is learned by running a task on the worker and waiting for its result.
    const std::thread::id id = pool->enqueue([] { return std::this_thread::get_id(); }).get();
    std::lock_guard<std::mutex> lock(mutex_);
    engine_ = std::move(pool);
    engineId_ = id;
}

std::thread::id FakeWebView::engineThreadId() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return engineId_;
}

bool FakeWebView::postToEngine(std::function<void()> task) {
    std::shared_ptr<Core::ThreadPool> engine;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        engine = engine_;
    }
    if (!engine) {
        // Without an engine thread, the task runs at once on the caller's thread.
        task();
        return true;
    }
    try {
        engine->enqueue(std::move(task));
    } catch (const std::runtime_error&) {
        return false;  // the view is being destroyed
    }
    return true;
}

void FakeWebView::runHook(const std::function<void()>& hook) {
    std::shared_ptr<Core::ThreadPool> engine;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        engine = engine_;
    }
    // A hook already on the engine thread runs inline; queueing it to its own single worker and
    // waiting would never finish.
    if (!engine || std::this_thread::get_id() == engineThreadId()) return hook();
    // get blocks until the hook has run, so callers may read what it wrote by reference, as
    // fireScheme does.
    engine->enqueue(hook).get();
}

std::shared_ptr<ZELKWebViewDelegate> FakeWebView::webDelegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return webDelegate_.lock();
}

std::shared_ptr<ZELKViewDelegate> FakeWebView::uiDelegateLocked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return uiDelegate_.lock();
}

// ---- IZELKView ----

void FakeWebView::show() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shown_ = true;
        everShown_ = true;
        ++shows_;
    }
    // The delegate is told after the lock is released, so it may call back into the view.
    if (auto delegate = uiDelegateLocked()) delegate->onShow(this);
}

void FakeWebView::close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Closing a hidden view does nothing, so closes_ and onClose count only real closes.
        if (!shown_) return;
        shown_ = false;
        ++closes_;
        // No reply reaches anyone after close.
        for (Evaluated& request : evaluated_) request.callback = nullptr;
        // Queued scripts are discarded and counted as dropped, like scripts asked for while
        // hidden.
        dropped_ += waiting_.size();
        waiting_.clear();
    }
    if (auto delegate = uiDelegateLocked()) delegate->onClose(this);
}

void FakeWebView::setUIDelegate(std::weak_ptr<ZELKViewDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    uiDelegate_ = std::move(delegate);
}

void FakeWebView::setWindowSize(float width, float height) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_ = std::make_pair(width, height);
}

void FakeWebView::setShowTarget(ShowTarget target) {
    std::lock_guard<std::mutex> lock(mutex_);
    showTarget_ = target;
}

// ---- IZELKWebView ----

void FakeWebView::setWebViewDelegate(std::weak_ptr<ZELKWebViewDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    webDelegate_ = std::move(delegate);
}

void FakeWebView::startLoad(Load load) {
    std::lock_guard<std::mutex> lock(mutex_);
    loads_.push_back(std::move(load));
    // Scripts asked for from now on queue until fireLoadDone; startLoad fires no delegate event,
    // the test does that.
    ready_ = false;
}

void FakeWebView::loadLocalHTML(std::string page) { startLoad({Load::LocalHTML, std::move(page), {}, {}, {}}); }

void FakeWebView::loadRequest(const std::shared_ptr<Core::IHTTPRequest>& request) {
    startLoad({Load::Request, {}, {}, request, {}});
}

void FakeWebView::loadHTMLString(std::string_view html, std::string_view base) {
    startLoad({Load::HTMLString, std::string(html), std::string(base), {}, {}});
}

void FakeWebView::loadIframeRequests(std::string page,
                                     const std::vector<std::shared_ptr<Core::IHTTPRequest>>& requests) {
    startLoad({Load::IframeRequests, std::move(page), {}, {}, requests});
}

void FakeWebView::reportMissingPage(std::string page) {
    std::lock_guard<std::mutex> lock(mutex_);
    missingPages_.push_back(std::move(page));
}

void FakeWebView::evaluateJavascript(std::string script, std::function<void(std::string, std::string)> callback) {
    Evaluated request{std::move(script), std::move(callback)};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A script asked for before the first show or while closed is dropped with its callback,
        // which is never called.
        if (!everShown_ || !shown_) {
            ++dropped_;  // no page to run it in
            return;
        }
        if (!ready_) {
            waiting_.push_back(std::move(request));
            return;
        }
    }
    // Run outside the lock, since a responder's answer calls the callback, which may call back
    // into the view.
    runScript(std::move(request));
}

void FakeWebView::runScript(Evaluated request) {
    Responder responder;
    std::size_t index;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The request, callback included, is copied into evaluated_; its index is how answerScript
        // finds it later.
        evaluated_.push_back(request);
        index = evaluated_.size() - 1;
        responder = responder_;
    }
    // Without a responder, the script stays unanswered until the test calls answerScript with its
    // index.
    if (!responder) return;
    // The responder returns a result and an error for an immediate answer, or nothing to leave the
    // script waiting.
    if (auto answer = responder(request.script)) answerScript(index, answer->first, answer->second);
}

void FakeWebView::addJavascriptHandler(std::string name, std::function<void(std::string)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_.emplace(std::move(name), std::move(handler));  // the first registration stays
}

std::string FakeWebView::addJavascriptMessage(std::string name, std::string message) {
    std::string script = bindingScriptFor(name, message);
    std::lock_guard<std::mutex> lock(mutex_);
    // Adding a name again replaces its message; the returned script is the text fireElementEvent
    // will search for.
    messages_[std::move(name)] = std::move(message);
    return script;
}

void FakeWebView::goBack() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++back_;
}

bool FakeWebView::canGoBack() {
    std::lock_guard<std::mutex> lock(mutex_);
    return canBack_;
}

void FakeWebView::goForward() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++forward_;
}

bool FakeWebView::canGoForward() {
    std::lock_guard<std::mutex> lock(mutex_);
    return canForward_;
}

bool FakeWebView::deleteCookies(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    cookies_.push_back(std::move(text));
    // Records the text and always reports success.
    return true;
}

void FakeWebView::setRequestList(std::vector<std::shared_ptr<Core::IHTTPRequest>> requests) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the number of requests is kept.
    requestList_ = requests.size();
}

void FakeWebView::setCloseButtonEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(mutex_);
    closeButton_ = enabled;
}

// ---- the test's side ----

void FakeWebView::fireLoadStart() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_ = false;
        // fireElementEvent only searches scripts evaluated after this point, so listeners added
        // for an earlier page never fire.
        documentStart_ = evaluated_.size();  // the old document's listeners are gone
    }
    runHook([this] {
        if (auto delegate = webDelegate()) delegate->navigationStarting(this, nullptr);
    });
}

void FakeWebView::fireLoadDone() {
    runHook([this] {
        // The delegate is told before the queue is flushed, so scripts it asks for queue behind
        // the ones already waiting.
        if (auto delegate = webDelegate()) delegate->navigationCompleted(this, nullptr);
        // Scripts keep queueing behind the waiting ones until all of those
        // ran, so none overtakes a script asked for before it.
        for (;;) {
            std::vector<Evaluated> due;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (waiting_.empty()) {
                    ready_ = true;
                    break;
                }
                due.swap(waiting_);
            }
            // Each script run here may queue more while ready_ is still false; the next pass takes
            // them, and ready_ is set only once a pass finds the queue empty.
            for (Evaluated& request : due) runScript(std::move(request));
        }
    });
}

void FakeWebView::fireLoadError(int code) {
    runHook([this, code] {
        // The code is passed as an std::error_code in the generic category.
        if (auto delegate = webDelegate())
            delegate->navigationFailed(this, nullptr, std::error_code(code, std::generic_category()));
    });
}

bool FakeWebView::fireScheme(const std::string& url) {
    bool handled = false;
    // handled is written by reference, which works because runHook returns only after the hook has
    // run; it stays false without a delegate.
    runHook([this, &url, &handled] {
        if (auto delegate = webDelegate()) handled = delegate->navigationSchemeProcess(this, url);
    });
    return handled;
}

void FakeWebView::fireNativeClose() {
    runHook([this] {
        if (auto delegate = webDelegate()) delegate->performNativeClose();
    });
}

int FakeWebView::fireElementEvent(const std::string& key, const std::string& event) {
    std::vector<std::pair<std::function<void(std::string)>, std::string>> calls;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A hidden view fires nothing and reports 0 calls.
        if (!shown_) return 0;
        // A script counts as a listener for the event when it contains addEventListener('<event>',
        // e.g. addEventListener('click'.
        const std::string listens = "addEventListener('" + event + "'";
        for (std::size_t i = documentStart_; i < evaluated_.size(); ++i) {
            const Evaluated& script = evaluated_[i];
            if (script.script.find(listens) == std::string::npos) continue;
            for (const auto& [name, message] : messages_) {
                // A message matches when it is the key itself or singleQuotedBody(key).
                if (message != key && message != singleQuotedBody(key)) continue;
                // The listening script must also contain that name's binding script, and the name
                // must have a handler; a handler is called once for each matching script.
                if (script.script.find(bindingScriptFor(name, message)) == std::string::npos) continue;
                auto handler = handlers_.find(name);
                if (handler != handlers_.end()) calls.emplace_back(handler->second, message);
            }
        }
    }
    // Handlers run after the lock is released, each through runHook; the result is the number of
    // calls made.
    for (auto& call : calls) runHook([&] { call.first(call.second); });
    return static_cast<int>(calls.size());
}

std::vector<std::string> FakeWebView::evaluatedScripts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> scripts;
    for (const Evaluated& request : evaluated_) scripts.push_back(request.script);
    return scripts;
}

std::vector<std::string> FakeWebView::waitingScripts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> scripts;
    for (const Evaluated& request : waiting_) scripts.push_back(request.script);
    return scripts;
}

std::size_t FakeWebView::droppedScriptCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

bool FakeWebView::answerScript(std::size_t index, const std::string& result, const std::string& error) {
    std::function<void(std::string, std::string)> callback;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // False for an index never evaluated, or while the view is hidden.
        if (index >= evaluated_.size() || !shown_) return false;
        callback = std::move(evaluated_[index].callback);
        // The callback is taken out and cleared, so each script is answered at most once.
        evaluated_[index].callback = nullptr;
    }
    // Also false when close cleared the callback or when it was answered already.
    if (!callback) return false;
    runHook([&] { callback(result, error); });
    return true;
}

void FakeWebView::setResponder(Responder responder) {
    std::lock_guard<std::mutex> lock(mutex_);
    responder_ = std::move(responder);
}

std::vector<FakeWebView::Load> FakeWebView::loads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return loads_;
}

std::vector<std::string> FakeWebView::missingPages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return missingPages_;
}

std::vector<std::string> FakeWebView::deletedCookies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cookies_;
}

std::vector<std::string> FakeWebView::handlerNames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> names;
    for (const auto& entry : handlers_) names.push_back(entry.first);
    return names;
}

std::optional<bool> FakeWebView::closeButtonEnabled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closeButton_;
}

std::optional<IZELKView::ShowTarget> FakeWebView::showTarget() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return showTarget_;
}

std::optional<std::pair<float, float>> FakeWebView::windowSize() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return size_;
}

int FakeWebView::backCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return back_;
}

int FakeWebView::forwardCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return forward_;
}

void FakeWebView::setHistory(bool canBack, bool canForward) {
    std::lock_guard<std::mutex> lock(mutex_);
    // These are what canGoBack and canGoForward answer; goBack and goForward only count calls.
    canBack_ = canBack;
    canForward_ = canForward;
}

std::string FakeWebView::topDocumentUrl() {
    std::lock_guard<std::mutex> lock(mutex_);
    return topUrl_;
}

void FakeWebView::setTopDocumentUrl(std::string url) {
    std::lock_guard<std::mutex> lock(mutex_);
    topUrl_ = std::move(url);
}

int FakeWebView::showCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shows_;
}

int FakeWebView::closeCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closes_;
}

bool FakeWebView::isShown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
}

std::size_t FakeWebView::requestListSize() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requestList_;
}

}  // namespace ZELK::UI
