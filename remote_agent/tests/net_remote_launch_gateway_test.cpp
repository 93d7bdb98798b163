// The gateway against the stand-in server's WebSocket service.
#include "remote_agent/net_remote_launch_gateway.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "core/settings.h"
#include "protocol/protocol_request.h"
#include "remote_agent/net_remote_launch_common_identifier.h"
#include "remote_agent/remote_agent_constants.h"
#include "remote_agent/tests/support/remote_test_server.h"
#include "remote_agent/tests/support/socket_script.h"
#include "remote_agent/tests/support/thread_probe.h"

namespace zelk {
namespace {

using ZELK::RemoteAgentTest::SocketScript;
using ZELK::RemoteAgentTest::threadCount;
using ZELK::RemoteAgentTest::waitUntil;

// onLaunch runs on the endpoint's thread while the test thread reads, so both sides lock. launches
// returns a copy, which can be indexed without the lock.
class RecordingHandler : public RemoteLaunchHandler {
public:
    void onLaunch(const RemoteLaunchRequest& request) override {
        std::lock_guard<std::mutex> lock(mutex_);
        launches_.push_back(request);
    }
    std::vector<RemoteLaunchRequest> launches() {
        std::lock_guard<std::mutex> lock(mutex_);
        return launches_;
    }

private:
    std::mutex mutex_;
    std::vector<RemoteLaunchRequest> launches_;
};

// A handler whose launches wait at a gate.
class HeldHandler : public RemoteLaunchHandler {
public:
    // onLaunch blocks in gate.pass until the test opens the gate. This lets a test act while a
    // launch is still in progress.
    void onLaunch(const RemoteLaunchRequest&) override { gate.pass(); }
    ZELK::RemoteAgentTest::Gate gate;
};

class RemoteLaunchGatewayTest : public ::testing::Test {
protected:
    // Every socket zone points at the script's address. The listener's three callbacks count
    // connected, closed and disconnected events. They fire on the endpoint's thread, hence the
    // atomics below.
    void SetUp() override {
        server_ = ZELK::RemoteAgentTest::startDevServer();
        socket_ = std::make_unique<SocketScript>(*server_);
        auto addresses = ZELK::Protocol::RemoteLaunchAddresses::fromSettings(ZELK::Core::Settings());
        for (auto& [zone, url] : addresses.socket) url = socket_->baseAddress();
        ZELK::Protocol::RemoteLaunchAddresses::replace(addresses);
        provider_ = std::make_shared<ZELK::RemoteLaunchCommonIdentifier>("real");
        ZELK::Protocol::ProtocolRequest::setDefaultCommonIdentifierProvider(provider_);

        handler_ = std::make_shared<RecordingHandler>();
        gateway_ = std::make_shared<RemoteLaunchServiceGateway>(handler_, endpoint());
        gateway_->setListener(std::make_shared<RemoteLaunchServiceGatewayListener>(
            [this] { ++connected_; }, [this] { ++closed_; }, [this] { ++disconnected_; }));
    }
    // Each call builds a new endpoint that trusts the shared test CA, so the TLS handshake with
    // the server succeeds.
    std::shared_ptr<ZELK::Core::WebSocketEndPoint> endpoint() const {
        ZELK::Core::WebSocketEndPoint::Options options;
        options.caBundle = ZELK::RemoteAgentTest::sharedTls().caFile.string();
        return std::make_shared<ZELK::Core::WebSocketEndPoint>(options);
    }
    void TearDown() override {
        ZELK::Protocol::RemoteLaunchAddresses::reset();
        ZELK::Protocol::ProtocolRequest::setDefaultCommonIdentifierProvider({});
    }

