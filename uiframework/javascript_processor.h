#pragma once

#include "uiframework/engine_facade.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace ZELK::UI {

// Carries JavaScript traffic between one browser's native side and its
// pages: runs scripts in the main frame and hands each result to its reply
// callback once, holds scripts requested while a load is under way until the
// navigation completes, and delivers page calls of window.BindObjectAsync to
// the handler registered under the call's name.
//
// Thread-safe: registration and evaluation come from host threads, replies,
// page calls and the flush from the engine thread. mutex_ guards every
// member; handlers and callbacks are called outside it.
class JavascriptProcessor {
public:
    using Callback = std::function<void(std::string result, std::string error)>;
    using Handler = std::function<void(std::string message)>;

    // Process message names shared with the engine child.
    static constexpr const char* kEvaluateJavascript = "evaluateJavascript";
    static constexpr const char* kBindObjectAsync = "BindObjectAsync";
    static constexpr const char* kContextCreated = "contextCreated";

    // The first registration under a name stays in force.
    void addHandler(std::string name, Handler handler);
    void addMessage(std::string name, std::string text);

    // Sends now when ready, else queues in call order; answered at once
    // with the error while the page is gone (onPageGone).
    void evaluateJavascript(std::string requestId, std::string script, Callback callback);
    // A load starts: requests queue for its completion.
    void resetReady();
    // Ready, then every queued request goes out in order.
    void onNavigationCompleted();
    // The page the sent requests went to is gone (its renderer died, the
    // engine was lost, a load replaced it with an error page): no reply will
    // come, so each gets ("", error). With `comingBack` a new page is on its
    // way (a reload) and queued requests wait for it; without, queued
    // requests get the error too, and so does every new one until the next
    // load starts or completes.
    void onPageGone(const std::string& error, bool comingBack);
    // No engine will run this browser's pages again (it was lost with no
    // restart left): as onPageGone without a page coming back, and loads
    // started later do not lift it.
    void onEngineGone(const std::string& error);
    // A page call: the handler gets the message registered under `name`;
    // without both, nothing happens.
    void onBindObject(std::string name);
    // A reply: its callback runs at its first reply only and is then
    // forgotten; true when a callback ran.
    bool onEvaluateReply(const std::string& requestId, std::string result, std::string error);
    // Every handler and message, by name.
    struct Bindings {
        std::unordered_map<std::string, Handler> handlers;
        std::unordered_map<std::string, std::string> messages;
    };
    // Forgets every handler and message: the page they were registered for
    // was replaced by one the screen did not load. Later registrations
    // count again.
    void dropBindings();
    // As dropBindings, keeping what was dropped for giveBack.
    Bindings takeBindings();
    // Registers taken bindings again, each under a name nothing was
    // registered under since.
    void giveBack(Bindings bindings);
    // Routes one process message from the page side; false when unhandled.
    bool onProcessMessage(const ProcessMessage& message);

    // The browser the scripts go to; null when it closes, which also drops
    // the replies still pending (their callbacks never run).
    void setBrowser(std::shared_ptr<EngineBrowser> browser);

    std::size_t pendingCount() const;
    std::size_t deferredCount() const;
    bool isReady() const;

private:
    struct Deferred {
        Callback callback;
        std::string script;
        std::string requestId;
    };

    // Registers the callback under mutex_ and returns the frame to send to,
    // null when there is no browser.
    std::shared_ptr<EngineFrame> registerLocked(const Deferred& request);
    static void send(const std::shared_ptr<EngineFrame>& frame, const Deferred& request);

    mutable std::mutex mutex_;
    std::shared_ptr<EngineBrowser> browser_;
    std::unordered_map<std::string, Callback> pendingCallbacks_;
    std::deque<Deferred> deferredScripts_;
    std::unordered_map<std::string, Handler> handlers_;
    std::unordered_map<std::string, std::string> messages_;
    bool ready_ = false;
    std::optional<std::string> goneError_;  // set while no page will run a request
    std::optional<std::string> engineGoneError_;  // set for good once the engine is
};

}  // namespace ZELK::UI
