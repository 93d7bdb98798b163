/*
 * Exercises HTTPClient against TestHttpServer, an in-process server whose replies each test
 * scripts and whose recorded requests it inspects. request() returns a whole response whose body
 * is capped by maxResponseBytes. download() instead streams status, headers and chunks into an
 * HTTPDataTaskDelegate, here RecordingDelegate, and returns only the status. The tests cover
 * status and header handling, request encoding, timeouts turned into 408, transport failures
 * thrown as HTTPClientException with a code, TLS checks against a configured CA bundle, the
 * header-text helpers and the defaults of requests and settings.
 */
#include "protocol/http_client.h"

#include "core/settings.h"

#include <gtest/gtest.h>
#include <vector>
#include <thread>

#include <boost/asio.hpp>

#include <atomic>
#include <regex>

#include "protocol/tests/support/test_http_server.h"
#include "testsupport/isolated_env.h"

namespace ZELK::Core {
namespace {

using ProtocolTest::RecordedRequest;
using ProtocolTest::Reply;
using ProtocolTest::TestHttpServer;

// Builds a shared request because the client takes shared pointers, and getRequest must hand back
// this same object.
std::shared_ptr<HTTPRequest> makeRequest(const std::string& url, HTTPMethod method = HTTPMethod::Get) {
    auto request = std::make_shared<HTTPRequest>();
    request->setURL(URL(url));
    request->setMethod(method);
    return request;
}

// A sink that records what the client hands it.
class RecordingDelegate : public HTTPDataTaskDelegate {
public:
    void onResponseStatus(int code) override { status = code; }
    void onResponse(const HTTPHeader& header) override {
        ++responses;
        contentType = header.getValue("content-type");
    }
    // Appends size * count bytes. throwOnData lets a test see a delegate exception reach the
    // caller of download, and onChunk runs after each chunk is stored.
    void onData(const char* data, size_t size, size_t count) override {
        if (throwOnData) throw std::runtime_error("disk full");
        body.append(data, size * count);
        if (onChunk) onChunk();
    }
    // Returning -1 asks the client to stop the transfer, which the abort test expects to end in an
    // exception.
    int onProgress(double, double, double, double) override { return abortNow ? -1 : 0; }

    int status = 0;
    int responses = 0;
    std::string contentType;
    std::string body;
    bool throwOnData = false;
    // Atomic, so setting it while a transfer reads it is not a data race.
    std::atomic<bool> abortNow{false};
    std::function<void()> onChunk;
};

TEST(HttpClient, ReturnsStatusHeadersAndBodyOfAnyStatus) {
    struct Case {
        Reply reply;
        int code;
        std::string statusText;
    };
    // Only the first word of the reason phrase is kept, so "Not Found" gives "Not"; a single
    // 60000-character word comes back whole.
    std::vector<Case> cases = {
        {Reply::text(200, "hello", "OK"), 200, "OK"},
        {Reply::text(404, "missing", "Not Found"), 404, "Not"},
        {Reply::text(500, "<html>oops</html>", "Internal Server Error"), 500, "Internal"},
        {Reply::text(201, "", "Created"), 201, "Created"},
        {Reply::text(200, "long", std::string(60000, 'R')), 200, std::string(60000, 'R')},
    };
    for (const Case& c : cases) {
        // A fresh server for each case, so each records only its own request.
        TestHttpServer server([&](const RecordedRequest&) { return c.reply; });
        HTTPClient client(HTTPClientSettings{});
        auto response = client.request(makeRequest(server.baseUrl() + "/x"));
        EXPECT_EQ(response->getHTTPStatus().getCode(), c.code);
        EXPECT_EQ(response->getHTTPStatus().message, c.statusText);
        EXPECT_EQ(response->getBody(), c.reply.body);
        EXPECT_EQ(response->getHTTPVersion(), HTTPVersion::Http11);
    }
}

TEST(HttpClient, SendsMethodHeadersBodyAndEncodedUrl) {
    TestHttpServer server([](const RecordedRequest&) { return Reply::text(200, "{}"); });
    HTTPClient client(HTTPClientSettings{});
    // Spaces are percent-encoded in both path and query: "/a b/c?k=v w" goes out as
    // "/a%20b/c?k=v%20w".
    auto request = makeRequest(server.baseUrl() + "/a b/c?k=v w", HTTPMethod::Post);
    request->setHeaderValue("Content-Type", "application/json");
    // The same name in another case replaces the earlier value, so the server sees only
    // text/plain.
    request->setHeaderValue("content-type", "text/plain");
    request->setBody("{\"x\":\"line1\\nline2\"}\n\n");  // raw line ends are sent as they are
    auto response = client.request(request);
    EXPECT_EQ(response->getRequest(), request);

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/a%20b/c?k=v%20w");
    EXPECT_EQ(seen[0].header("content-type"), "text/plain");
    EXPECT_EQ(seen[0].body, "{\"x\":\"line1\\nline2\"}\n\n");
}

TEST(HttpClient, MethodTextsAndHeadWithoutBody) {
    struct Case {
        HTTPMethod method;
        const char* text;
    };
    // None, and an unnamed value cast from 42, both go out as GET.
    for (const Case& c : std::vector<Case>{{HTTPMethod::None, "GET"},
                                           {HTTPMethod::Get, "GET"},
                                           {HTTPMethod::Head, "HEAD"},
                                           {HTTPMethod::Put, "PUT"},
                                           {HTTPMethod::Options, "OPTIONS"},
                                           {HTTPMethod::Patch, "PATCH"},
                                           {static_cast<HTTPMethod>(42), "GET"}}) {
        TestHttpServer server([](const RecordedRequest&) { return Reply::text(200, "body"); });
        HTTPClient client(HTTPClientSettings{});
        auto response = client.request(makeRequest(server.baseUrl() + "/m", c.method));
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].method, c.text);
        // A HEAD answer has no body even though the handler returns "body".
        EXPECT_EQ(response->getBody(), c.method == HTTPMethod::Head ? "" : "body");
    }
}

