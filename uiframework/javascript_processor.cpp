/*
 * Tracks, under one mutex, the callbacks waiting for a reply by request id, the scripts queued
 * until a navigation completes, and the named handlers and messages for page calls. A request goes
 * out through registerLocked, which records its callback, and then send, which posts an evaluate
 * message to the main frame outside the lock. onEvaluateReply or onPageGone later take the
 * callback out and call it, also outside the lock. The error set by onEngineGone takes precedence
 * over goneError_ and is never reset in this code.
 */
#include "uiframework/javascript_processor.h"

#include <vector>

namespace ZELK::UI {

void JavascriptProcessor::addHandler(std::string name, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_.try_emplace(std::move(name), std::move(handler));
}

void JavascriptProcessor::addMessage(std::string name, std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.try_emplace(std::move(name), std::move(text));
}

std::shared_ptr<EngineFrame> JavascriptProcessor::registerLocked(const Deferred& request) {
    // try_emplace leaves an existing id untouched, so a request that reuses a pending id keeps the
    // earlier callback.
    pendingCallbacks_.try_emplace(request.requestId, request.callback);
    // Without a browser the request is dropped; its callback waits until the
    // browser closes and the pending table is cleared.
    return browser_ ? browser_->GetMainFrame() : nullptr;
}

void JavascriptProcessor::send(const std::shared_ptr<EngineFrame>& frame, const Deferred& request) {
    if (!frame) return;
    // The fields are the id, the script and two empty strings; replies use the same layout, with
    // the result and error in fields 2 and 3.
    frame->SendProcessMessage(ProcessId::Renderer,
                              ProcessMessage{kEvaluateJavascript, {request.requestId, request.script, "", ""}});
}

void JavascriptProcessor::evaluateJavascript(std::string requestId, std::string script, Callback callback) {
    Deferred request{std::move(callback), std::move(script), std::move(requestId)};
    std::shared_ptr<EngineFrame> frame;
    std::optional<std::string> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An engine error wins over a page error: after onEngineGone("lost"), resetReady clears
        // goneError_ but requests still fail with "lost".
        gone = engineGoneError_ ? engineGoneError_ : goneError_;
        if (!gone && !ready_) {
            // The callback is registered only when onNavigationCompleted sends the queued request.
            deferredScripts_.push_back(std::move(request));
            return;
        }
        if (!gone) frame = registerLocked(request);
    }
    if (gone) {
        // The callback runs after the lock is released, so it may call evaluateJavascript again.
        if (request.callback) request.callback(std::string(), *gone);
        return;
    }
    send(frame, request);
}

void JavascriptProcessor::resetReady() {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_ = false;
    goneError_.reset();
}

void JavascriptProcessor::onPageGone(const std::string& error, bool comingBack) {
    std::vector<Callback> answers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Callbacks are moved out under the lock and run after it is released, each with an empty
        // result and the error.
        for (auto& [id, callback] : pendingCallbacks_) answers.push_back(std::move(callback));
        pendingCallbacks_.clear();
        if (comingBack) {
            // With comingBack, queued scripts are kept for the next onNavigationCompleted and
            // goneError_ is left as it was.
            ready_ = false;
        } else {
            for (Deferred& request : deferredScripts_) answers.push_back(std::move(request.callback));
            deferredScripts_.clear();
            goneError_ = error;
        }
    }
    for (Callback& callback : answers) {
        if (callback) callback(std::string(), error);
    }
}

void JavascriptProcessor::onEngineGone(const std::string& error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Setting this before onPageGone makes requests arriving between the two locks fail at
        // once.
        engineGoneError_ = error;
    }
    onPageGone(error, false);
}

void JavascriptProcessor::onNavigationCompleted() {
    std::vector<std::pair<std::shared_ptr<EngineFrame>, Deferred>> outgoing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_ = true;
        goneError_.reset();
        // Frames are looked up under the lock in queue order, and the requests are sent after it
        // is released, in the same order.
        while (!deferredScripts_.empty()) {
            Deferred request = std::move(deferredScripts_.front());
            deferredScripts_.pop_front();
            std::shared_ptr<EngineFrame> frame = registerLocked(request);
            outgoing.emplace_back(std::move(frame), std::move(request));
        }
    }
    for (const auto& [frame, request] : outgoing) send(frame, request);
}

void JavascriptProcessor::onBindObject(std::string name) {
    Handler handler;
    std::string message;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto h = handlers_.find(name);
        auto m = messages_.find(name);
        // Both a handler and a message must exist. The handler is copied so that it runs with the
        // lock released.
        if (h == handlers_.end() || m == messages_.end()) return;
        handler = h->second;
        message = m->second;
    }
    handler(std::move(message));
}

void JavascriptProcessor::dropBindings() {
    Bindings dropped = takeBindings();  // destroyed outside the lock
}

JavascriptProcessor::Bindings JavascriptProcessor::takeBindings() {
    Bindings taken;
    std::lock_guard<std::mutex> lock(mutex_);
    taken.handlers.swap(handlers_);
    taken.messages.swap(messages_);
    return taken;
}

void JavascriptProcessor::giveBack(Bindings bindings) {
    std::lock_guard<std::mutex> lock(mutex_);
    // try_emplace keeps anything registered since takeBindings, and the taken entry under that
    // name is discarded.
    for (auto& [name, handler] : bindings.handlers) handlers_.try_emplace(name, std::move(handler));
    for (auto& [name, text] : bindings.messages) messages_.try_emplace(name, std::move(text));
}

bool JavascriptProcessor::onEvaluateReply(const std::string& requestId, std::string result, std::string error) {
    Callback callback;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = pendingCallbacks_.find(requestId);
        // For an unknown or already answered id nothing runs, so a second reply for the same id is
        // ignored.
        if (it == pendingCallbacks_.end()) return false;
        callback = std::move(it->second);
        pendingCallbacks_.erase(it);
    }
    callback(std::move(result), std::move(error));
    return true;
}

bool JavascriptProcessor::onProcessMessage(const ProcessMessage& message) {
    auto arg = [&message](std::size_t i) {
        // Missing or null arguments read as empty strings.
        return i < message.args.size() && message.args[i] ? *message.args[i] : std::string();
    };
    if (message.name == kEvaluateJavascript) {
        onEvaluateReply(arg(0), arg(2), arg(3));
        return true;
    }
    if (message.name == kBindObjectAsync) {
        onBindObject(arg(0));
        return true;
    }
    return false;
}

void JavascriptProcessor::setBrowser(std::shared_ptr<EngineBrowser> browser) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Queued scripts are kept; only the pending callbacks are dropped, without being called.
    if (!browser) pendingCallbacks_.clear();
    browser_ = std::move(browser);
}

std::size_t JavascriptProcessor::pendingCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pendingCallbacks_.size();
}

std::size_t JavascriptProcessor::deferredCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return deferredScripts_.size();
}

bool JavascriptProcessor::isReady() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ready_;
}

}  // namespace ZELK::UI
