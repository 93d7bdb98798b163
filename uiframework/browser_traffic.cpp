#include "uiframework/browser_traffic.h"

#include "uiframework/file_dialog.h"
#include "uiframework/system_browser.h"
#include "uiframework/ui_utilities.h"
#include "webview_subprocess/link/json_read.h"

#include "core/web_address.h"

#include <nlohmann/json.hpp>

#include <thread>

namespace ZELK::UI {

using nlohmann::json;

BrowserTraffic::BrowserTraffic(CommandSink sink, TopDocumentProbe topDocumentLocal,
                               RequestInterceptor::ResponderSource responder)
    : sink_(std::move(sink)),
      topDocumentLocal_(std::move(topDocumentLocal)),
      interceptor_(std::move(responder)),
      opener_([](const std::string& url) { openInSystemBrowser(url); }) {}

void BrowserTraffic::setIframeRequests(const std::vector<std::shared_ptr<Core::IHTTPRequest>>& requests) {
    interceptor_.setIframeRequests(requests);
}

std::vector<std::pair<std::string, std::string>> BrowserTraffic::sessionSetUp() {
    return {{"Fetch.enable", fetchEnableParams()}};
}

const std::string& BrowserTraffic::downloadCompleteScript() {
    static const std::string script = "alert(\"\xeb\x8b\xa4\xec\x9a\xb4\xeb\xa1\x9c\xeb\x93\x9c \xec\x99\x84\xeb\xa3\x8c "
                                      "\xed\x95\x98\xec\x98\x80\xec\x8a\xb5\xeb\x8b\x88\xeb\x8b\xa4.\")";
    return script;
}

bool BrowserTraffic::onEngineEvent(const std::string& sessionId, const std::string& method, const std::string& event,
                                   const NavigationVeto& veto) {
    if (method == "Fetch.requestPaused") {
        std::optional<PausedRequest> request = PausedRequest::fromEvent(event);
        if (!request) return true;
        const std::string scheme = request->url.substr(0, request->url.find(':'));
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
        const json params = json::parse(event, nullptr, false).value("params", json::object());
        const std::string type = params.value("type", std::string());
        if (type == "alert") debugLog("page alert: %.500s\n", params.value("message", std::string()).c_str());
        // Alerts and leaving the page are accepted; confirm and prompt are dismissed.
        const bool accept = type == "alert" || type == "beforeunload";
        sink_(sessionId, "Page.handleJavaScriptDialog", EngineLink::dumpText(json{{"accept", accept}}));
        return true;
    }
    if (method == "Page.downloadWillBegin") {
        const json params = json::parse(event, nullptr, false).value("params", json::object());
        downloads_[params.value("guid", std::string())] = params.value("suggestedFilename", std::string());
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
    const bool local = topDocumentLocal_ ? topDocumentLocal_() : false;
    std::weak_ptr<BrowserTraffic> weak = weak_from_this();
    const bool posted = postToEngineIoThread([weak, sessionId, request, local] {
        const std::shared_ptr<BrowserTraffic> self = weak.lock();
        if (!self) return;  // the browser is gone; its session went with it
        // A paused request waits for its answer for ever: every path gives one.
        FetchCommand command;
        try {
            command = self->interceptor_.decide(request, local);
        } catch (const std::exception& e) {
            debugLog("paused request failed: %s: %.300s\n", e.what(), request.url.c_str());
            command = {"Fetch.failRequest",
                       EngineLink::dumpText(json{{"requestId", request.requestId}, {"errorReason", "Failed"}})};
        }
        self->sink_(sessionId, command.method, command.params);
    });
    if (!posted) sink_(sessionId, "Fetch.continueRequest", EngineLink::dumpText(json{{"requestId", request.requestId}}));
}

void BrowserTraffic::onDownloadProgress(const std::string& sessionId, const std::string& event) {
    const json params = json::parse(event, nullptr, false).value("params", json::object());
    const std::string state = params.value("state", std::string());
    if (state == "inProgress") return;
    const std::string guid = params.value("guid", std::string());
    const auto it = downloads_.find(guid);
    const std::string name = it == downloads_.end() ? std::string() : it->second;
    if (it != downloads_.end()) downloads_.erase(it);
    debugLog("download %s: %s\n", state.c_str(), name.c_str());
    if (state != "completed") return;  // cancelled or interrupted: nothing shown
    sink_(sessionId, "Runtime.evaluate", EngineLink::dumpText(json{{"expression", downloadCompleteScript()}}));
}

void BrowserTraffic::onWindowOpen(const std::string& event) {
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
    if (!params.contains("backendNodeId")) return;
    const int node = params.value("backendNodeId", 0);
    const bool multiple = params.value("mode", std::string()) == "selectMultiple";
    const CommandSink sink = sink_;
    // The dialog blocks until the user ends it: never on the engine thread.
    try {
        std::thread([sink, sessionId, node, multiple] {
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
        debugLog("file chooser: no thread: %s\n", e.what());
    }
}

}  // namespace ZELK::UI