TEST(HttpClient, RepeatedHeaderNamesKeepTheFirstSpellingAndTheLastValue) {
    TestHttpServer server([](const RecordedRequest&) {
        return Reply::text(200, "").header("X-A", "1").header("x-a", "2").header("X-Empty", "");
    });
    HTTPClient client(HTTPClientSettings{});
    HTTPHeader header = client.request(makeRequest(server.baseUrl()))->getHeader();
    int matches = 0;
    for (const auto& [name, value] : header) {
        if (name == "X-A") {
            ++matches;
            EXPECT_EQ(value, "2");
        }
        // Lookups ignore case, so contains("x-empty") finds X-Empty, which is kept even though its
        // value is empty.
        EXPECT_NE(name, "x-a");
    }
    EXPECT_EQ(matches, 1);
    EXPECT_TRUE(header.contains("x-empty"));
}

TEST(HttpClient, HeaderTextParsingRules) {
    // The status line is skipped and each line is split at its first colon, so "C: x: y" gives "x:
    // y". A line without a colon is dropped, and the final "D: tail" has no line end after it.
    HTTPHeader h = parseHeaderText("HTTP/1.1 200 OK\r\nA: 1\r\nB:\r\nC: x: y\r\nno colon\r\nD: tail");
    EXPECT_EQ(h.getValue("A"), "1");
    EXPECT_TRUE(h.contains("B"));
    EXPECT_EQ(h.getValue("B"), "");
    EXPECT_EQ(h.getValue("C"), "x: y");
    EXPECT_FALSE(h.contains("D"));  // after the last line end
    EXPECT_EQ(statusTextFromHeaderText("HTTP/1.1 404 Not Found\r\n"), "Not");
    EXPECT_EQ(statusTextFromHeaderText("HTTP/2 200\r\n"), "");
    EXPECT_EQ(statusTextFromHeaderText(""), "");

    // Same result as the pattern it stands for, on texts that probe each part.
    const std::regex pattern(R"((HTTP\/\d.\d\s\d{3}\s)(\w+))", std::regex::ECMAScript);
    for (const std::string text : {"HTTP/1.1 200 OK", "HTTP/1.0 301 Moved Permanently", "HTTP/1.1 100 Continue\r\n\r\n"
                                   "HTTP/1.1 204 No Content\r\n", "HTTP/1x1 200 OK", "HTTP/1\r1 200 OK",
                                   "HTTP/1.1\t200\tTab", "HTTP/1.1 20 OK", "HTTP/1.1 2000 OK", "HTTP/1.1 200 -dash",
                                   "HTTP/1.1 200 ", "HTTP/1.1 200", "xHTTP/1.1 404 Not_Found!", "http/1.1 200 OK",
                                   "HTTP/1.1 200 \xC3\xA9t\xC3\xA9", "HTTP/1.1 404 HTTP/1.1 500 Inner",
                                   "HTTP/HTTP/1.1 200 Again", "HTTP/1.1 200 \n\nHTTP/1.1 201 Later"}) {
        std::smatch match;
        std::string expected = std::regex_search(text, match, pattern) ? match[2].str() : "";
        EXPECT_EQ(statusTextFromHeaderText(text), expected) << text;
    }
    // A reason phrase as long as the transfer library lets through.
    std::string longWord(100000, 'w');
    // A 100000-character phrase is returned whole, with no length cut.
    EXPECT_EQ(statusTextFromHeaderText("HTTP/1.1 200 " + longWord + "\r\n"), longWord);
}

