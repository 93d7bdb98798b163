/*
 * Handles a browser session's DevTools events: paused requests are vetoed, failed or decided by
 * the request interceptor on the engine IO thread, authentication is cancelled, JavaScript dialogs
 * are answered, downloads are saved through a save dialog, pop-ups go to the system browser and
 * file choosers are filled from a file dialog. Every command leaves through the sink given at
 * construction, addressed by session id. Blocking dialogs run on detached threads and come back
 * through a weak pointer, so the object must be owned by a shared_ptr. A download needs two
 * events, the save answer and the engine's completion, in either order; downloads_ holds the state
 * between them and whichever comes second moves the file.
 */
#include "uiframework/browser_traffic.h"

#include "uiframework/cef_module.h"
#include "uiframework/file_dialog.h"
#include "uiframework/system_browser.h"
#include "uiframework/ui_utilities.h"
#include "webview_subprocess/link/json_read.h"

#include "core/web_address.h"
#include "platform/file_system.h"

#include <nlohmann/json.hpp>

#include <thread>

namespace ZELK::UI {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The engine's suggested name as one plain file name.
std::string downloadName(const std::string& suggested) {
    // Keeps the text after the last slash; with no slash npos + 1 is 0, so the whole name stays:
    // "a/b.pdf" gives "b.pdf", and an empty or dot name becomes "download".
    std::string name = suggested.substr(suggested.find_last_of('/') + 1);
    if (name.empty() || name == "." || name == "..") name = "download";
    return name;
}

// `path`, or the first "name (n).ext" beside it that does not exist.
fs::path unusedPath(const fs::path& path) {
    // An existence check that errors counts as absent, so that path is returned.
    std::error_code ec;
    if (!fs::exists(path, ec)) return path;
    const std::string stem = path.stem().string();
    const std::string extension = path.extension().string();
    // Candidates run from "name (1).ext" to "name (999).ext": with "report.pdf" and "report
    // (1).pdf" taken the result is "report (2).pdf"; if all are taken the original path comes
    // back.
    for (int n = 1; n < 1000; ++n) {
        fs::path candidate = path.parent_path() / (stem + " (" + std::to_string(n) + ")" + extension);
        if (!fs::exists(candidate, ec)) return candidate;
    }
    return path;
}

// Moves a file, across file systems too; the target appears whole or not
// at all.
bool moveFile(const fs::path& from, const fs::path& to, std::error_code& ec) {
    // A plain rename is tried first; only a cross-device error falls back to copying, any other
    // error fails the move.
    fs::rename(from, to, ec);
    if (!ec) return true;
    if (ec != std::errc::cross_device_link) return false;
    ec.clear();
    // The copy goes to a hidden ".name.part" beside the target and is renamed into place, so the
    // target is never seen half written; a failed copy or rename removes the part file.
    const fs::path part = to.parent_path() / ("." + to.filename().string() + ".part");
    fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(part, to, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(part, ignored);
        return false;
    }
    // Once the target exists, a failure to remove the source still counts as success.
    fs::remove(from, ec);
    ec.clear();
    return true;
}

}  // namespace

BrowserTraffic::BrowserTraffic(CommandSink sink, FrameProbe remoteFrame, RequestInterceptor::ResponderSource responder)
    : sink_(std::move(sink)),
      remoteFrame_(std::move(remoteFrame)),
      interceptor_(std::move(responder)),
      opener_([](const std::string& url) { openInSystemBrowser(url); }),
      downloadFolder_([] {
          // Asked of the current engine module on each call; without a module the folder is empty,
          // which finishDownload treats as no folder.
          const std::shared_ptr<CefModule> module = CefModule::current();
          return module ? module->downloadFolder() : fs::path();
      }) {}

void BrowserTraffic::setIframeRequests(const std::vector<std::shared_ptr<Core::IHTTPRequest>>& requests) {
    interceptor_.setIframeRequests(requests);
}

// Fetch.enable makes the engine pause requests as Fetch.requestPaused events, which onEngineEvent
// answers.
std::vector<std::pair<std::string, std::string>> BrowserTraffic::sessionSetUp() {
    return {{"Fetch.enable", fetchEnableParams()}};
}

