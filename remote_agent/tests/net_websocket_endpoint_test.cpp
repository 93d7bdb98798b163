// The TLS WebSocket client against the stand-in server's WebSocket service.
#include "remote_agent/net_websocket_endpoint.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "remote_agent/tests/support/remote_test_server.h"
#include "remote_agent/tests/support/socket_script.h"

namespace ZELK::Core {
namespace {

using RemoteAgentTest::SocketScript;
using RemoteAgentTest::waitUntil;

// What one connection reported, as the listener saw it.
struct Heard {
    std::mutex mutex;
    std::vector<std::string> messages;
    std::vector<std::pair<int, std::string>> closes;

    std::shared_ptr<ConnectionMetaDataListener> listener() {
        return std::make_shared<ConnectionMetaDataListener>(
            [this](const int&, const std::string& payload) {
                std::lock_guard<std::mutex> lock(mutex);
                messages.push_back(payload);
            },
            [this](const int&, const int& code, const std::string& reason) {
                std::lock_guard<std::mutex> lock(mutex);
                closes.emplace_back(code, reason);
            });
    }
    size_t messageCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return messages.size();
    }
    size_t closeCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return closes.size();
    }
};

class WebSocketEndPointTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = RemoteAgentTest::startDevServer();
        socket_ = std::make_unique<SocketScript>(*server_);
    }
    static WebSocketEndPoint::Options trusting(const std::filesystem::path& ca) {
        WebSocketEndPoint::Options options;
        options.caBundle = ca.string();
        return options;
    }

    std::unique_ptr<DevServer::Testing::DevServerProcess> server_;
    std::unique_ptr<SocketScript> socket_;
};

TEST_F(WebSocketEndPointTest, FramesTravelBothWays) {
    Heard heard;  // outlives the endpoint, whose destructor reports closes
    WebSocketEndPoint endpoint(trusting(RemoteAgentTest::sharedTls().caFile));
    const int id = endpoint.connect(socket_->baseAddress() + "/?token=abc", heard.listener());
    ASSERT_EQ(id, 0);
    EXPECT_EQ(endpoint.getMetadata(id)->getStatus(), ConnectionMetaData::Open);
    EXPECT_EQ(socket_->upgrades().at(0).value("token", ""), "abc");

    ASSERT_TRUE(waitUntil([&] { return socket_->isOpen(1); }));
    endpoint.send(id, "hello");
    ASSERT_TRUE(waitUntil([&] { return !socket_->received().empty(); }));
    EXPECT_EQ(socket_->received().at(0), (nlohmann::json{{"id", 1}, {"text", "hello"}}));

    socket_->command({{"text", R"({"msg":"ping"})"}});
    socket_->command({{"binary", "01ab"}});
    ASSERT_TRUE(waitUntil([&] { return heard.messageCount() == 2; }));
    EXPECT_EQ(heard.messages[0], R"({"msg":"ping"})");
    EXPECT_EQ(heard.messages[1], "01 AB ");
}

TEST_F(WebSocketEndPointTest, EachCloseReachesTheListenerWithItsCode) {
    struct Case {
        const char* name;
        nlohmann::json command;
        int code;
        const char* reasonPart;
    };
    const Case cases[] = {
        {"normal", {{"close", 1000}, {"reason", "bye"}}, 1000, "close code: 1000("},
        {"going away", {{"close", 1001}, {"reason", ""}}, 1001, "close code: 1001("},
        {"service's own", {{"close", 4000}, {"reason", "expired"}}, 4000, "), close reason: expired"},
        {"dropped", {{"drop", true}}, 1006, "close code: 1006("},
    };
    WebSocketEndPoint endpoint(trusting(RemoteAgentTest::sharedTls().caFile));
    int serverId = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Heard heard;
        const int id = endpoint.connect(socket_->baseAddress() + "/?token=t", heard.listener());
        ASSERT_GE(id, 0);
        ++serverId;
        ASSERT_TRUE(waitUntil([&] { return socket_->isOpen(serverId); }));
        nlohmann::json command = c.command;
        command["id"] = serverId;
        socket_->command(command);
        ASSERT_TRUE(waitUntil([&] { return heard.closeCount() == 1; }));
        EXPECT_EQ(heard.closes[0].first, c.code);
        EXPECT_NE(heard.closes[0].second.find(c.reasonPart), std::string::npos) << heard.closes[0].second;
        EXPECT_EQ(endpoint.getMetadata(id)->getStatus(), ConnectionMetaData::Closed);
        endpoint.close(id, 1000, "done");  // forgets the closed record
        EXPECT_EQ(endpoint.getMetadata(id), nullptr);
    }
}

