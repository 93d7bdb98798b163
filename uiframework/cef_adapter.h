#pragma once

#include "uiframework/browser_traffic.h"
#include "uiframework/cef_handler.h"
#include "uiframework/javascript_processor.h"
#include "uiframework/reload_limiter.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ZELK::UI {

class ZELKWebViewWindow;

// The browser client the web layer creates: a CefHandler that turns the
// engine's DevTools events into the web view's navigation reports (start,
// completion, failure), asks the web view's delegate about page-to-native
// addresses, recovers from a missing cache entry and a dead renderer (both
// bounded), and asks the host program for an on-screen keyboard.
//
// Load events come for every frame: a start is a frame's document commit
// (error pages are none), a completion that frame's load event. Errors are
// Chromium's names turned into the screens' numbers; -3 is nobody's.
//
// Navigations to application schemes are always cancelled, in the page: the
// delegate is still asked and its model calls still run, but its answer
// cannot let the navigation through (the browser's external-protocol path
// would leave the page deaf to input for good). Those a document starts
// toward another frame are stopped in that document too; a document's
// redirect to one is cancelled at its response; one that a frame of another
// process started is reported to the delegate as the engine requests it.
// Each reaches the delegate once: a form the engine reports as planned is
// left to the guard of its frame when that frame is in the same process.
//
// A page's alert is shown in a message box over the layer's window on a
// display and answered when the box closes; elsewhere it is accepted.
//
// A top-level navigation that a frame of another process (a frame of
// another origin) started is refused. When the top document is replaced by
// a load the screen did not ask for (expectScreenLoad), the handlers and
// messages registered for the earlier page are dropped: they never answer
// a page the screen did not load. The engine's own blank page for an
// address it refused to load on top (a script address a frame of another
// origin aimed at the top frame, which the engine sees only as it commits)
// is undone: the page before it comes back with its handlers, which answer
// nothing in between.
//
// Thread: every callback and own operation on the engine thread.
class CefAdapter : public CefHandler {
public:
    // Render-process deaths reloaded within a minute, and ERR_CACHE_MISS
    // loads retried per address within a minute.
    static constexpr int kCrashReloadLimit = 3;
    static constexpr int kCacheMissRetryLimit = 2;
    // The engine's blocked page undone within a minute.
    static constexpr int kBlockedPageUndoLimit = 3;
    static constexpr int kHistoryAttempts = 3;

    CefAdapter(std::shared_ptr<ZELKWebViewWindow> webView, Platform::WindowHandle window, int windowMode,
               bool closeButton, void* hookModule, unsigned openGLSleepTime);

    virtual void navigationStarting();
    virtual void navigationFailed(int errorCode);
    virtual void navigationCompleted();
    // True when the navigation must not happen; true with no web view.
    virtual bool navigationSchemeProcess(std::string url);

    // The screen loads a page into the top frame (a load call or a step in
    // its history): the next top-level commit keeps the handlers. Any thread.
    void expectScreenLoad() { screenLoadPending_.store(true); }

    // Application addresses whose navigation the engine began because no
    // guard in the page stopped it (a frame of another process started it,
    // or the page's own markup gave a new frame that address), newest last,
    // the latest 64. Any thread.
    std::vector<std::string> engineRequestedApplicationAddresses() const;

    // The clock of the reload limits (tests step it).
    void setClock(std::function<ReloadLimiter::Clock::time_point()> clock) { clock_ = std::move(clock); }

    // EngineClient
    void OnAfterCreated(const std::shared_ptr<EngineBrowser>& browser) override;
    void setIframeRequests(RequestList requests) override;
    void OnSessionSetUp(const std::shared_ptr<EngineBrowser>& browser, const std::string& sessionId,
                        const std::string& kind, SessionSetUp& setUp) override;
    void OnEngineEvent(const std::shared_ptr<EngineBrowser>& browser, const std::string& sessionId,
                       const std::string& method, const std::string& event) override;
    // Scripts for the lost engine's page are answered with an error, and so
    // is every later one.
    void OnEngineGone(const std::shared_ptr<EngineBrowser>& browser) override;
    void OnLoadError(const std::shared_ptr<EngineBrowser>& browser, int errorCode, const std::string& errorText,
                     const std::string& failedUrl) override;
    void OnNavigateError(const std::shared_ptr<EngineBrowser>& browser, const std::string& frameId,
                         const std::string& url, const std::string& errorText, const std::string& loaderId) override;
    void OnRenderProcessTerminated(const std::shared_ptr<EngineBrowser>& browser) override;
    void OnPageRestored(const std::shared_ptr<EngineBrowser>& browser) override;
    bool OnBeforeBrowse(const std::shared_ptr<EngineBrowser>& browser, const std::string& frameId,
                        const std::string& url) override;
    void OnNavigationRequest(const std::shared_ptr<EngineBrowser>& browser, const std::string& frameId,
                             bool topFrame, const std::string& url) override;
    void OnInputModeChange(const std::shared_ptr<EngineBrowser>& browser, const std::string& inputMode) override;