// The script evaluated in the page after a download is saved, built once.
const std::string& BrowserTraffic::downloadCompleteScript() {
    static const std::string script = "alert(\"\xeb\x8b\xa4\xec\x9a\xb4\xeb\xa1\x9c\xeb\x93\x9c \xec\x99\x84\xeb\xa3\x8c "
                                      "\xed\x95\x98\xec\x98\x80\xec\x8a\xb5\xeb\x8b\x88\xeb\x8b\xa4.\")";
    return script;
}

// Searches the frame tree reply for frameId. A frame counts as remote only when its security
// origin, or its URL when the origin is empty, has scheme http or https and is not a local
// address; an empty frameId or an absent frame gives false.
bool BrowserTraffic::isRemoteDocument(const std::string& frameTreeReply, const std::string& frameId) {
    using EngineLink::objectMember;
    using EngineLink::textMember;
    const json reply = EngineLink::parseFrame(frameTreeReply);
    // Depth first, without recursion: a page decides how deep its frames go.
    std::vector<const json*> pending = {&objectMember(objectMember(reply, "result"), "frameTree")};
    while (!pending.empty()) {
        const json& node = *pending.back();
        pending.pop_back();
        const json& frame = objectMember(node, "frame");
        if (!frameId.empty() && textMember(frame, "id") == frameId) {
            std::string origin = textMember(frame, "securityOrigin");
            if (origin.empty()) origin = textMember(frame, "url");
            // The scheme is everything before the first colon; with no colon the whole text is
            // taken, which matches neither scheme.
            const std::string scheme = origin.substr(0, origin.find(':'));
            return (scheme == "http" || scheme == "https") && !isLocalAddress(origin);
        }
        const auto children = node.find("childFrames");
        if (children == node.end() || !children->is_array()) continue;
        for (const json& child : *children) pending.push_back(&child);
    }
    return false;
}

// Returns true for each method it handles, even when nothing is sent; false marks a method it does
// not handle.
bool BrowserTraffic::onEngineEvent(const std::string& sessionId, const std::string& method, const std::string& event,
                                   const NavigationVeto& veto) {
    if (method == "Fetch.requestPaused") {
        std::optional<PausedRequest> request = PausedRequest::fromEvent(event);
        // An event that cannot be read is consumed with no answer sent.
        if (!request) return true;
        // A document response of, say, 302 whose location is an application address is failed with
        // Aborted; the veto is told of it but its return value is not used here.
        if (request->resourceType == "Document" && request->responseStage && request->responseStatus >= 300 &&
            request->responseStatus < 400 && isApplicationAddress(request->location)) {
            // Followed, the redirect would reach the browser's handling of
            // unknown schemes, after which the page takes no input.
            if (veto) veto(request->frameId, request->location);
            debugLog("redirect to an application scheme cancelled: %.300s\n", request->location.c_str());
            sink_(sessionId, "Fetch.failRequest", EngineLink::dumpText(json{{"requestId", request->requestId}, {"errorReason", "Aborted"}}));
            return true;
        }
        const std::string scheme = request->url.substr(0, request->url.find(':'));
        // Only request-stage document loads with an http, https or file scheme are offered to the
        // veto; a true answer aborts the load, anything else continues it.
        const bool vetoed = veto && request->resourceType == "Document" && !request->responseStage &&
                            (scheme == "http" || scheme == "https" || scheme == "file") &&
                            veto(request->frameId, request->url);
        if (vetoed) {
            sink_(sessionId, "Fetch.failRequest", EngineLink::dumpText(json{{"requestId", request->requestId}, {"errorReason", "Aborted"}}));
        } else {
            continuePaused(sessionId, *request);
        }
        return true;
    }
    if (method == "Fetch.authRequired") {
        if (std::optional<FetchCommand> cancel = cancelAuthCommand(event)) sink_(sessionId, cancel->method, cancel->params);
        return true;
    }
    if (method == "Page.javascriptDialogOpening") {
        onDialog(sessionId, event);
        return true;
    }
    if (method == "Page.downloadWillBegin") {
        onDownloadBegin(sessionId, event);
        return true;
    }
    if (method == "Page.downloadProgress") {
        onDownloadProgress(sessionId, event);
        return true;
    }
    if (method == "Page.windowOpen") {
        onWindowOpen(event);
        return true;
    }
    if (method == "Page.fileChooserOpened") {
        onFileChooser(sessionId, event);
        return true;
    }
    return false;
}