TEST_F(WebSocketEndPointTest, CertificatesThatDoNotVerifyMeanNoConnection) {
    const auto otherHost = RemoteAgentTest::makeOtherHostCertificates();
    auto otherServer = RemoteAgentTest::startDevServer(otherHost);
    SocketScript otherSocket(*otherServer);
    struct Case {
        const char* name;
        std::filesystem::path ca;
        const SocketScript* server;
    };
    const Case cases[] = {
        {"unknown CA", otherHost / "ca.pem", socket_.get()},
        {"wrong host name", otherHost / "ca.pem", &otherSocket},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Heard heard;
        WebSocketEndPoint endpoint(trusting(c.ca));
        EXPECT_EQ(endpoint.connect(c.server->baseAddress() + "/?token=t", heard.listener()), -1);
        ASSERT_TRUE(waitUntil([&] { return endpoint.getMetadata(0)->getStatus() == ConnectionMetaData::Failed; }));
        EXPECT_TRUE(c.server->upgrades().empty());
        EXPECT_EQ(heard.closeCount(), 0u);
    }
}

TEST_F(WebSocketEndPointTest, BadAddressesAndRefusedUpgradesGiveMinusOne) {
    Heard heard;
    WebSocketEndPoint endpoint(trusting(RemoteAgentTest::sharedTls().caFile));
    EXPECT_EQ(endpoint.connect("not an address", heard.listener()), -1);
    EXPECT_EQ(endpoint.getMetadata(0), nullptr);  // no record was made

    socket_->script({{"refuse", true}});
    EXPECT_EQ(endpoint.connect(socket_->baseAddress() + "/?token=t", heard.listener()), -1);
    EXPECT_EQ(endpoint.getMetadata(0)->getStatus(), ConnectionMetaData::Failed);
    EXPECT_TRUE(socket_->upgrades().at(0).value("refused", false));

    endpoint.close(7, 1000, "done");  // unknown: written to stderr, nothing else
    endpoint.send(7, "x");
}

TEST_F(WebSocketEndPointTest, AConnectionThatOpensAfterTheWaitIsClosedAndReportsNothing) {
    WebSocketEndPoint::Options options = trusting(RemoteAgentTest::sharedTls().caFile);
    options.connectWait = std::chrono::milliseconds(200);
    Heard heard;
    WebSocketEndPoint endpoint(options);
    socket_->script({{"acceptDelaySeconds", 1.0}});
    EXPECT_EQ(endpoint.connect(socket_->baseAddress() + "/?token=late", heard.listener()), -1);
    ASSERT_TRUE(waitUntil([&] { return endpoint.getMetadata(0)->getStatus() == ConnectionMetaData::Closed; }));
    EXPECT_EQ(heard.closeCount(), 0u);
    EXPECT_EQ(heard.messageCount(), 0u);
}

TEST_F(WebSocketEndPointTest, MessagesOverTheLimitCloseTheConnectionWithAnErrorLine) {
    WebSocketEndPoint::Options options = trusting(RemoteAgentTest::sharedTls().caFile);
    options.maxMessageBytes = 64;
    Heard heard;
    WebSocketEndPoint endpoint(options);
    const int id = endpoint.connect(socket_->baseAddress() + "/?token=t", heard.listener());
    ASSERT_GE(id, 0);
    ASSERT_TRUE(waitUntil([&] { return socket_->isOpen(1); }));
    socket_->command({{"text", std::string(200, 'x')}});
    ASSERT_TRUE(waitUntil([&] { return heard.closeCount() == 1; }));
    EXPECT_EQ(heard.messageCount(), 0u);
    EXPECT_NE(RemoteAgentTest::agentLogText().find("[ERROR] [ConnectionMetaData] message over 64 bytes refused"),
              std::string::npos);
}

TEST_F(WebSocketEndPointTest, DestroyingTheEndpointClosesOpenConnectionsGoingAway) {
    Heard heard;
    {
        WebSocketEndPoint endpoint(trusting(RemoteAgentTest::sharedTls().caFile));
        ASSERT_EQ(endpoint.connect(socket_->baseAddress() + "/?token=t", heard.listener()), 0);
        ASSERT_TRUE(waitUntil([&] { return socket_->isOpen(1); }));
    }
    EXPECT_TRUE(waitUntil([&] { return !socket_->isOpen(1); }));
    ASSERT_EQ(heard.closeCount(), 1u);  // reported before the destructor returned
    EXPECT_EQ(heard.closes[0].first, 1001) << heard.closes[0].second;
    ASSERT_TRUE(waitUntil([&] { return !socket_->closes().empty(); }));
    EXPECT_EQ(socket_->closes(), (nlohmann::json::array({{{"id", 1}, {"code", 1001}, {"reason", ""}}})));
}

}  // namespace
}  // namespace ZELK::Core