TEST(HttpClient, RequestHeadersWithLineBreaksAreRefused) {
    HTTPRequest request;
    // A line break in either the value or the name throws, and the header is not stored.
    EXPECT_THROW(request.setHeaderValue("X-Injected", "a\r\nEvil: 1"), std::invalid_argument);
    EXPECT_THROW(request.setHeaderValue("X\nY", "a"), std::invalid_argument);
    EXPECT_FALSE(request.getHeader().contains("X-Injected"));
}

TEST(HttpClient, TimeOutsBecome408WithoutException) {
    // "/stall" never answers; any other path sends 100 bytes of a 4096-byte body and then stops.
    TestHttpServer server([](const RecordedRequest& r) {
        Reply reply = Reply::text(200, std::string(4096, 'z'));
        reply.mode = r.target == "/stall" ? Reply::Mode::Stall : Reply::Mode::StallMidBody;
        reply.partialBytes = 100;
        return reply;
    });
    HTTPClient client(HTTPClientSettings{});
    for (const char* path : {"/stall", "/midbody"}) {
        auto request = makeRequest(server.baseUrl() + path);
        // One-second timeouts keep the test short. Both kinds of stall come back as a 408 response
        // rather than an exception.
        request->setConnectTimeout(1);
        request->setReadTimeout(1);
        auto response = client.request(request);
        EXPECT_EQ(response->getHTTPStatus().getCode(), 408) << path;
    }
    // A stalled download is stopped by the low-speed limit.
    auto request = makeRequest(server.baseUrl() + "/midbody");
    request->setConnectTimeout(1);
    request->setReadTimeout(1);
    auto delegate = std::make_shared<RecordingDelegate>();
    EXPECT_EQ(client.download(request, delegate).getCode(), 408);
    // The 100 bytes that arrived before the stall were still handed to the delegate.
    EXPECT_EQ(delegate->body.size(), 100u);
}

TEST(HttpClient, DownloadsHaveNoWholeTransferCap) {
    // 4 s of steady flow with connect + read = 3 s: an API request is cut
    // off, a download finishes.
    std::string body(2000, 'd');
    // 2000 bytes in 100-byte pieces every 200 ms makes 20 pieces, about 4 s of flow.
    TestHttpServer server([&](const RecordedRequest&) {
        Reply reply = Reply::text(200, body);
        reply.mode = Reply::Mode::Trickle;
        reply.trickleBytes = 100;
        reply.trickleMillis = 200;
        return reply;
    });
    HTTPClient client(HTTPClientSettings{});
    auto request = makeRequest(server.baseUrl() + "/slow");
    request->setConnectTimeout(1);
    request->setReadTimeout(2);
    auto delegate = std::make_shared<RecordingDelegate>();
    EXPECT_EQ(client.download(request, delegate).getCode(), 200);
    EXPECT_EQ(delegate->body, body);
    // The same request through request() is cut off at connect + read = 3 s and reports 408.
    EXPECT_EQ(client.request(request)->getHTTPStatus().getCode(), 408);
}