    std::unique_ptr<ZELK::DevServer::Testing::DevServerProcess> server_;
    std::unique_ptr<SocketScript> socket_;
    std::shared_ptr<ZELK::RemoteLaunchCommonIdentifier> provider_;
    std::shared_ptr<RecordingHandler> handler_;
    std::shared_ptr<RemoteLaunchServiceGateway> gateway_;
    std::atomic<int> connected_{0}, closed_{0}, disconnected_{0};
};

// An empty token makes no connection attempt at all. connect returns only after the connection is
// up, so isConnected is already true without waiting. In the query, the blank becomes %20, '+'
// becomes %2B, '/' becomes %2F, '=' becomes %3D and '&' becomes %26, and each UTF-8 byte is
// escaped on its own. The server decodes the query back to the same token, and the token never
// reaches the log.
TEST_F(RemoteLaunchGatewayTest, ConnectsWithThePercentEncodedToken) {
    gateway_->connect("");
    EXPECT_TRUE(socket_->upgrades().empty());
    EXPECT_FALSE(gateway_->isConnected());

    const std::string token = "a b+c/\xC3\xA9=&";
    gateway_->connect(token);
    EXPECT_TRUE(gateway_->isConnected());
    EXPECT_EQ(connected_, 1);
    const nlohmann::json upgrade = socket_->upgrades().at(0);
    EXPECT_EQ(upgrade["target"], "/?token=a%20b%2Bc%2F%C3%A9%3D%26");
    EXPECT_EQ(upgrade["token"], token);
    EXPECT_NE(ZELK::RemoteAgentTest::agentLogText().find("[INFO] [RemoteLaunchServiceGateway] connected the server"),
              std::string::npos);
    EXPECT_EQ(ZELK::RemoteAgentTest::agentLogText().find("b+c"), std::string::npos);
}

TEST_F(RemoteLaunchGatewayTest, PingIsAnsweredAndSuccessBecomesALaunch) {
    gateway_->connect("t");
    // The gateway's side is connected before the server registers socket 1, so the test waits for
    // the server's view.
    ASSERT_TRUE(waitUntil([&] { return socket_->isOpen(1); }));
    // Only the lower-case "ping" is answered, so exactly one "pong" arrives.
    socket_->command({{"text", R"({"msg":"PING"})"}});
    socket_->command({{"text", R"({"msg":"ping"})"}});
    ASSERT_TRUE(waitUntil([&] { return !socket_->received().empty(); }));
    EXPECT_EQ(socket_->received(), (nlohmann::json::array({{{"id", 1}, {"text", "pong"}}})));

    // Each "success" frame with data becomes one launch. Missing or non-string values read as
    // empty strings, and the parameters are built as "envi=…&web_idp_token=…". A frame without
    // data launches nothing.
    const char* frames[] = {
        R"({"msg":"success","data":{"appid":"100","envi":"live","web_idp_token":"idp-secret"}})",
        R"({"msg":"success"})",                 // no data: nothing
        R"({"msg":"success","data":{}})",       // empty strings
        R"({"msg":"success","data":{"appid":7}})",  // not a string: empty
        "not json at all",                      // dropped with an error line
    };
    for (const char* frame : frames) socket_->command({{"text", frame}});
    // Binary frames are not handled as text. This one is dropped and logged only by its size.
    socket_->command({{"binary", "7b7d"}});  // dropped with an error line
    socket_->command({{"text", R"({"msg":"success","data":{"appid":"last"}})"}});
    // Frames are handled in order, so the fourth launch arriving means every earlier frame,
    // including the dropped ones, has been processed.
    ASSERT_TRUE(waitUntil([&] { return handler_->launches().size() == 4; }));
    const auto launches = handler_->launches();
    EXPECT_EQ(launches[0].appId, "100");
    EXPECT_EQ(launches[0].parameters, "envi=live&web_idp_token=idp-secret");
    EXPECT_EQ(launches[1].appId, "");
    EXPECT_EQ(launches[1].parameters, "envi=&web_idp_token=");
    EXPECT_EQ(launches[2].appId, "");
    EXPECT_EQ(launches[3].appId, "last");
    const std::string log = ZELK::RemoteAgentTest::agentLogText();
    EXPECT_NE(log.find("[ERROR] [RemoteLaunchServiceGateway] dropped a message that is not JSON (15 bytes)"),
              std::string::npos);
    EXPECT_NE(log.find("[ERROR] [RemoteLaunchServiceGateway] dropped a message that is not JSON (6 bytes)"),
              std::string::npos);
    // The launch token must not leak into the log through the frame text or the parameters.
    EXPECT_EQ(log.find("idp-secret"), std::string::npos);
    EXPECT_TRUE(gateway_->isConnected());
}

// Code 1000 is logged as info and 1001 as an error, and neither fires "disconnected". The
// service's own code 4000 and an abrupt drop, which the gateway sees as 1006, both fire it once.
// The close reason is logged verbatim, percent signs included.
TEST_F(RemoteLaunchGatewayTest, CloseCodesDecideWhetherToReconnect) {
    struct Case {
        const char* name;
        nlohmann::json command;
        int disconnected;
        const char* line;
    };
    const Case cases[] = {
        {"normal", {{"close", 1000}, {"reason", "bye"}}, 0, "[INFO] [RemoteLaunchServiceGateway] disconnected - close code: 1000("},
        {"going away", {{"close", 1001}}, 0, "[ERROR] [RemoteLaunchServiceGateway] disconnected - close code: 1001("},
        {"service's own", {{"close", 4000}, {"reason", "100% gone %s"}}, 1,
         "[ERROR] [RemoteLaunchServiceGateway] disconnected - close code: 4000(Unknown), close reason: 100% gone %s"},
        {"dropped", {{"drop", true}}, 1, "[ERROR] [RemoteLaunchServiceGateway] disconnected - close code: 1006("},
    };
    // Each connect opens a new server-side socket, numbered 1, 2, 3, 4 in order, so the command
    // must name the current one.
    int serverId = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counters are reset because the same gateway and listener serve every case.
        closed_ = 0;
        disconnected_ = 0;
        gateway_->connect("t");
        ASSERT_TRUE(gateway_->isConnected());
        ++serverId;
        ASSERT_TRUE(waitUntil([&] { return socket_->isOpen(serverId); }));
        nlohmann::json command = c.command;
        command["id"] = serverId;
        socket_->command(command);
        ASSERT_TRUE(waitUntil([&] { return closed_ == 1; }));
        // "disconnected" follows "closed" on the endpoint's thread.
        if (c.disconnected > 0) {
            EXPECT_TRUE(waitUntil([&] { return disconnected_ == c.disconnected; }));
        }
        EXPECT_FALSE(gateway_->isConnected());
        EXPECT_EQ(disconnected_, c.disconnected);
        EXPECT_NE(ZELK::RemoteAgentTest::agentLogText().find(c.line), std::string::npos);
    }
}

// A second connect closes the first socket itself and does not report that close through the
// listener. An explicit disconnect also leaves "disconnected" unfired. A repeated disconnect finds
// no connection to close and must not fail.
TEST_F(RemoteLaunchGatewayTest, ANewConnectionReplacesTheOldOneWhoseCloseIsIgnored) {
    gateway_->connect("first");
    ASSERT_TRUE(waitUntil([&] { return socket_->isOpen(1); }));
    gateway_->connect("second");
    EXPECT_TRUE(gateway_->isConnected());
    ASSERT_TRUE(waitUntil([&] { return !socket_->isOpen(1); }));  // closed by the gateway
    EXPECT_TRUE(socket_->isOpen(2));
    EXPECT_EQ(closed_, 0);
    EXPECT_TRUE(gateway_->isConnected());

    gateway_->disconnect();
    EXPECT_FALSE(gateway_->isConnected());
    ASSERT_TRUE(waitUntil([&] { return !socket_->isOpen(2); }));
    EXPECT_EQ(disconnected_, 0);
    gateway_->disconnect();  // the endpoint no longer knows the id: nothing breaks
}

// A refused upgrade leaves the gateway disconnected, skips the connected callback and writes an
// error line.
TEST_F(RemoteLaunchGatewayTest, AFailedConnectIsLogged) {
    socket_->script({{"refuse", true}});
    gateway_->connect("t");
    EXPECT_FALSE(gateway_->isConnected());
    EXPECT_EQ(connected_, 0);
    EXPECT_NE(ZELK::RemoteAgentTest::agentLogText().find("[ERROR] [RemoteLaunchServiceGateway] failed to connect the server"),
              std::string::npos);
}

// shutdown closes with 1001 and an empty reason. After that, a second shutdown sends no second
// close, and connect makes no new upgrade. Destroying the gateway afterwards sends no further
// close either.
TEST_F(RemoteLaunchGatewayTest, ShutdownClosesTheConnectionGoingAwayOnceAndLaterConnectsDoNothing) {
    gateway_->connect("t");
    ASSERT_TRUE(waitUntil([&] { return socket_->isOpen(1); }));
    gateway_->shutdown();
    EXPECT_FALSE(gateway_->isConnected());
    ASSERT_TRUE(waitUntil([&] { return !socket_->closes().empty(); }));
    EXPECT_EQ(socket_->closes(), (nlohmann::json::array({{{"id", 1}, {"code", 1001}, {"reason", ""}}})));

    gateway_->shutdown();
    gateway_->connect("t");
    EXPECT_FALSE(gateway_->isConnected());
    EXPECT_EQ(socket_->upgrades().size(), 1u);
    gateway_.reset();
    EXPECT_EQ(socket_->closes().size(), 1u);
}

TEST_F(RemoteLaunchGatewayTest, AGatewayLetGoDuringALaunchEndsOnTheEndpointsThreadWhichClosesGoingAwayAndEnds) {
    // The thread count is taken before the gateway exists, so the last check proves that the
    // endpoint's thread ended.
    const size_t threadsBefore = threadCount();
    auto handler = std::make_shared<HeldHandler>();
    auto gateway = std::make_shared<RemoteLaunchServiceGateway>(handler, endpoint());
    gateway->connect("t");
    ASSERT_TRUE(gateway->isConnected());
    ASSERT_TRUE(waitUntil([&] { return socket_->isOpen(1); }));
    socket_->command({{"text", R"({"msg":"success","data":{"appid":"100"}})"}});
    // Waiting for the arrival makes sure the launch holds its reference to the gateway before the
    // test releases its own.
    const bool arrived = handler->gate.waitForArrival();
    gateway.reset();  // the launch in progress now holds the last reference
    handler->gate.open();
    // The gate opens before this assertion, so a failed arrival cannot leave the endpoint's thread
    // blocked when the test returns.
    ASSERT_TRUE(arrived);

    // The gateway's destructor runs on the endpoint's own thread once the launch returns. It still
    // closes with 1001, and the thread then exits.
    ASSERT_TRUE(waitUntil([&] { return !socket_->closes().empty(); }));
    EXPECT_EQ(socket_->closes(), (nlohmann::json::array({{{"id", 1}, {"code", 1001}, {"reason", ""}}})));
    EXPECT_TRUE(waitUntil([&] { return threadCount() == threadsBefore; })) << threadCount() << " threads";
}

}  // namespace
}  // namespace zelk