void BrowserTraffic::continuePaused(const std::string& sessionId, const PausedRequest& request) {
    // Requests whose decision does not depend on the frame's document are decided at once.
    if (!RequestInterceptor::dependsOnDocument(request)) {
        decideOnIoThread(sessionId, request, true);
        return;
    }
    // The frame's document is asked for now, not remembered from its
    // commit: the request may come before that commit's report. Without an
    // answer the document counts as local, so the script is refused.
    if (!remoteFrame_) {
        decideOnIoThread(sessionId, request, true);
        return;
    }
    std::weak_ptr<BrowserTraffic> weak = weak_from_this();
    // The probe answers asynchronously and a remote document becomes documentLocal false; the weak
    // pointer makes the answer do nothing once this object is gone.
    remoteFrame_(sessionId, request.frameId, [weak, sessionId, request](bool remote) {
        if (const std::shared_ptr<BrowserTraffic> self = weak.lock()) self->decideOnIoThread(sessionId, request, !remote);
    });
}

void BrowserTraffic::decideOnIoThread(const std::string& sessionId, const PausedRequest& request, bool documentLocal) {
    std::weak_ptr<BrowserTraffic> weak = weak_from_this();
    const bool posted = postToEngineIoThread([weak, sessionId, request, documentLocal] {
        const std::shared_ptr<BrowserTraffic> self = weak.lock();
        if (!self) return;  // the browser is gone; its session went with it
        // A paused request waits for its answer for ever: every path gives one.
        FetchCommand command;
        // Any exception from the interceptor becomes a failed request, so the request still gets
        // its answer.
        try {
            command = self->interceptor_.decide(request, documentLocal);
        } catch (const std::exception& e) {
            debugLog("paused request failed: %s: %.300s\n", e.what(), request.url.c_str());
            command = {"Fetch.failRequest",
                       EngineLink::dumpText(json{{"requestId", request.requestId}, {"errorReason", "Failed"}})};
        }
        self->sink_(sessionId, command.method, command.params);
    });
    // When the IO thread takes no job, the request continues unchanged from this thread.
    if (!posted) sink_(sessionId, "Fetch.continueRequest", EngineLink::dumpText(json{{"requestId", request.requestId}}));
}

void BrowserTraffic::onDownloadBegin(const std::string& sessionId, const std::string& event) {
    const json parsed = EngineLink::parseFrame(event);
    const json& params = EngineLink::objectMember(parsed, "params");
    const std::string guid = EngineLink::textMember(params, "guid");
    // A begin event without a guid is ignored, so later progress for it finds no entry.
    if (guid.empty()) return;
    const fs::path documents = Platform::FileSystem::documentDirectory();
    std::error_code ec;
    fs::create_directories(documents, ec);
    // The proposal is the suggested file name in the documents directory, which is created if
    // missing; errors creating it are ignored.
    const fs::path proposal = documents / downloadName(EngineLink::textMember(params, "suggestedFilename"));
    auto dialog = std::make_shared<FileDialog>(FileDialog::SaveAs{proposal.string()});
    {
        // The entry is made before the dialog thread starts, so the answer finds it unless the
        // engine has ended the download first.
        std::lock_guard<std::mutex> lock(downloadsMutex_);
        Download& download = downloads_[guid];
        download.sessionId = sessionId;
        download.proposal = proposal;
        download.dialog = dialog;
    }
    debugLog("download %s: asking where to save %s\n", guid.c_str(), EngineLink::textMember(params, "url").c_str());
    std::weak_ptr<BrowserTraffic> weak = weak_from_this();
    // The dialog blocks until the user ends it: never on the engine thread.
    try {
        std::thread([weak, guid, dialog] {
            std::vector<std::string> chosen;
            try {
                chosen = dialog->run();
            } catch (const std::exception& e) {
                debugLog("download %s: %s\n", guid.c_str(), e.what());
            }
            const std::shared_ptr<BrowserTraffic> self = weak.lock();
            if (!self) return;
            // Chosen saves to the first chosen path, Cancelled cancels the download, and any other
            // outcome takes the proposal, passed as an empty path.
            switch (dialog->outcome()) {
                case FileDialog::Outcome::Chosen: self->onSaveAnswer(guid, fs::path(chosen.front())); break;
                case FileDialog::Outcome::Cancelled: self->onSaveAnswer(guid, std::nullopt); break;
                default: self->onSaveAnswer(guid, fs::path()); break;  // no dialog: the proposal
            }
        }).detach();
    } catch (const std::system_error& e) {
        debugLog("download %s: no dialog thread, the proposal is taken: %s\n", guid.c_str(), e.what());
        // Without a thread the proposal is taken at once on this thread.
        onSaveAnswer(guid, fs::path());
    }
}

