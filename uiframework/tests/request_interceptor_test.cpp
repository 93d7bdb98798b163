// What the Fetch worker answers for each paused request: served scheme
// files, overlay pages, the script barrier beside local pages, and the POST
// override of the request list.

#include "uiframework/page_overlay.h"
#include "uiframework/request_interceptor.h"
#include "uiframework/resource_scheme.h"

#include "core/string_util.h"
#include "protocol/http_request.h"
#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

namespace ZELK::UI {
namespace {

using nlohmann::json;

// Builds one entry for setIframeRequests: each header pair is set on an HTTPHeader by name, and
// the body is passed as given, embedded NUL bytes included.
std::shared_ptr<Core::IHTTPRequest> request(const std::string& url, Core::HTTPMethod method, std::string body,
                                            std::vector<std::pair<std::string, std::string>> headers = {}) {
    Core::HTTPHeader header;
    for (const auto& [name, value] : headers) header.setValue(name, value);
    return std::make_shared<Core::HTTPRequest>(Core::URL(url), method, header, std::move(body));
}

// Every paused request carries the id interception-1, which each test expects back in the
// command's params; the method is fixed at GET, so only the URL and resource type vary.
PausedRequest paused(const std::string& url, const std::string& type = "Document") {
    PausedRequest r;
    r.requestId = "interception-1";
    r.url = url;
    r.method = "GET";
    r.resourceType = type;
    return r;
}

class RequestInterceptorTest : public ::testing::Test {
protected:
    // The stylesheet exists on disk under root, while main.html exists only in the overlay, so the
    // cases can tell files the engine reads itself from pages that must be served.
    void SetUp() override {
        TestSupport::writeFile(root() / "css/main.css", "body{}");
        overlay.put(root() / "launcher/html/main.html", "<p>overlay</p>");
    }
    std::filesystem::path root() const { return dir / "html"; }

