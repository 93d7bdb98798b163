#include "uiframework/cef_adapter.h"

#include "uiframework/net_errors.h"
#include "uiframework/scheme_registration.h"
#include "uiframework/ui_utilities.h"
#include "uiframework/zelk_multi_layer_manager.h"
#include "uiframework/zelk_web_view_window.h"

#include "platform/window_list.h"
#include "webview_subprocess/link/json_read.h"

#include <nlohmann/json.hpp>

namespace ZELK::UI {

using nlohmann::json;
using EngineLink::objectMember;
using EngineLink::textMember;

namespace {

constexpr std::size_t kRecentLimit = 64;

// The error scripts get when the engine that ran their page was lost.
constexpr const char* kEngineLostScriptError = "Error: the engine was lost";

void remember(std::deque<std::string>& recent, std::string key) {
    recent.push_back(std::move(key));
    if (recent.size() > kRecentLimit) recent.pop_front();
}

bool seen(const std::deque<std::string>& recent, const std::string& key) {
    for (const std::string& k : recent) {
        if (k == key) return true;
    }
    return false;
}

}  // namespace

CefAdapter::CefAdapter(std::shared_ptr<ZELKWebViewWindow> webView, Platform::WindowHandle window, int windowMode,
                       bool closeButton, void* hookModule, unsigned openGLSleepTime)
    : CefHandler(std::move(window), windowMode, closeButton, hookModule, openGLSleepTime),
      webView_(webView),
      trafficBrowser_(std::make_shared<TrafficBrowser>()) {
    // The traffic handler outlives nothing of the adapter's but this cell:
    // its IO-worker answers reach the browser through it.
    std::shared_ptr<TrafficBrowser> cell = trafficBrowser_;
    auto browserOf = [cell] {
        std::lock_guard<std::mutex> lock(cell->mutex);
        return cell->browser.lock();
    };
    traffic_ = std::make_shared<BrowserTraffic>(
        [browserOf](const std::string& sessionId, const std::string& method, const std::string& params) {
            if (auto target = browserOf()) target->SendDevToolsCommand(method, params, nullptr, sessionId);
        },
        [browserOf](const std::string& sessionId, const std::string& frameId, std::function<void(bool)> answer) {
            auto target = browserOf();
            if (!target) return;  // the page is gone, and its requests with it
            target->SendDevToolsCommand(
                "Page.getFrameTree", "{}",
                [frameId, answer = std::move(answer)](const std::string& reply) {
                    answer(BrowserTraffic::isRemoteDocument(reply, frameId));
                },
                sessionId);
        },
        customSchemeResponder);
    // A page's alert is a message box over the layer's window, titled as
    // that window, when the window is on a display; else it is accepted at
    // once.
    traffic_->setAlertBox([owner = CefHandler::window()](const std::string& text) {
        const std::shared_ptr<Platform::Window> shown = owner.lock();
        if (!shown) return false;
        const std::string title = Platform::WindowList::instance().attributes(*shown).title;
        return shown->showMessageBox({title, text, Platform::MessageBoxIcon::Information});
    });
}

void CefAdapter::navigationStarting() {
    debugLog("navigationStarting\n");
    if (std::shared_ptr<ZELKWebViewWindow> view = webView_.lock()) view->navigationStarting(view.get(), nullptr);
}

void CefAdapter::navigationFailed(int errorCode) {
    debugLog("navigationFailed: %d\n", errorCode);
    if (std::shared_ptr<ZELKWebViewWindow> view = webView_.lock()) {
        view->navigationFailed(view.get(), nullptr, std::error_code(errorCode, std::generic_category()));
    }
}

void CefAdapter::navigationCompleted() {
    debugLog("navigationCompleted\n");
    getJavascriptProcessor()->onNavigationCompleted();
    if (std::shared_ptr<ZELKWebViewWindow> view = webView_.lock()) view->navigationCompleted(view.get(), nullptr);
}

bool CefAdapter::navigationSchemeProcess(std::string url) {
    std::shared_ptr<ZELKWebViewWindow> view = webView_.lock();
    if (!view) return true;  // a closing layer loads nothing more
    return view->navigationSchemeProcess(view.get(), url);
}

void CefAdapter::OnAfterCreated(const std::shared_ptr<EngineBrowser>& browser) {
    CefHandler::OnAfterCreated(browser);
    std::lock_guard<std::mutex> lock(trafficBrowser_->mutex);
    if (trafficBrowser_->browser.expired()) trafficBrowser_->browser = browser;
}

void CefAdapter::setIframeRequests(RequestList requests) {
    traffic_->setIframeRequests(requests);
    CefHandler::setIframeRequests(std::move(requests));
}

void CefAdapter::OnSessionSetUp(const std::shared_ptr<EngineBrowser>& browser, const std::string& sessionId,
                                const std::string& kind, SessionSetUp& setUp) {
    (void)browser, (void)sessionId, (void)kind;
    for (const auto& [method, params] : BrowserTraffic::sessionSetUp()) setUp.add(method, params);
}

void CefAdapter::OnEngineEvent(const std::shared_ptr<EngineBrowser>& browser, const std::string& sessionId,
                               const std::string& method, const std::string& event) {
    CefHandler::OnEngineEvent(browser, sessionId, method, event);
    // Paused documents of http, https and file: ask the delegate first; a
    // true answer aborts them (the -3 that follows reaches no one).
    if (traffic_->onEngineEvent(sessionId, method, event, [this, &browser](const std::string& frameId, const std::string& url) {
            return vetoDocument(browser, frameId, url);
        })) {
        return;
    }
    if (method != "Page.frameNavigated" && method != "Page.lifecycleEvent" && method != "Network.requestWillBeSent" &&
        method != "Network.loadingFailed" && method != "Page.frameRequestedNavigation" && method != "Page.frameDetached") {
        return;
    }
    const json parsed = EngineLink::parseFrame(event);
    const json& params = objectMember(parsed, "params");
    if (method == "Page.frameNavigated") {
        const json& frame = objectMember(params, "frame");
        const std::string frameId = textMember(frame, "id");
        const bool top = !frame.contains("parentId") && browser->GetMainFrame() &&
                         browser->GetMainFrame()->GetIdentifier() == frameId;
        const bool undone = top && onTopCommit(textMember(frame, "url"), textMember(frame, "urlFragment"));
        if (top && !frame.contains("unreachableUrl")) {
            // A new top document: the frames of the old one are gone.
            remoteFrames_.clear();
            failingFrames_.clear();
        }
        // A commit reported by another session than the page's is in another process.
        const std::vector<std::string> sessions = browser->GetSessions();
        const bool inPageProcess = !sessions.empty() && sessions.front() == sessionId;
        const bool wasRemote = remoteFrames_.count(frameId) != 0;
        if (inPageProcess) remoteFrames_.erase(frameId);
        else remoteFrames_.insert(frameId);
        if (frame.contains("unreachableUrl")) {  // an error page is no start
            if (auto failing = failingFrames_.find(frameId); failing != failingFrames_.end()) {
                failing->second.committed = true;
                // The page's own copy of the frame is swapped for this one.
                failing->second.awaitSwap = !inPageProcess && !wasRemote;
                reportFrameFailureWhenShown(browser, frameId);
            }
            return;
        }
        if (top && firstTopCommit_) {
            firstTopCommit_ = false;
            if (textMember(frame, "url") == "about:blank") return;  // the new page's empty document
        }
        if (undone) return;  // no load of the screen's
        onLoadStart(frameId, textMember(frame, "loaderId"));
    } else if (method == "Page.lifecycleEvent") {
        if (textMember(params, "name") != "load") return;
        const std::string frameId = textMember(params, "frameId");
        const std::shared_ptr<EngineFrame> main = browser->GetMainFrame();
        if (undoOnLoad_ && main && main->GetIdentifier() == frameId) {
            // Only now does the page's session take commands again: the
            // blocked page may have come in another process.
            undoOnLoad_ = false;
            restorePreviousTopDocument(browser, kHistoryAttempts);
            return;
        }
        onLoadEnd(browser, frameId);
    } else if (method == "Network.requestWillBeSent") {
        if (textMember(params, "type") != "Document") return;
        documentRequests_[textMember(params, "requestId")] = {textMember(params, "frameId"),
                                                              textMember(objectMember(params, "request"), "url")};
        if (documentRequests_.size() > kRecentLimit) documentRequests_.erase(documentRequests_.begin());
    } else if (method == "Page.frameDetached") {
        const std::string frameId = textMember(params, "frameId");
        if (textMember(params, "reason") != "swap") {
            // Removed: a failure it had is told by no error page.
            remoteFrames_.erase(frameId);
            failingFrames_.erase(frameId);
        } else if (auto failing = failingFrames_.find(frameId); failing != failingFrames_.end()) {
            // The page's own copy of the frame gave way to one in another process.
            failing->second.swapped = true;
            reportFrameFailureWhenShown(browser, frameId);
        }
    } else if (method == "Network.loadingFailed") {
        if (textMember(params, "type") != "Document") return;
        const std::string requestId = textMember(params, "requestId");
        std::pair<std::string, std::string> request;
        if (auto it = documentRequests_.find(requestId); it != documentRequests_.end()) {
            request = it->second;
            documentRequests_.erase(it);
        }
        const int code = EngineLink::flagMember(params, "canceled") ? NetError::kAborted
                                                                   : netErrorFromName(textMember(params, "errorText"));
        // A frame's failure is told once the frame shows its error page, as
        // the engine tells it: a navigation the screen starts in the frame
        // before then is cancelled when the error page replaces the frame.
        const std::shared_ptr<EngineFrame> main = browser ? browser->GetMainFrame() : nullptr;
        const bool subframe = !request.first.empty() && main && main->GetIdentifier() != request.first;
        if (subframe && code != NetError::kAborted && code != NetError::kCacheMiss) {
            FrameFailure& failure = failingFrames_[request.first];
            failure = FrameFailure{};
            failure.code = code;
            failure.url = request.second;
            failure.requestId = requestId;
            return;
        }
        onLoadError(browser, request.first, code, request.second, requestId);
    } else {
        onRequestedNavigation(browser, sessionId, textMember(params, "frameId"), textMember(params, "url"),
                              textMember(params, "reason"));
    }
}

bool CefAdapter::onTopCommit(const std::string& url, const std::string& fragment) {
    // The new target's empty first document replaces nothing.
    if (freshTarget_ && url == "about:blank") return false;
    freshTarget_ = false;
    undoOnLoad_ = false;
    if (screenLoadPending_.exchange(false)) {
        if (heldBindings_) getJavascriptProcessor()->giveBack(std::move(*heldBindings_));
        heldBindings_.reset();
        return false;
    }
    if (url == "about:blank" && fragment == "#blocked" && blockedPageUndos_.allow("blocked", now())) {
        debugLog("the engine put its blocked page on top: the page before it comes back once it has loaded\n");
        JavascriptProcessor::Bindings taken = getJavascriptProcessor()->takeBindings();
        if (!heldBindings_) heldBindings_ = std::move(taken);
        undoOnLoad_ = true;
        return true;
    }
    heldBindings_.reset();
    debugLog("the top document was replaced by a load the screen did not ask for: its handlers are dropped (%.300s%.300s)\n",
             url.c_str(), fragment.c_str());
    getJavascriptProcessor()->dropBindings();
    return false;
}

void CefAdapter::restorePreviousTopDocument(const std::shared_ptr<EngineBrowser>& browser, int attempts) {
    // The history is asked afresh: the browser's own copy follows commits
    // a moment later.
    std::weak_ptr<EngineBrowser> weak = browser;
    browser->SendDevToolsCommand("Page.getNavigationHistory", "{}", [this, weak, attempts](const std::string& text) {
        const std::shared_ptr<EngineBrowser> browser = weak.lock();  // holds this adapter, its client
        if (!browser) return;
        const std::optional<EngineHistory> history = parseNavigationHistory(text);
        if (!history && attempts > 1) {
            restorePreviousTopDocument(browser, attempts - 1);
            return;
        }
        if (!history || history->currentIndex < 1) {
            debugLog("no page before the engine's blocked page: the handlers are dropped\n");
            heldBindings_.reset();
            return;
        }
        expectScreenLoad();
        const int entryId = history->entries[static_cast<std::size_t>(history->currentIndex - 1)].first;
        browser->SendDevToolsCommand("Page.navigateToHistoryEntry", EngineLink::dumpText(json{{"entryId", entryId}}),
                                     nullptr);
    });
}

void CefAdapter::onRequestedNavigation(const std::shared_ptr<EngineBrowser>& browser, const std::string& sessionId,
                                       const std::string& frameId, const std::string& url, const std::string& reason) {
    // Reported by the session of the frame that asked: the page's own
    // session for its frames in its process, an iframe's session for a frame
    // of another process (another origin).
    const std::vector<std::string> sessions = browser->GetSessions();
    const bool fromOtherProcess = sessions.empty() || sessions.front() != sessionId;
    const std::shared_ptr<EngineFrame> main = browser->GetMainFrame();
    if (isApplicationAddress(url)) {
        // A form is reported here when it is planned, and then again by the
        // guard of its target frame when that frame is in the same process:
        // the guard's report is the one the delegate hears. Everything else
        // here started where no guard sees it (another process, a new frame).
        const std::string targetSession = browser->GetFrameSession(frameId);
        const bool sameProcess = targetSession.empty() || targetSession == sessionId;
        if (sameProcess && (reason == "formSubmissionGet" || reason == "formSubmissionPost")) {
            debugLog("application-scheme form submission left to its frame's guard: %s\n", url.c_str());
            return;
        }
        rememberEngineRequest(url);
        const bool handled = navigationSchemeProcess(url);
        debugLog("application-scheme navigation started by another frame, %s: %s\n",
                 handled ? "handled" : "not handled", url.c_str());
        return;
    }
    if (fromOtherProcess && main && frameId == main->GetIdentifier()) {
        remember(foreignTopRequests_, url);
        debugLog("a frame of another origin asked the top frame to load %.300s\n", url.c_str());
    }
}

void CefAdapter::rememberEngineRequest(const std::string& url) {
    std::lock_guard<std::mutex> lock(engineRequestsMutex_);
    remember(engineRequests_, url);
}

std::vector<std::string> CefAdapter::engineRequestedApplicationAddresses() const {
    std::lock_guard<std::mutex> lock(engineRequestsMutex_);
    return {engineRequests_.begin(), engineRequests_.end()};
}

bool CefAdapter::vetoDocument(const std::shared_ptr<EngineBrowser>& browser, const std::string& frameId,
                              const std::string& url) {
    const std::shared_ptr<EngineFrame> main = browser ? browser->GetMainFrame() : nullptr;
    if (main && frameId == main->GetIdentifier()) {
        for (auto it = foreignTopRequests_.begin(); it != foreignTopRequests_.end(); ++it) {
            if (*it != url) continue;
            foreignTopRequests_.erase(it);
            debugLog("top-level navigation started by a frame of another origin refused: %.300s\n", url.c_str());
            return true;
        }
    }
    return navigationSchemeProcess(url);
}

void CefAdapter::onLoadStart(const std::string& frameId, const std::string& loaderId) {
    // One commit may be reported by both its page and an iframe session.
    const std::string key = frameId + "\n" + loaderId;
    if (!loaderId.empty() && seen(seenCommits_, key)) return;
    remember(seenCommits_, key);
    started_.insert(frameId);
    navigationStarting();
}

void CefAdapter::onLoadEnd(const std::shared_ptr<EngineBrowser>& browser, const std::string& frameId) {
    if (started_.erase(frameId) == 0) return;
    navigationCompleted();
    if (browser) browser->GetHost()->SetFocus(true);
}

void CefAdapter::reportFrameFailureWhenShown(const std::shared_ptr<EngineBrowser>& browser, const std::string& frameId) {
    const auto failing = failingFrames_.find(frameId);
    if (failing == failingFrames_.end()) return;
    const FrameFailure failure = failing->second;
    if (!failure.committed || (failure.awaitSwap && !failure.swapped)) return;
    failingFrames_.erase(failing);
    onLoadError(browser, frameId, failure.code, failure.url, failure.requestId);
}

void CefAdapter::onLoadError(const std::shared_ptr<EngineBrowser>& browser, const std::string& frameId, int errorCode,
                             const std::string& failedUrl, const std::string& loaderId) {
    if (!loaderId.empty()) {
        if (seen(reportedFailures_, loaderId)) return;  // the navigate reply and the network event tell one failure
        remember(reportedFailures_, loaderId);
    }
    if (errorCode == NetError::kAborted) return;
    if (errorCode == NetError::kCacheMiss && !failedUrl.empty()) {
        if (cacheMissRetries_.allow(failedUrl, now())) {
            std::shared_ptr<EngineFrame> frame = frameId.empty() ? browser->GetMainFrame() : browser->GetFrame(frameId);
            if (frame) {
                if (frame->IsMain()) expectScreenLoad();  // the address the history held
                frame->LoadURL(failedUrl);
                return;
            }
        }
        debugLog("ERR_CACHE_MISS again for %s: reported\n", failedUrl.c_str());
    }
    // The top document is an error page now: scripts for the page that was
    // there, or for the one that did not come, have nothing to run in.
    const std::shared_ptr<EngineFrame> main = browser ? browser->GetMainFrame() : nullptr;
    if (main && !frameId.empty() && main->GetIdentifier() == frameId) {
        getJavascriptProcessor()->onPageGone("Error: the page did not load (" + std::to_string(errorCode) + ")", false);
    }
    navigationFailed(errorCode);
}

void CefAdapter::OnLoadError(const std::shared_ptr<EngineBrowser>& browser, int errorCode, const std::string& errorText,
                             const std::string& failedUrl) {
    (void)browser, (void)errorText, (void)failedUrl;
    // The engine was lost; its restart reloads the page, which runs what is
    // asked from now on.
    getJavascriptProcessor()->onPageGone(kEngineLostScriptError, true);
    navigationFailed(errorCode);
}

void CefAdapter::OnEngineGone(const std::shared_ptr<EngineBrowser>& browser) {
    (void)browser;
    getJavascriptProcessor()->onEngineGone(kEngineLostScriptError);
}

void CefAdapter::OnNavigateError(const std::shared_ptr<EngineBrowser>& browser, const std::string& frameId,
                                 const std::string& url, const std::string& errorText, const std::string& loaderId) {
    onLoadError(browser, frameId, netErrorFromName(errorText), url, loaderId);
}

void CefAdapter::OnRenderProcessTerminated(const std::shared_ptr<EngineBrowser>& browser) {
    started_.clear();
    const bool reload = crashReloads_.allow("renderer", now());
    getJavascriptProcessor()->onPageGone("Error: the page's renderer ended", reload);
    if (reload) {
        expectScreenLoad();  // the same page again
        browser->Reload();
    } else {
        debugLog("render process ended again: not reloaded\n");
    }
    navigationFailed(NetError::kRendererGone);
}

void CefAdapter::OnPageRestored(const std::shared_ptr<EngineBrowser>& browser) {
    // A new engine's page loads the last address again.
    freshTarget_ = true;
    expectScreenLoad();
    CefHandler::OnPageRestored(browser);
}

bool CefAdapter::OnBeforeBrowse(const std::shared_ptr<EngineBrowser>& browser, const std::string& frameId,
                                const std::string& url) {
    (void)browser, (void)frameId;
    return navigationSchemeProcess(url);
}

void CefAdapter::OnNavigationRequest(const std::shared_ptr<EngineBrowser>& browser, const std::string& frameId,
                                     bool topFrame, const std::string& url) {
    (void)browser, (void)frameId;
    // Cancelled in the page already, whatever the answer.
    const bool handled = navigationSchemeProcess(url);
    debugLog("application-scheme navigation (%s frame) cancelled in the page, %s: %s\n", topFrame ? "top" : "sub",
             handled ? "handled" : "not handled", url.c_str());
}

int CefAdapter::textInputMode(const std::string& inputMode) {
    static const std::map<std::string, int> kModes = {{"none", 1},  {"text", 2},    {"tel", 3},
                                                      {"url", 4},   {"email", 5},   {"numeric", 6},
                                                      {"decimal", 7}, {"search", 8}};
    auto it = kModes.find(inputMode);
    return it == kModes.end() ? 0 : it->second;
}

void CefAdapter::OnInputModeChange(const std::shared_ptr<EngineBrowser>& browser, const std::string& inputMode) {
    OnVirtualKeyboardRequested(browser, textInputMode(inputMode));
}

void CefAdapter::OnVirtualKeyboardRequested(const std::shared_ptr<EngineBrowser>& browser, int inputMode) {
    (void)browser;
    ZELKMultiLayerManager& manager = ZELKMultiLayerManager::getInstance();
    if (manager.isKeyboardShown() || inputMode == 1) return;
    const int keyboardType = inputMode == 5 ? 2 : inputMode == 6 ? 3 : 0;
    if (std::function<void(int)> callback = manager.getKeyboardCallback()) callback(keyboardType);
    manager.setKeyboardShown(true);
}

}  // namespace ZELK::UI
