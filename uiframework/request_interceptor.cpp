/*
 * Turns the engine's Fetch events into Fetch commands. PausedRequest::fromEvent reduces a
 * requestPaused event to the fields decide reads. decide then fulfils from the responder, fails,
 * continues, or swaps in a POST from the request list. setIframeRequests replaces that list under
 * the mutex, and postOverride copies it under the same mutex before searching. Auth challenges get
 * a cancel command, and postToEngineIoThread queues work on one lazily built worker thread.
 */
#include "uiframework/request_interceptor.h"

#include "core/string_util.h"
#include "protocol/http_request.h"
#include "uiframework/resource_scheme.h"
#include "uiframework/ui_utilities.h"
#include "webview_subprocess/link/json_read.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "core/thread_pool.h"

namespace ZELK::UI {

using nlohmann::json;

namespace {

std::string schemeOf(const std::string& url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos) return {};
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

bool isResourceAddress(const std::string& url) {
    const std::string scheme = schemeOf(url);
    if (scheme == kCustomScheme) return true;
    if (scheme != "http") return false;
    // http://zelksdkcustomscheme.local followed by the end, "/", "?", "#" or ":".
    const std::string origin = kMadeUpOrigin;
    if (url.size() < origin.size()) return false;
    std::string head = url.substr(0, origin.size());
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return head == origin && (url.size() == origin.size() || std::string("/?#:").find(url[origin.size()]) != std::string::npos);
}

// `reason` goes into errorReason unchanged. decide passes "Failed", "AccessDenied" or
// "BlockedByClient".
FetchCommand failRequest(const std::string& requestId, const char* reason) {
    return {"Fetch.failRequest", EngineLink::dumpText(json{{"requestId", requestId}, {"errorReason", reason}})};
}

// Fetch.fulfillRequest takes the body base64-encoded, so binary files pass intact. The status and
// headers come straight from the reply, so 404 and 500 replies reach the page as real responses.
FetchCommand fulfil(const std::string& requestId, const ResourceReply& reply) {
    json headers = json::array();
    for (const auto& [name, value] : reply.headers()) headers.push_back({{"name", name}, {"value", value}});
    return {"Fetch.fulfillRequest", EngineLink::dumpText(json{{"requestId", requestId},
                                                              {"responseCode", reply.status},
                                                              {"responseHeaders", headers},
                                                              {"body", Core::StringUtil::base64Encode(reply.body)}})};
}

FetchCommand continueRequest(const std::string& requestId) {
    return {"Fetch.continueRequest", EngineLink::dumpText(json{{"requestId", requestId}})};
}

}  // namespace

// Gives nothing for a non-object, another method, a missing request object or an empty requestId.
// The requestId test runs last, after every field is read.
std::optional<PausedRequest> PausedRequest::fromEvent(const std::string& eventJson) {
    const json event = EngineLink::parseFrame(eventJson);
    if (!event.is_object() || event.value("method", std::string()) != "Fetch.requestPaused") return std::nullopt;
    const json params = event.value("params", json::object());
    if (!params.contains("request") || !params["request"].is_object()) return std::nullopt;
    PausedRequest request;
    request.requestId = params.value("requestId", std::string());
    request.url = params["request"].value("url", std::string());
    // Fragments are not sent to Fetch's URL, but the rule compares whole
    // addresses as the page wrote them.
    if (params["request"].contains("urlFragment")) request.url += params["request"].value("urlFragment", std::string());
    request.method = params["request"].value("method", std::string());
    request.resourceType = params.value("resourceType", std::string());
    request.frameId = params.value("frameId", std::string());
    // Only response-stage events carry either of these members, so their presence marks the stage
    // even when the status is not an integer.
    request.responseStage = params.contains("responseStatusCode") || params.contains("responseErrorReason");
    if (const auto status = params.find("responseStatusCode"); status != params.end() && status->is_number_integer()) {
        request.responseStatus = status->get<int>();
    }
    // Header names are compared case-insensitively, and each Location header overwrites the last,
    // so the final one wins.
    if (const auto headers = params.find("responseHeaders"); headers != params.end() && headers->is_array()) {
        for (const json& header : *headers) {
            std::string name = EngineLink::textMember(header, "name");
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (name == "location") request.location = EngineLink::textMember(header, "value");
        }
    }
    if (request.requestId.empty()) return std::nullopt;
    return request;
}

bool isLocalAddress(const std::string& url) {
    const std::string scheme = schemeOf(url);
    return scheme == "file" || scheme == "data" || scheme == "blob" || scheme == "about" || isResourceAddress(url);
}

// The syntax check comes first, so "mailto:x" and "myapp:open" pass it while "1app:x", ":x" and
// colon-less relative paths return false. The lower-cased scheme is then tested against the
// browser's list, so "HTTPS:" is not an application address.
bool isApplicationAddress(const std::string& url) {
    // A scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    static const char* const kBrowserSchemes[] = {"http", "https", "file", "data", "about", "blob", "javascript", kCustomScheme};
    const std::string scheme = schemeOf(url);
    return std::none_of(std::begin(kBrowserSchemes), std::end(kBrowserSchemes),
                        [&](const char* own) { return scheme == own; });
}

// Two patterns: every request at the request stage, and Document responses at the response stage.
// handleAuthRequests makes the engine send Fetch.authRequired, which cancelAuthCommand answers.
std::string fetchEnableParams() {
    return EngineLink::dumpText(
        json{{"patterns", json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}},
                                       {{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Response"}}})},
             {"handleAuthRequests", true}});
}

std::optional<FetchCommand> cancelAuthCommand(const std::string& eventJson) {
    // Parsing without exceptions turns bad text into a discarded value, which fails is_object and
    // gives nothing.
    const json event = json::parse(eventJson, nullptr, false);
    if (!event.is_object() || event.value("method", std::string()) != "Fetch.authRequired") return std::nullopt;
    const std::string requestId = event.value("params", json::object()).value("requestId", std::string());
    if (requestId.empty()) return std::nullopt;
    return FetchCommand{"Fetch.continueWithAuth",
                        EngineLink::dumpText(json{{"requestId", requestId}, {"authChallengeResponse", {{"response", "CancelAuth"}}}})};
}

RequestInterceptor::RequestInterceptor(ResponderSource responder) : responder_(std::move(responder)) {}

// The copy is taken before locking, so even requests_ itself may be passed in. `old` takes the
// previous list and is destroyed after the lock is released, so the released requests drop their
// references outside the mutex.
void RequestInterceptor::setIframeRequests(const std::vector<std::shared_ptr<Core::IHTTPRequest>>& requests) {
    std::vector<std::shared_ptr<Core::IHTTPRequest>> copy = requests;  // the caller's own list may be passed
    std::vector<std::shared_ptr<Core::IHTTPRequest>> old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old.swap(requests_);
        requests_.swap(copy);
    }
}

// Only POST entries whose URL text equals request.url exactly (fragment included, see fromEvent)
// match. The list is copied under the lock so the comparisons run unlocked. The command replaces
// the method, body (base64) and headers with the entry's own.
std::optional<FetchCommand> RequestInterceptor::postOverride(const PausedRequest& request) const {
    std::vector<std::shared_ptr<Core::IHTTPRequest>> requests;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests = requests_;
    }
    std::shared_ptr<Core::IHTTPRequest> match;
    for (const std::shared_ptr<Core::IHTTPRequest>& entry : requests) {
        if (!entry || entry->getMethod() != Core::HTTPMethod::Post) continue;
        if (entry->getURL().toString() == request.url) match = entry;  // the last match wins
    }
    if (!match) return std::nullopt;
    json headers = json::array();
    for (const auto& [name, value] : match->getHeader()) headers.push_back({{"name", name}, {"value", value}});
    return FetchCommand{"Fetch.continueRequest",
                        EngineLink::dumpText(json{{"requestId", request.requestId},
                                                  {"method", "POST"},
                                                  {"postData", Core::StringUtil::base64Encode(match->getBody())},
                                                  {"headers", headers}})};
}

