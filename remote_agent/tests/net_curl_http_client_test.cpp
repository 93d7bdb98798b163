// The agent's libcurl client against the stand-in server over TLS.
#include "remote_agent/net_curl_http_client.h"

#include <gtest/gtest.h>

#include "remote_agent/tests/support/remote_test_server.h"
#include "remote_agent/tests/support/socket_script.h"  // waitUntil
#include "remote_agent/tests/support/thread_probe.h"

namespace ZELK::Core {
namespace {

// Counts responses and keeps the content type and the body; abort makes onProgress return nonzero,
// which libcurl treats as a request to stop the transfer.
class Sink : public HTTPDataTaskDelegate {
public:
    void onResponse(const HTTPHeader& header) override {
        ++responses;
        contentType = header.getValue("content-type");
    }
    // libcurl passes data as count items of size bytes each, so size * count bytes are appended.
    void onData(const char* data, size_t size, size_t count) override { body.append(data, size * count); }
    int onProgress(double, double, double, double) override { return abort ? 1 : 0; }

    int responses = 0;
    std::string contentType;
    std::string body;
    bool abort = false;
};

// A sink that owns the client it downloads with, as a download job may;
// its first answer waits at a gate.
class OwningSink : public HTTPDataTaskDelegate {
public:
    // Holding the client means releasing this sink can release the client too, so the client's end
    // can fall on its own worker thread.
    OwningSink(std::shared_ptr<CURLHTTPClient> client, std::shared_ptr<RemoteAgentTest::Gate> gate)
        : client_(std::move(client)), gate_(std::move(gate)) {}
    // Blocks the download's worker at the gate until the test opens it.
    void onResponse(const HTTPHeader&) override { gate_->pass(); }
    void onData(const char*, size_t, size_t) override {}
    int onProgress(double, double, double, double) override { return 0; }

private:
    std::shared_ptr<CURLHTTPClient> client_;
    std::shared_ptr<RemoteAgentTest::Gate> gate_;
};

class CURLHTTPClientTest : public ::testing::Test {
protected:
    void SetUp() override { server_ = RemoteAgentTest::startDevServer(); }

    // Options that trust only the CA file given, which the tests vary to make verification pass or
    // fail.
    static CURLHTTPClient::Options trusting(const std::filesystem::path& ca) {
        CURLHTTPClient::Options options;
        options.caBundle = ca.string();
        return options;
    }
    // A GET to the server started for this test, with the same value for the connect and read
    // timeouts.
    std::shared_ptr<HTTPRequest> get(const std::string& path, int timeout = 8) const {
        auto request = std::make_shared<HTTPRequest>();
        request->setURL(URL(server_->baseUrl() + path))
            .setMethod(HTTPMethod::Get)
            .setConnectTimeout(timeout)
            .setReadTimeout(timeout);
        return request;
    }

