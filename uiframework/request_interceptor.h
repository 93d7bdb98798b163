#pragma once

// What happens to each request the engine pauses in its Fetch domain, after
// the navigation veto: the custom scheme and the made-up host are served by
// the responder; file:// pages the overlay holds are answered from it; in a
// browser whose top document is local, scripts from any other origin fail
// (a remote script must never run beside the page bridge: asynchronous calls
// leave no remote frame on the stack for the bridge to refuse); a request
// whose address equals a POST entry of the request list, byte for byte, goes
// out as that entry's POST with its whole body and only its headers; all
// else continues unchanged. Auth challenges are cancelled.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ZELK::Core {
class IHTTPRequest;
}

namespace ZELK::UI {

class ResourceResponder;

// The parts of one Fetch.requestPaused event the decision reads.
struct PausedRequest {
    std::string requestId;
    std::string url;
    std::string method;
    std::string resourceType;  // "Document", "Script", "Image", ...
    std::string frameId;
    bool responseStage = false;  // paused at the response, not the request
    int responseStatus = 0;      // at the response stage
    std::string location;        // the response's Location header, if any

    // Nothing for text that is not such an event.
    static std::optional<PausedRequest> fromEvent(const std::string& eventJson);
};

// One Fetch command: its method and params (a JSON object text).
struct FetchCommand {
    std::string method;
    std::string params;
};

// file:, data:, blob:, about:, the custom scheme and the made-up host.
bool isLocalAddress(const std::string& url);
// An address of an application's own scheme: every scheme but those the
// browser serves (http, https, file, data, about, blob, javascript and the
// custom scheme). A navigation to one must never reach the browser.
bool isApplicationAddress(const std::string& url);

// The Fetch.enable params: every request, auth challenges included, and
// every document's response (a redirect to an application scheme is
// stopped there).
std::string fetchEnableParams();
// The answer to a Fetch.authRequired event: cancel. Nothing for text that
// is not such an event.
std::optional<FetchCommand> cancelAuthCommand(const std::string& eventJson);

// Thread-safe: the list is set on the caller's thread and read by the IO
// worker; decide runs on any thread.
class RequestInterceptor {
public:
    using ResponderSource = std::function<std::shared_ptr<const ResourceResponder>()>;

    // `responder` gives the registered scheme responder, or null while none
    // is (scheme requests then fail).
    explicit RequestInterceptor(ResponderSource responder);

    // Replaces the request list by a copy (the requests are shared, never changed).
    void setIframeRequests(const std::vector<std::shared_ptr<Core::IHTTPRequest>>& requests);

    // `documentLocal`: the document of the frame that asked for the request
    // is not a remote web document.
    FetchCommand decide(const PausedRequest& request, bool documentLocal) const;
    // Whether decide reads `documentLocal` for this request (a script from
    // another origin).
    static bool dependsOnDocument(const PausedRequest& request);

private:
    std::optional<FetchCommand> postOverride(const PausedRequest& request) const;

    const ResponderSource responder_;
    mutable std::mutex mutex_;  // guards requests_
    std::vector<std::shared_ptr<Core::IHTTPRequest>> requests_;
};

// Runs work on the engine's IO worker, one thread for the library, in
// posting order. False when it cannot take work (the process is ending).
bool postToEngineIoThread(std::function<void()> work);

}  // namespace ZELK::UI