void BrowserTraffic::onSaveAnswer(const std::string& guid, std::optional<fs::path> target) {
    Download done;
    {
        std::lock_guard<std::mutex> lock(downloadsMutex_);
        const auto it = downloads_.find(guid);
        if (it == downloads_.end()) return;  // the engine ended it already
        Download& download = it->second;
        // A cancel tells the engine to stop; a copy already complete is removed now, otherwise the
        // guid waits in cancelled_ until the engine's final progress event removes the file.
        if (!target) {
            debugLog("download %s: cancelled in the save dialog\n", guid.c_str());
            sink_(download.sessionId, "Browser.cancelDownload", EngineLink::dumpText(json{{"guid", guid}}));
            std::error_code ec;
            if (download.complete) fs::remove(downloadFolder_() / guid, ec);
            else cancelled_.insert(guid);  // its copy is removed when the engine ends it
            downloads_.erase(it);
            return;
        }
        // Storing the target is half of the hand-off: if the engine has not finished,
        // onDownloadProgress moves the file when it does.
        download.target = std::move(target);
        if (!download.complete) return;  // moved when the engine has it all
        // The entry is moved out and the file moved after the lock is released, so the move does
        // not hold downloadsMutex_.
        done = std::move(download);
        downloads_.erase(it);
    }
    finishDownload(guid, done);
}

void BrowserTraffic::finishDownload(const std::string& guid, const Download& download) {
    // The engine's copy sits in the download folder with the guid as its name.
    const fs::path folder = downloadFolder_();
    // An empty target is the proposal, taken without a dialog: named when
    // the file is there, so that two downloads of one name both keep theirs.
    const fs::path target = download.target->empty() ? unusedPath(download.proposal) : *download.target;
    std::error_code ec;
    // A missing folder or a failed move removes the engine's copy, so nothing is kept and no alert
    // is shown.
    if (folder.empty() || !moveFile(folder / guid, target, ec)) {
        debugLog("download %s: not saved to %s: %s\n", guid.c_str(), target.c_str(),
                 folder.empty() ? "no download folder" : ec.message().c_str());
        fs::remove(folder / guid, ec);
        return;
    }
    debugLog("download %s: saved to %s\n", guid.c_str(), target.c_str());
    // Only a saved file shows the page alert.
    sink_(download.sessionId, "Runtime.evaluate", EngineLink::dumpText(json{{"expression", downloadCompleteScript()}}));
}

void BrowserTraffic::onDownloadProgress(const std::string& sessionId, const std::string& event) {
    (void)sessionId;
    const json parsed = EngineLink::parseFrame(event);
    const json& params = EngineLink::objectMember(parsed, "params");
    const std::string state = EngineLink::textMember(params, "state");
    // Only final states are handled; progress updates are ignored.
    if (state == "inProgress") return;
    const std::string guid = EngineLink::textMember(params, "guid");
    Download done;
    {
        std::lock_guard<std::mutex> lock(downloadsMutex_);
        const auto it = downloads_.find(guid);
        if (it == downloads_.end()) {
            // Cancelled in the dialog: whatever the engine kept goes.
            if (cancelled_.erase(guid) != 0) {
                std::error_code ec;
                fs::remove(downloadFolder_() / guid, ec);
            }
            return;
        }
        Download& download = it->second;
        // Any final state other than completed closes a save dialog still open; its later answer
        // then finds no entry and does nothing.
        if (state != "completed") {
            // Cancelled or interrupted: nothing is kept and nothing shown.
            debugLog("download %s: %s\n", guid.c_str(), state.c_str());
            if (download.dialog) download.dialog->close();
            std::error_code ec;
            fs::remove(downloadFolder_() / guid, ec);
            downloads_.erase(it);
            return;
        }
        // When completion comes before the user answers, the entry is marked complete and kept;
        // onSaveAnswer then finds complete set and finishes the move.
        download.complete = true;
        if (!download.target) return;  // moved once the dialog answers
        done = std::move(download);
        downloads_.erase(it);
    }
    finishDownload(guid, done);
}