    // Started afresh in SetUp for every test, so faults set by one test do not reach the next.
    std::unique_ptr<DevServer::Testing::DevServerProcess> server_;
};

// A 404 comes back as a response rather than an exception, and its message keeps only the first
// word of the reason phrase, "Not".
TEST_F(CURLHTTPClientTest, ErrorStatusIsAnAnswerWithTheFirstWordOfItsReason) {
    CURLHTTPClient client(trusting(RemoteAgentTest::sharedTls().caFile));
    auto response = client.request(get("/no/such/route"));
    EXPECT_EQ(response->getHTTPStatus().getCode(), 404);
    EXPECT_EQ(response->getHTTPStatus().getMessage(), "Not");
    EXPECT_EQ(response->getHTTPVersion(), HTTPVersion::Http11);
    EXPECT_NE(response->getBody().find("\"code\":404"), std::string::npos);
}

// The server stalls the route for 10 s against a 1 s timeout; the client answers with status 408
// and an empty message instead of throwing.
TEST_F(CURLHTTPClientTest, TimeOutIsStatus408) {
    server_->setFaults(R"([{"path":"/api/game/state","mode":"stall","seconds":10}])");
    CURLHTTPClient client(trusting(RemoteAgentTest::sharedTls().caFile));
    auto response = client.request(get("/api/game/state", 1));
    EXPECT_EQ(response->getHTTPStatus().getCode(), 408);
    EXPECT_EQ(response->getHTTPStatus().getMessage(), "");
}

// getErrorCode is 3 for the empty URL and 6 for the others, while the message carries libcurl's
// own code. A CA that did not sign the server's certificate and a certificate for another host
// both end in code 60.
TEST_F(CURLHTTPClientTest, TransportFailuresThrowWithTheirCodes) {
    const auto otherHost = RemoteAgentTest::makeOtherHostCertificates();
    auto otherServer = RemoteAgentTest::startDevServer(otherHost);
    struct Case {
        const char* name;
        std::filesystem::path ca;
        std::string url;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"refused", RemoteAgentTest::sharedTls().caFile, "https://127.0.0.1:1/api/game/state", 6,
         "Network Error! CURL Code: 7"},
        {"no address", RemoteAgentTest::sharedTls().caFile, "", 3, "Network Error! CURL Code: 3"},
        {"unknown CA", otherHost / "ca.pem", server_->baseUrl() + "/api/game/state", 6,
         "Network Error! CURL Code: 60"},
        {"wrong host name", otherHost / "ca.pem", otherServer->baseUrl() + "/api/game/state", 6,
         "Network Error! CURL Code: 60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CURLHTTPClient client(trusting(c.ca));
        auto request = std::make_shared<HTTPRequest>();
        request->setURL(URL(c.url));
        try {
            client.request(request);
            ADD_FAILURE() << "no exception";
        } catch (const HTTPClientException& e) {
            EXPECT_EQ(e.getErrorCode(), c.code);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// With a 16-byte limit the answer is refused: the request throws with libcurl code 23, and an
// error line naming the URL and the limit is logged.
TEST_F(CURLHTTPClientTest, AnswerOverTheSizeLimitIsRefusedWithAnErrorLine) {
    CURLHTTPClient::Options options = trusting(RemoteAgentTest::sharedTls().caFile);
    options.maxResponseBytes = 16;
    CURLHTTPClient client(options);
    try {
        client.request(get("/api/game/state"));
        ADD_FAILURE() << "no exception";
    } catch (const HTTPClientException& e) {
        EXPECT_STREQ(e.what(), "Network Error! CURL Code: 23");
    }
    EXPECT_NE(RemoteAgentTest::agentLogText().find("[ERROR] [CURLHTTPClient] answer of " + server_->baseUrl() +
                                                   "/api/game/state over 16 bytes refused"),
              std::string::npos);
}

// A blocking download returns the status and streams the body to the delegate after exactly one
// onResponse. Two downloadAsync calls each resolve their own future, and the body of the 404 is
// still delivered.
TEST_F(CURLHTTPClientTest, DownloadsStreamToTheDelegateOneAfterAnother) {
    CURLHTTPClient client(trusting(RemoteAgentTest::sharedTls().caFile));
    auto sink = std::make_shared<Sink>();
    HTTPStatus status = client.download(get("/api/game/state"), sink);
    EXPECT_EQ(status.getCode(), 200);
    EXPECT_EQ(status.getMessage(), "OK");
    EXPECT_EQ(sink->responses, 1);
    EXPECT_EQ(sink->contentType, "application/json;charset=utf-8");
    EXPECT_NE(sink->body.find("\"state\":\"1\""), std::string::npos);

    auto second = std::make_shared<Sink>();
    auto third = std::make_shared<Sink>();
    auto a = client.downloadAsync(get("/api/game/state"), second);
    auto b = client.downloadAsync(get("/no/such/route"), third);
    EXPECT_EQ(a.get().getCode(), 200);
    EXPECT_EQ(b.get().getCode(), 404);
    EXPECT_NE(third->body.find("404"), std::string::npos);
}

// A delegate that aborts from onProgress makes download throw with the code libcurl reports for a
// transfer stopped by a callback, 42.
TEST_F(CURLHTTPClientTest, DownloadFailuresThrowWithTheLibcurlCode) {
    CURLHTTPClient client(trusting(RemoteAgentTest::sharedTls().caFile));
    auto aborting = std::make_shared<Sink>();
    aborting->abort = true;
    try {
        client.download(get("/api/game/state"), aborting);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "[CURLMultiHandleProcessor] Download failed with error code 42");
    }
    // A delegate that is gone: the data is dropped, the status still comes back.
    EXPECT_EQ(client.download(get("/api/game/state"), std::weak_ptr<HTTPDataTaskDelegate>()).getCode(), 200);
}

// After the move the sink is the client's only owner, and caller is a plain reference used once to
// start the download. The test drops the sink while the worker is inside onResponse, so the worker
// holds the last reference. The client then ends on that worker once the download is done, and the
// thread count returns to its baseline.
TEST_F(CURLHTTPClientTest, AClientWhoseLastOwnerGoesDuringADownloadEndsOnItsWorkerOnceTheDownloadIsDone) {
    const size_t threadsBefore = RemoteAgentTest::threadCount();
    auto client = std::make_shared<CURLHTTPClient>(trusting(RemoteAgentTest::sharedTls().caFile));
    CURLHTTPClient& caller = *client;
    auto gate = std::make_shared<RemoteAgentTest::Gate>();
    auto sink = std::make_shared<OwningSink>(std::move(client), gate);
    std::future<HTTPStatus> status = caller.downloadAsync(get("/api/game/state"), sink);
    const bool arrived = gate->waitForArrival();
    sink.reset();  // the worker, inside the sink's callback, now holds the last reference
    gate->open();
    ASSERT_TRUE(arrived);

    EXPECT_EQ(status.get().getCode(), 200);
    EXPECT_TRUE(RemoteAgentTest::waitUntil([&] { return RemoteAgentTest::threadCount() == threadsBefore; }))
        << RemoteAgentTest::threadCount() << " threads";
}

}  // namespace
}  // namespace ZELK::Core