// Only request-stage scripts from non-local addresses depend on the document, so a caller can skip
// finding the frame's document for every other request.
bool RequestInterceptor::dependsOnDocument(const PausedRequest& request) {
    return !request.responseStage && request.resourceType == "Script" && !isLocalAddress(request.url);
}

FetchCommand RequestInterceptor::decide(const PausedRequest& request, bool documentLocal) const {
    if (request.responseStage) return continueRequest(request.requestId);
    if (isResourceAddress(request.url)) {
        // Both an empty source function and a source that returns null mean no responder.
        const std::shared_ptr<const ResourceResponder> responder = responder_ ? responder_() : nullptr;
        if (!responder) return failRequest(request.requestId, "Failed");
        const ResourceReply reply = responder->respond(request.url);
        if (reply.status == 0) {
            // %.300s caps the logged address at 300 characters.
            debugLog("scheme: refused (%s): %.300s\n", refusalName(reply.refusal), request.url.c_str());
            return failRequest(request.requestId, "AccessDenied");
        }
        return fulfil(request.requestId, reply);
    }
    if (schemeOf(request.url) == "file") {
        const std::shared_ptr<const ResourceResponder> responder = responder_ ? responder_() : nullptr;
        if (responder) {
            if (std::optional<ResourceReply> reply = responder->respondFromOverlay(request.url)) {
                return fulfil(request.requestId, *reply);
            }
        }
        return continueRequest(request.requestId);
    }
    if (documentLocal && dependsOnDocument(request)) {
        debugLog("script from another origin refused in a local document: %.300s\n", request.url.c_str());
        return failRequest(request.requestId, "BlockedByClient");
    }
    if (std::optional<FetchCommand> post = postOverride(request)) return *post;
    return continueRequest(request.requestId);
}

// The function-local static pool has one thread, so queued work runs in posting order. It is built
// on the first call. An enqueue that throws std::runtime_error is reported as false.
bool postToEngineIoThread(std::function<void()> work) {
    static Core::ThreadPool pool(1);
    try {
        pool.enqueue(std::move(work));
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

}  // namespace ZELK::UI