void BrowserTraffic::onDialog(const std::string& sessionId, const std::string& event) {
    const json parsed = EngineLink::parseFrame(event);
    const json& params = EngineLink::objectMember(parsed, "params");
    const std::string type = EngineLink::textMember(params, "type");
    // The same accept answer serves beforeunload and every alert, whether answered here or on the
    // alert thread.
    const std::string accept = EngineLink::dumpText(json{{"accept", true}});
    if (type != "alert") {
        // Leaving the page is accepted; confirm and prompt are dismissed.
        sink_(sessionId, "Page.handleJavaScriptDialog",
              type == "beforeunload" ? accept : EngineLink::dumpText(json{{"accept", false}}));
        return;
    }
    const std::string text = EngineLink::textMember(params, "message");
    debugLog("page alert: %.500s\n", text.c_str());
    // Without an alert box the alert is accepted at once.
    if (!alertBox_) {
        sink_(sessionId, "Page.handleJavaScriptDialog", accept);
        return;
    }
    // The page waits for its alert to be closed, as it would in a browser;
    // the box blocks until then, so never on the engine thread.
    const CommandSink sink = sink_;
    const AlertBox box = alertBox_;
    try {
        std::thread([sink, box, sessionId, text, accept] {
            bool shown = false;
            try {
                shown = box(text);
            } catch (const std::exception& e) {
                debugLog("page alert: %s\n", e.what());
            }
            if (!shown) debugLog("page alert not shown: accepted\n");
            // The alert is accepted whether or not the box was shown, so the page does not stay
            // waiting.
            sink(sessionId, "Page.handleJavaScriptDialog", accept);
        }).detach();
    } catch (const std::system_error& e) {
        debugLog("page alert: no thread, accepted: %s\n", e.what());
        sink_(sessionId, "Page.handleJavaScriptDialog", accept);
    }
}

void BrowserTraffic::onWindowOpen(const std::string& event) {
    // A pop-up opens only through opener_, the system browser by default, never as an engine
    // window, and only for a web address requested with a user gesture.
    const json params = json::parse(event, nullptr, false).value("params", json::object());
    const std::string url = params.value("url", std::string());
    if (!params.value("userGesture", false)) {
        debugLog("pop-up without a user gesture dropped: %.300s\n", url.c_str());
        return;
    }
    if (!Core::isWebAddress(url)) {
        debugLog("pop-up to a non-web address dropped: %.300s\n", url.c_str());
        return;
    }
    if (opener_) opener_(url);
}

void BrowserTraffic::onFileChooser(const std::string& sessionId, const std::string& event) {
    const json params = json::parse(event, nullptr, false).value("params", json::object());
    // Without a backendNodeId there is no input to fill, so the chooser gets no answer.
    if (!params.contains("backendNodeId")) return;
    const int node = params.value("backendNodeId", 0);
    // Mode selectMultiple lets the dialog return several files; any other mode allows one.
    const bool multiple = params.value("mode", std::string()) == "selectMultiple";
    const CommandSink sink = sink_;
    // The dialog blocks until the user ends it: never on the engine thread.
    try {
        std::thread([sink, sessionId, node, multiple] {
            // The dialog offers every file type.
            FileDialog dialog({"*"}, multiple);
            std::vector<std::string> files;
            try {
                files = dialog.run();
            } catch (const std::exception& e) {
                debugLog("file chooser: %s\n", e.what());
            }
            if (files.empty()) return;  // cancelled: the input keeps its files
            sink(sessionId, "DOM.setFileInputFiles", EngineLink::dumpText(json{{"files", files}, {"backendNodeId", node}}));
        }).detach();
    } catch (const std::system_error& e) {
        // Without a thread nothing is sent, and the input keeps its files.
        debugLog("file chooser: no thread: %s\n", e.what());
    }
}

}  // namespace ZELK::UI