TEST(HttpClient, ApiAnswersAboveTheCapAreRefusedDownloadsAreNot) {
    // One byte over the 64 KiB cap set below.
    const std::string body(64 * 1024 + 1, 'b');
    TestHttpServer server([&](const RecordedRequest&) { return Reply::text(200, body); });
    HTTPClientSettings settings;
    settings.maxResponseBytes = 64 * 1024;
    HTTPClient client(settings);
    try {
        client.request(makeRequest(server.baseUrl() + "/big"));
        ADD_FAILURE() << "no exception for a body above the cap";
    } catch (const HTTPClientException& e) {
        // Above the cap, request() throws with code 5 rather than returning a shortened body.
        EXPECT_EQ(e.getErrorCode(), 5);
    }
    // A cap equal to the body size lets the body through, so the limit is inclusive.
    settings.maxResponseBytes = body.size();
    EXPECT_EQ(HTTPClient(settings).request(makeRequest(server.baseUrl() + "/fits"))->getBody(), body);

    // download ignores the cap, even at 16 bytes.
    settings.maxResponseBytes = 16;
    auto delegate = std::make_shared<RecordingDelegate>();
    EXPECT_EQ(HTTPClient(settings).download(makeRequest(server.baseUrl() + "/file"), delegate).getCode(), 200);
    EXPECT_EQ(delegate->body, body);
    EXPECT_EQ(HTTPClientSettings{}.maxResponseBytes, 64u * 1024 * 1024);  // a list of 100,000 files
}

// Binding port 0 lets the system pick a free port. The acceptor closes on return, so nothing
// listens there when the test connects.
uint16_t closedPort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

TEST(HttpClient, TransportFailuresMapToCodes) {
    struct Case {
        std::string url;
        int code;
        std::string message;
    };
    // A refused connection gives code 6, unsupported schemes give 1 and a bad port gives 3. The
    // message carries a second number of its own, which differs from the code in the refused case.
    std::vector<Case> cases = {
        {"http://127.0.0.1:" + std::to_string(closedPort()) + "/x", 6, "Network Error! Code: 7"},
        {"ftp://127.0.0.1/x", 1, "Network Error! Code: 1"},
        {"file:///etc/passwd", 1, "Network Error! Code: 1"},
        {"gopher://127.0.0.1/", 1, "Network Error! Code: 1"},
        {"http://127.0.0.1:notaport/x", 3, "Network Error! Code: 3"},
    };
    HTTPClient client(HTTPClientSettings{});
    for (const Case& c : cases) {
        try {
            client.request(makeRequest(c.url));
            ADD_FAILURE() << "no exception for " << c.url;
        } catch (const HTTPClientException& e) {
            EXPECT_EQ(e.getErrorCode(), c.code) << c.url;
            EXPECT_EQ(std::string(e.what()), c.message) << c.url;
        }
    }
}

TEST(HttpClient, ConnectionClosedWithoutAnswerIsATransportFailure) {
    TestHttpServer server([](const RecordedRequest&) {
        Reply r;
        // Close mode drops the connection without any reply; this is reported like other transport
        // failures, with code 6.
        r.mode = Reply::Mode::Close;
        return r;
    });
    HTTPClient client(HTTPClientSettings{});
    try {
        client.request(makeRequest(server.baseUrl()));
        FAIL() << "no exception";
    } catch (const HTTPClientException& e) {
        EXPECT_EQ(e.getErrorCode(), 6);
        EXPECT_EQ(std::string(e.what()), "Network Error! Code: 52");
    }
}

