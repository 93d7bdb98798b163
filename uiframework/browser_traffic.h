#pragma once

// A browser client's traffic beside navigation: paused requests (served,
// blocked, rewritten or continued on the IO worker), auth challenges
// (cancelled), downloads (see below), JavaScript dialogs (an alert is
// shown in the alert box when there is one and answered once it closes;
// everything else is answered at once, so a page never blocks), pop-ups (web
// addresses opened with a user gesture go to the system browser; the child
// closes the pop-up target) and the page's file chooser (the file dialog,
// then the chosen files set on the input).
//
// Downloads: the engine saves each under its guid into its download folder
// while the save dialog asks where it goes, proposing the documents folder
// and the suggested name (zenity, which asks before overwriting). Once the
// file is complete and the answer is in, it is moved there and the
// completion alert is raised in the top frame. A cancel cancels the
// download and keeps nothing. Without a display or zenity the proposal is
// taken, with " (n)" added to the name rather than overwrite a file.
//
// Threads: onEngineEvent on the engine thread; setIframeRequests on any
// thread; the sink may be called from the engine thread, the IO worker and
// file-dialog threads, so it must be thread-safe.

#include "uiframework/request_interceptor.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ZELK::UI {

class FileDialog;

class BrowserTraffic : public std::enable_shared_from_this<BrowserTraffic> {
public:
    // Sends one DevTools command to one of the browser's sessions.
    using CommandSink = std::function<void(const std::string& sessionId, const std::string& method,
                                           const std::string& params)>;
    // Answers, on the engine thread, whether the document now in frame
    // `frameId` (as session `sessionId` sees it) is a remote web document;
    // false when that cannot be told.
    using FrameProbe = std::function<void(const std::string& sessionId, const std::string& frameId,
                                          std::function<void(bool remote)> answer)>;
    // Opens a web address outside the app; the system browser by default.
    using Opener = std::function<void(const std::string& url)>;
    // Shows a page's alert text to the person and returns once it is closed;
    // false when nothing could be shown (no display, no dialog program).
    // Called on a thread of its own.
    using AlertBox = std::function<bool(const std::string& text)>;

    BrowserTraffic(CommandSink sink, FrameProbe remoteFrame, RequestInterceptor::ResponderSource responder);

    void setOpener(Opener opener) { opener_ = std::move(opener); }
    // Without one, alerts are accepted at once.
    void setAlertBox(AlertBox box) { alertBox_ = std::move(box); }
    // Where the engine saves downloads under their guids; the engine's
    // download folder by default.
    void setDownloadFolder(std::function<std::filesystem::path()> folder) { downloadFolder_ = std::move(folder); }
    void setIframeRequests(const std::vector<std::shared_ptr<Core::IHTTPRequest>>& requests);

    // The commands a new page or iframe session needs before it runs.
    static std::vector<std::pair<std::string, std::string>> sessionSetUp();
    // The completion alert run in the top frame.
    static const std::string& downloadCompleteScript();
    // Whether a Page.getFrameTree reply shows frame `frameId` holding a
    // remote web document (by its origin: an about:srcdoc frame has its
    // parent's). False when the frame is not in the tree or the reply cannot
    // be read.
    static bool isRemoteDocument(const std::string& frameTreeReply, const std::string& frameId);

    // Asked once per paused http, https or file: document request (the
    // navigation veto); true cancels it as aborted. Also asked about the
    // target of a document's redirect to an application scheme, which is
    // cancelled whatever the answer.
    using NavigationVeto = std::function<bool(const std::string& frameId, const std::string& url)>;

    // Engine thread. True when the event was one of this handler's.
    bool onEngineEvent(const std::string& sessionId, const std::string& method, const std::string& event,
                       const NavigationVeto& veto = nullptr);
    // Engine thread: a paused request the navigation veto let through, or
    // any paused request when there is no veto, to the IO worker. A script
    // from another origin is first checked against the document of the
    // frame that asks for it.
    void continuePaused(const std::string& sessionId, const PausedRequest& request);

private:
    struct Download;
    void onDownloadBegin(const std::string& sessionId, const std::string& event);
    void onDownloadProgress(const std::string& sessionId, const std::string& event);
    // Dialog thread: the save dialog's answer for `guid`.
    void onSaveAnswer(const std::string& guid, std::optional<std::filesystem::path> target);
    // Moves a complete download to its target and raises the alert. Any thread.
    void finishDownload(const std::string& guid, const Download& download);
    void onWindowOpen(const std::string& event);
    void onDialog(const std::string& sessionId, const std::string& event);
    void onFileChooser(const std::string& sessionId, const std::string& event);

    const CommandSink sink_;
    void decideOnIoThread(const std::string& sessionId, const PausedRequest& request, bool documentLocal);

    const FrameProbe remoteFrame_;
    RequestInterceptor interceptor_;
    Opener opener_;
    AlertBox alertBox_;
    std::function<std::filesystem::path()> downloadFolder_;

    struct Download {
        std::string sessionId;
        std::filesystem::path proposal;
        std::optional<std::filesystem::path> target;  // once the dialog answered; empty: the proposal
        bool complete = false;                        // the engine has the whole file
        std::shared_ptr<FileDialog> dialog;
    };
    std::mutex downloadsMutex_;  // guards downloads_
    std::map<std::string, Download> downloads_;  // by guid, until moved or cancelled
    std::set<std::string> cancelled_;            // cancelled before the engine ended them
};

}  // namespace ZELK::UI