    TestSupport::TempDir dir{"intercept"};
    PageOverlay overlay;
    std::shared_ptr<const ResourceResponder> responder = std::make_shared<ResourceResponder>(root(), overlay);
    // The interceptor gets its responder through this callback; returning the fixture's shared
    // instance gives every decide the same root and overlay.
    RequestInterceptor interceptor{[this] { return responder; }};
};

TEST_F(RequestInterceptorTest, EachPausedRequestGetsOneAnswer) {
    struct Case {
        const char* what;
        PausedRequest request;
        bool documentLocal;
        const char* method;
        const char* detail;  // errorReason, responseCode, or "" to continue unchanged
    };
    const std::string fileRoot = "file://" + root().string();
    // documentLocal says whether the document that made the request is local. A missing scheme
    // file is still fulfilled, with 404, rather than failed, while the %2e%2e path is refused as
    // AccessDenied. A file on disk is continued, but an overlay page at a file address must be
    // served. In these cases scripts are blocked just when a local document loads them from a
    // remote host, and a host that merely begins with the made-up name counts as remote.
    const Case cases[] = {
        {"scheme file", paused("zelksdkcustomscheme://resources/css/main.css", "Stylesheet"), true,
         "Fetch.fulfillRequest", "200"},
        {"made-up host document", paused("http://zelksdkcustomscheme.local/css/main.css"), false, "Fetch.fulfillRequest",
         "200"},
        {"missing scheme file", paused("zelksdkcustomscheme://resources/none.png", "Image"), true, "Fetch.fulfillRequest",
         "404"},
        {"traversal", paused("zelksdkcustomscheme://resources/%2e%2e/x.html"), true, "Fetch.failRequest", "AccessDenied"},
        {"overlay page by file address", paused(fileRoot + "/launcher/html/main.html"), false, "Fetch.fulfillRequest",
         "200"},
        {"file on disk", paused(fileRoot + "/css/main.css", "Stylesheet"), true, "Fetch.continueRequest", ""},
        {"remote script in a local document", paused("http://127.0.0.1:9/evil.js", "Script"), true, "Fetch.failRequest",
         "BlockedByClient"},
        {"remote script in a remote document", paused("https://cdn.test/lib.js", "Script"), false,
         "Fetch.continueRequest", ""},
        {"local script in a local document", paused(fileRoot + "/js/app.js", "Script"), true, "Fetch.continueRequest", ""},
        {"remote image in a local document", paused("https://cdn.test/a.png", "Image"), true, "Fetch.continueRequest",
         ""},
        {"look-alike host is not the made-up one", paused("http://zelksdkcustomscheme.local.evil.test/a.js", "Script"),
         true, "Fetch.failRequest", "BlockedByClient"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FetchCommand command = interceptor.decide(c.request, c.documentLocal);
        EXPECT_EQ(command.method, c.method);
        const json params = json::parse(command.params);
        EXPECT_EQ(params["requestId"], "interception-1");
        // Each method is checked by its own field: failures by errorReason, fulfilments by
        // responseCode, and a plain continue by holding nothing but requestId.
        if (command.method == "Fetch.failRequest") {
            EXPECT_EQ(params["errorReason"], c.detail);
        } else if (command.method == "Fetch.fulfillRequest") {
            EXPECT_EQ(std::to_string(params["responseCode"].get<int>()), c.detail);
        } else {
            EXPECT_EQ(params.size(), 1u) << "continued unchanged";
        }
    }
}

// Served content arrives base64-encoded under body; the loop scans the name/value header list for
// Access-Control-Allow-Origin and expects it set to *.
TEST_F(RequestInterceptorTest, ServedBytesAndHeadersReachTheEngine) {
    const json params =
        json::parse(interceptor.decide(paused("http://zelksdkcustomscheme.local/launcher/html/main.html"), false).params);
    EXPECT_EQ(Core::StringUtil::base64DecodeString(params["body"]), "<p>overlay</p>");
    bool cors = false;
    for (const json& header : params["responseHeaders"]) {
        if (header["name"] == "Access-Control-Allow-Origin") cors = header["value"] == "*";
    }
    EXPECT_TRUE(cors);
}

// With no responder from the callback, a scheme file the fixture could serve is failed instead of
// fulfilled.
TEST_F(RequestInterceptorTest, WithoutARegisteredResponderSchemeRequestsFail) {
    RequestInterceptor unregistered{[] { return std::shared_ptr<const ResourceResponder>(); }};
    EXPECT_EQ(unregistered.decide(paused("zelksdkcustomscheme://resources/css/main.css"), true).method,
              "Fetch.failRequest");
}

TEST_F(RequestInterceptorTest, PostEntriesRewriteOnlyTheirExactAddress) {
    // The explicit length keeps the NUL inside the string, so the decoded postData must match all
    // 7 bytes.
    const std::string body("a=1\0b=2", 7);  // the NUL and what follows are sent too
    // Two entries share the frame address and the second is used; the GET and None entries give no
    // override even at their own exact address.
    interceptor.setIframeRequests({
        request("http://127.0.0.1:8080/frame", Core::HTTPMethod::Post, "first", {{"X-Old", "1"}}),
        request("http://127.0.0.1:8080/frame", Core::HTTPMethod::Post, body,
                {{"Content-Type", "application/x-www-form-urlencoded"}, {"X-Token", "t"}}),
        request("http://127.0.0.1:8080/get", Core::HTTPMethod::Get, "ignored"),
        request("http://127.0.0.1:8080/none", Core::HTTPMethod::None, "ignored"),
    });
    const FetchCommand post = interceptor.decide(paused("http://127.0.0.1:8080/frame"), false);
    ASSERT_EQ(post.method, "Fetch.continueRequest");
    const json params = json::parse(post.params);
    EXPECT_EQ(params["method"], "POST");
    EXPECT_EQ(Core::StringUtil::base64DecodeString(params["postData"]), body);
    std::map<std::string, std::string> headers;
    for (const json& header : params["headers"]) headers[header["name"]] = header["value"];
    EXPECT_EQ(headers, (std::map<std::string, std::string>{{"Content-Type", "application/x-www-form-urlencoded"},
                                                            {"X-Token", "t"}}))
        << "the last matching entry wins and only its headers remain";

    // Matching is on the whole address as written: a query string or a change of case makes
    // another address.
    for (const char* other : {"http://127.0.0.1:8080/frame?x=1", "http://127.0.0.1:8080/FRAME",
                              "http://127.0.0.1:8080/get", "http://127.0.0.1:8080/none"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(json::parse(interceptor.decide(paused(other), false).params).size(), 1u) << "continued unchanged";
    }
    // An empty list removes every override, so the frame address is continued unchanged again.
    interceptor.setIframeRequests({});
    EXPECT_EQ(json::parse(interceptor.decide(paused("http://127.0.0.1:8080/frame"), false).params).size(), 1u);
}

// In headers each invalid UTF-8 sequence becomes one U+FFFD, the bytes EF BF BD: the lone E9 after
// caf, and EA B0, which starts a three-byte character and stops short. The body goes out
// base64-encoded, so its bytes pass through unchanged.
TEST_F(RequestInterceptorTest, PostEntryBytesThatAreNotUtf8StillGetAnAnswer) {
    // A program's header may carry raw bytes (a Latin-1 name, a cut
    // character): the paused request is answered all the same.
    interceptor.setIframeRequests({request("http://127.0.0.1:8080/frame", Core::HTTPMethod::Post, "\xff\xfe",
                                           {{"X-Name", "caf\xe9"}, {"X-Cut", "\xea\xb0"}})});
    FetchCommand post;
    ASSERT_NO_THROW(post = interceptor.decide(paused("http://127.0.0.1:8080/frame"), false));
    ASSERT_EQ(post.method, "Fetch.continueRequest");
    const json params = json::parse(post.params);
    EXPECT_EQ(Core::StringUtil::base64DecodeString(params["postData"]), "\xff\xfe") << "the body is sent as it is";
    std::map<std::string, std::string> headers;
    for (const json& header : params["headers"]) headers[header["name"]] = header["value"];
    EXPECT_EQ(headers["X-Name"], "caf\xef\xbf\xbd");
    EXPECT_EQ(headers["X-Cut"], "\xef\xbf\xbd");
}

// The request sits nested in params; fromEvent joins url and urlFragment into one URL and reads
// resourceType from the outer params. With no response fields in the event, responseStage is
// false. Another event method or unparsable JSON yields no request.
TEST(RequestInterceptorEventsTest, EventsAreReadAndAuthIsCancelled) {
    const std::string event = json{{"method", "Fetch.requestPaused"},
                                   {"sessionId", "S"},
                                   {"params",
                                    {{"requestId", "r1"},
                                     {"request", {{"url", "http://a.test/p"}, {"urlFragment", "#f"}, {"method", "POST"}}},
                                     {"frameId", "F"},
                                     {"resourceType", "Document"}}}}
                                  .dump();
    const std::optional<PausedRequest> request = PausedRequest::fromEvent(event);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->url, "http://a.test/p#f");
    EXPECT_EQ(request->resourceType, "Document");
    EXPECT_FALSE(request->responseStage);
    EXPECT_FALSE(PausedRequest::fromEvent(R"({"method":"Page.frameNavigated","params":{}})"));
    EXPECT_FALSE(PausedRequest::fromEvent("{"));

    // The auth challenge is answered by continuing with authChallengeResponse set to CancelAuth,
    // keyed to the event's requestId.
    const std::optional<FetchCommand> cancel =
        cancelAuthCommand(R"({"method":"Fetch.authRequired","params":{"requestId":"r2"}})");
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->method, "Fetch.continueWithAuth");
    EXPECT_EQ(json::parse(cancel->params)["authChallengeResponse"]["response"], "CancelAuth");
}

}  // namespace
}  // namespace ZELK::UI
