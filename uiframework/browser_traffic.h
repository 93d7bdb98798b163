#pragma once

// A browser client's traffic beside navigation: paused requests (served,
// blocked, rewritten or continued on the IO worker), auth challenges
// (cancelled), downloads (saved by the engine into the documents folder; a
// completed one raises the completion alert in the top frame), JavaScript
// dialogs (answered at once, so a page never blocks), pop-ups (web
// addresses opened with a user gesture go to the system browser; the child
// closes the pop-up target) and the page's file chooser (the file dialog,
// then the chosen files set on the input).
//
// Threads: onEngineEvent on the engine thread; setIframeRequests on any
// thread; the sink may be called from the engine thread, the IO worker and
// file-dialog threads, so it must be thread-safe.

#include "uiframework/request_interceptor.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ZELK::UI {

class BrowserTraffic : public std::enable_shared_from_this<BrowserTraffic> {
public:
    // Sends one DevTools command to one of the browser's sessions.
    using CommandSink = std::function<void(const std::string& sessionId, const std::string& method,
                                           const std::string& params)>;
    // Whether the browser's top document is local (see isLocalAddress).
    using TopDocumentProbe = std::function<bool()>;
    // Opens a web address outside the app; the system browser by default.
    using Opener = std::function<void(const std::string& url)>;

    BrowserTraffic(CommandSink sink, TopDocumentProbe topDocumentLocal,
                   RequestInterceptor::ResponderSource responder);

    void setOpener(Opener opener) { opener_ = std::move(opener); }
    void setIframeRequests(const std::vector<std::shared_ptr<Core::IHTTPRequest>>& requests);

    // The commands a new page or iframe session needs before it runs.
    static std::vector<std::pair<std::string, std::string>> sessionSetUp();
    // The completion alert run in the top frame.
    static const std::string& downloadCompleteScript();

    // Asked once per paused http, https or file: document request (the
    // navigation veto); true cancels it as aborted.
    using NavigationVeto = std::function<bool(const std::string& frameId, const std::string& url)>;

    // Engine thread. True when the event was one of this handler's.
    bool onEngineEvent(const std::string& sessionId, const std::string& method, const std::string& event,
                       const NavigationVeto& veto = nullptr);
    // Engine thread: a paused request the navigation veto let through, or
    // any paused request when there is no veto, to the IO worker.
    void continuePaused(const std::string& sessionId, const PausedRequest& request);

private:
    void onDownloadProgress(const std::string& sessionId, const std::string& event);
    void onWindowOpen(const std::string& event);
    void onFileChooser(const std::string& sessionId, const std::string& event);

    const CommandSink sink_;
    const TopDocumentProbe topDocumentLocal_;
    RequestInterceptor interceptor_;
    Opener opener_;
    std::map<std::string, std::string> downloads_;  // engine thread: guid -> suggested name, until done
};

}  // namespace ZELK::UI