TEST(HttpClient, DownloadDeliversStatusHeadersAndChunks) {
    std::string body(300000, 'q');
    TestHttpServer server([&](const RecordedRequest& r) {
        // A 204 reply has no body, which the second half of the test relies on.
        if (r.target == "/empty") return Reply::text(204, "", "No Content");
        return Reply::text(200, body).header("Content-Type", "application/octet-stream");
    });
    HTTPClient client(HTTPClientSettings{});
    auto delegate = std::make_shared<RecordingDelegate>();
    HTTPStatus status = client.download(makeRequest(server.baseUrl() + "/file"), delegate);
    EXPECT_EQ(status.getCode(), 200);
    EXPECT_EQ(status.message, "OK");
    EXPECT_EQ(delegate->status, 200);
    EXPECT_EQ(delegate->responses, 1);
    EXPECT_EQ(delegate->contentType, "application/octet-stream");
    EXPECT_EQ(delegate->body, body);

    auto quiet = std::make_shared<RecordingDelegate>();
    EXPECT_EQ(client.download(makeRequest(server.baseUrl() + "/empty"), quiet).getCode(), 204);
    // With no body, onResponse is never called, though the status is still returned.
    EXPECT_EQ(quiet->responses, 0);
}

TEST(HttpClient, DelegateAbortAndFailuresEndTheDownload) {
    std::string body(2000000, 'b');
    TestHttpServer server([&](const RecordedRequest&) { return Reply::text(200, body); });
    HTTPClient client(HTTPClientSettings{});

    auto aborting = std::make_shared<RecordingDelegate>();
    // Set before the transfer starts, so the first progress call returns -1. download then throws
    // with code 6 instead of returning a status.
    aborting->abortNow = true;
    try {
        client.download(makeRequest(server.baseUrl()), aborting);
        FAIL() << "no exception";
    } catch (const HTTPClientException& e) {
        EXPECT_EQ(e.getErrorCode(), 6);
        EXPECT_EQ(std::string(e.what()), "Network Error! Code: 42");
    }

    auto failing = std::make_shared<RecordingDelegate>();
    failing->throwOnData = true;
    // The delegate's own exception comes out of download unchanged, with the same type and text.
    EXPECT_THROW(
        {
            try {
                client.download(makeRequest(server.baseUrl()), failing);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "disk full");
                throw;
            }
        },
        std::runtime_error);
}

TEST(HttpClient, ReleasedDelegateLetsTheTransferFinish) {
    std::string body(1000000, 'r');
    TestHttpServer server([&](const RecordedRequest&) { return Reply::text(200, body); });
    HTTPClient client(HTTPClientSettings{});
    auto delegate = std::make_shared<RecordingDelegate>();
    // The client gets only a weak reference, so dropping the last shared pointer inside onChunk
    // must not stop the transfer.
    std::weak_ptr<RecordingDelegate> weak = delegate;
    RecordingDelegate* raw = delegate.get();
    size_t seenWhenReleased = 0;
    raw->onChunk = [&]() {
        // Releases the delegate on the first chunk only; the check on delegate makes later chunks
        // do nothing here.
        if (delegate) {
            seenWhenReleased = raw->body.size();
            delegate.reset();  // the owner lets go mid-transfer
        }
    };
    // The raw pointer stays valid: the client holds a strong reference while
    // it calls into the delegate, and drops it after the call.
    EXPECT_EQ(client.download(makeRequest(server.baseUrl()), weak).getCode(), 200);
    EXPECT_TRUE(weak.expired());
    EXPECT_GT(seenWhenReleased, 0u);
}

TEST(HttpClient, AsyncFormsRunTheSameExchange) {
    TestHttpServer server([](const RecordedRequest&) { return Reply::text(200, "async"); });
    HTTPClient client(HTTPClientSettings{});
    auto deferred = client.requestAsync(makeRequest(server.baseUrl()));
    // requestAsync sends nothing until get() is called.
    EXPECT_TRUE(server.requests().empty());  // deferred until waited on
    EXPECT_EQ(deferred.get()->getBody(), "async");
    auto delegate = std::make_shared<RecordingDelegate>();
    EXPECT_EQ(client.downloadAsync(makeRequest(server.baseUrl()), delegate).get().getCode(), 200);
    EXPECT_EQ(delegate->body, "async");
}