    // The engine's text-input modes (OnVirtualKeyboardRequested).
    static int textInputMode(const std::string& inputMode);
    void OnVirtualKeyboardRequested(const std::shared_ptr<EngineBrowser>& browser, int inputMode);

private:
    void onLoadStart(const std::string& frameId, const std::string& loaderId);
    // A top-frame commit: drops the bindings unless the screen asked for it.
    // True for the engine's blocked page, which is undone once it has loaded
    // and is no load of the screen's.
    bool onTopCommit(const std::string& url, const std::string& fragment);
    // Goes back to the history entry before the current one, as a load of
    // the screen's; the held bindings are dropped when there is none. A
    // history request the engine does not answer is made again, `attempts`
    // in all.
    void restorePreviousTopDocument(const std::shared_ptr<EngineBrowser>& browser, int attempts);
    void onRequestedNavigation(const std::shared_ptr<EngineBrowser>& browser, const std::string& sessionId,
                               const std::string& frameId, const std::string& url, const std::string& reason);
    void rememberEngineRequest(const std::string& url);
    // The document veto: a top-level document another process's frame asked
    // for is refused; the delegate answers for the rest.
    bool vetoDocument(const std::shared_ptr<EngineBrowser>& browser, const std::string& frameId, const std::string& url);
    void onLoadEnd(const std::shared_ptr<EngineBrowser>& browser, const std::string& frameId);
    // Tells a frame's failure once its error page is in place.
    void reportFrameFailureWhenShown(const std::shared_ptr<EngineBrowser>& browser, const std::string& frameId);
    void onLoadError(const std::shared_ptr<EngineBrowser>& browser, const std::string& frameId, int errorCode,
                     const std::string& failedUrl, const std::string& loaderId);
    ReloadLimiter::Clock::time_point now() const { return clock_ ? clock_() : ReloadLimiter::Clock::now(); }

    const std::weak_ptr<ZELKWebViewWindow> webView_;
    std::function<ReloadLimiter::Clock::time_point()> clock_;
    ReloadLimiter crashReloads_{kCrashReloadLimit, std::chrono::seconds(60)};
    ReloadLimiter cacheMissRetries_{kCacheMissRetryLimit, std::chrono::seconds(60)};
    ReloadLimiter blockedPageUndos_{kBlockedPageUndoLimit, std::chrono::seconds(60)};
    // The bindings of the page the engine's blocked page replaced, until that
    // page is back.
    std::optional<JavascriptProcessor::Bindings> heldBindings_;
    bool undoOnLoad_ = false;  // the blocked page on top is undone at its load

    struct TrafficBrowser {
        std::mutex mutex;  // guards browser
        std::weak_ptr<EngineBrowser> browser;
    };
    const std::shared_ptr<TrafficBrowser> trafficBrowser_;
    // Requests, downloads, dialogs, pop-ups and the document veto.
    std::shared_ptr<BrowserTraffic> traffic_;

    // Engine thread only.
    std::set<std::string> started_;                   // frames whose load has started and not ended
    std::deque<std::string> seenCommits_;             // frame + loader of recent commits, newest last
    std::deque<std::string> reportedFailures_;        // loader ids of recent failures, newest last
    std::map<std::string, std::pair<std::string, std::string>> documentRequests_;  // request id -> (frame, URL)
    // A frame's failure, told once the frame shows its error page: a
    // navigation started in the frame before that is lost.
    struct FrameFailure {
        int code = 0;
        std::string url;
        std::string requestId;
        bool committed = false;  // the error page committed
        bool awaitSwap = false;  // it committed in another process, which the page's frame still has to give way to
        bool swapped = false;    // the page's frame gave way
    };
    std::map<std::string, FrameFailure> failingFrames_;  // frame id -> its failure, until told
    std::set<std::string> remoteFrames_;                 // frames of the top document shown by another process
    bool firstTopCommit_ = true;
    bool freshTarget_ = true;  // the page target shows only its empty first document
    std::deque<std::string> foreignTopRequests_;  // addresses other processes' frames asked the top frame to load

    std::atomic<bool> screenLoadPending_{false};

    mutable std::mutex engineRequestsMutex_;  // guards engineRequests_
    std::deque<std::string> engineRequests_;
};

}  // namespace ZELK::UI