TEST(HttpClient, TlsPeerIsVerifiedAgainstTheConfiguredBundle) {
    TestSupport::TempDir dir("tls");
    auto certificates = ProtocolTest::TestCertificates::make(dir.path().string());
    // The server presents a certificate issued by the test CA.
    TestHttpServer server([](const RecordedRequest&) { return Reply::text(200, "secret"); }, &certificates);

    HTTPClientSettings trusted;
    trusted.caBundle = certificates.caFile;
    EXPECT_EQ(HTTPClient(trusted).request(makeRequest(server.baseUrl()))->getBody(), "secret");

    // The system's bundle does not know the test CA: the peer is refused.
    try {
        HTTPClient(HTTPClientSettings{}).request(makeRequest(server.baseUrl()));
        FAIL() << "an unknown peer was accepted";
    } catch (const HTTPClientException& e) {
        EXPECT_EQ(e.getErrorCode(), 6);
    }
    // A name that the certificate does not carry is refused too.
    try {
        // The same server reached by the name localhost, which the certificate does not carry, so
        // verification fails with code 6.
        HTTPClient(trusted).request(makeRequest("https://localhost:" + std::to_string(server.port())));
        FAIL() << "a wrong host name was accepted";
    } catch (const HTTPClientException& e) {
        EXPECT_EQ(e.getErrorCode(), 6);
    }
}

// The bundle is read once into the client's one certificate store: later
// connections (each request here gets a new one) are checked against it
// without reading the file again, from any number of threads.
TEST(HttpClient, TheCaBundleIsReadOnceForEveryConnection) {
    TestSupport::TempDir dir("tls");
    auto certificates = ProtocolTest::TestCertificates::make(dir.path().string());
    TestHttpServer server([](const RecordedRequest&) { return Reply::text(200, "secret"); }, &certificates);
    const std::string bundle = (dir / "bundle.pem").string();
    // A copy of the CA file, so it can be overwritten after the client has read it.
    TestSupport::writeFile(bundle, TestSupport::readFile(certificates.caFile));
    HTTPClientSettings settings;
    settings.caBundle = bundle;
    HTTPClient client(settings);
    EXPECT_EQ(client.request(makeRequest(server.baseUrl()))->getBody(), "secret");

    // The bundle now holds no certificate, yet all four threads below still succeed. This shows
    // the client does not read the file again.
    TestSupport::writeFile(bundle, "no certificates here");
    std::vector<std::thread> threads;
    std::atomic<int> answered{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            auto delegate = std::make_shared<RecordingDelegate>();
            if (client.download(makeRequest(server.baseUrl()), delegate).getCode() == 200 &&
                delegate->body == "secret") {
                ++answered;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(answered.load(), 4);
}

TEST(HttpClient, DefaultsOfRequestsAndSettings) {
    HTTPRequest request;
    EXPECT_EQ(request.getMethod(), HTTPMethod::None);
    EXPECT_EQ(request.getVersion(), HTTPVersion::Http11);
    // Both timeouts default to 8 s.
    EXPECT_EQ(request.getConnectTimeout(), 8);
    EXPECT_EQ(request.getReadTimeout(), 8);
    request.setConnectTimeout(300);
    request.setReadTimeout(200);
    EXPECT_EQ(request.getConnectTimeout(), 300);
    EXPECT_EQ(request.getReadTimeout(), 200);
    request.setHTTPMethod(HTTPMethod::Post);
    request.setHTTPVersion(HTTPVersion::Http2);
    EXPECT_EQ(request.getMethod(), HTTPMethod::Post);
    EXPECT_EQ(request.getHTTPVersion(), HTTPVersion::Http2);
    EXPECT_EQ(request.getHTTPMethod(), request.getMethod());

    URL url("http://h/a");
    request.setURL(url);
    url.setHost("other");
    EXPECT_EQ(request.getURL().toString(), "http://h/a");

    HTTPClientSettings settings = HTTPClientSettings::fromSettings(Settings::fromJsonText(
        R"({"http": {"caBundle": "/etc/test-ca.pem", "receiveBufferBytes": 1024}})"));
    EXPECT_EQ(settings.caBundle, "/etc/test-ca.pem");
    // A buffer asked for at 1024 bytes ends up at least 100 KiB, so small values are raised.
    EXPECT_GE(settings.receiveBufferBytes, 100 * 1024);
}

}  // namespace
}  // namespace ZELK::Core
