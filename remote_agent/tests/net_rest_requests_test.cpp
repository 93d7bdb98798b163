// The remote-launch REST requests against the stand-in server over TLS.
#include "remote_agent/net_remote_launch_requests.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/settings.h"
#include "protocol/http_request.h"
#include "protocol/http_response.h"
#include "remote_agent/net_remote_launch_common_identifier.h"
#include "remote_agent/net_remote_launch_responses.h"
#include "remote_agent/remote_agent_constants.h"
#include "remote_agent/tests/support/remote_test_server.h"

namespace ZELK::Protocol {
namespace {

using DevServer::Testing::DevServerProcess;

class RemoteLaunchRestTest : public ::testing::Test {
protected:
    // All REST zones point at the server. The provider's "TEST" text selects the test zone, which
    // therefore reaches it too.
    void SetUp() override {
        server_ = RemoteAgentTest::startDevServer();
        RemoteLaunchAddresses addresses = RemoteLaunchAddresses::fromSettings(Core::Settings());
        for (auto& [zone, url] : addresses.rest) url = server_->baseUrl();
        RemoteLaunchAddresses::replace(addresses);
        provider_ = std::make_shared<RemoteLaunchCommonIdentifier>("TEST");
        ProtocolRequest::setDefaultCommonIdentifierProvider(provider_);
    }
    void TearDown() override {
        RemoteLaunchAddresses::reset();
        ProtocolRequest::setDefaultCommonIdentifierProvider({});
    }

    // The server lists every request it has recorded, and the last one belongs to the most recent
    // send. An empty list fails the test and yields null JSON so the checks that follow fail
    // instead of crashing.
    nlohmann::json lastRequest() const {
        nlohmann::json all = nlohmann::json::parse(server_->control("GET", "/remote/requests", ""));
        EXPECT_FALSE(all.empty());
        return all.empty() ? nlohmann::json() : all.back();
    }
    void answer(const std::string& path, int status, const std::string& body) const {
        server_->control("PUT", "/remote/answers", nlohmann::json{{path, {{"status", status}, {"body", body}}}}.dump());
    }

    std::unique_ptr<DevServerProcess> server_;
    std::shared_ptr<RemoteLaunchCommonIdentifier> provider_;
};

// Each case builds a request as the service would, and the server's record of it is checked. A GET
// without a body is recorded as the text "null". Body keys are serialized in sorted order whatever
// order they were set in. Every request carries "iscrypt: 0", though no case sets it. Header names
// are compared in lower case, as the server records them.
TEST_F(RemoteLaunchRestTest, EachRequestCarriesItsExactHeadersAndBody) {
    struct Case {
        const char* name;
        std::function<void()> send;
        const char* method;
        const char* path;
        const char* authorization;  // nullptr: no such header
        const char* body;
    };
    const Case cases[] = {
        {"game state",
         [] {
             ProtocolServiceCore<RemoteLaunchServiceStatus> core;
             core->setHeader("Content-Type", "application/json");
             core->setHeader("Authorization", "Bearer 1001");
             core.request();
         },
         "GET", "/api/game/state", "Bearer 1001", "null"},
        {"log-in token",
         [] {
             ProtocolServiceCore<RemoteLaunchServiceQueryAccessToken> core;
             // withHeader and withBodyValue return the request, so calls chain. The UTF-8 pcName
             // must arrive unescaped in the body.
             core->withHeader("Content-Type", "application/json").withHeader("Authorization", "Bearer ");
             core->withBodyValue("previousToken", std::string(""))
                 .withBodyValue("pcName", std::string("PC \xC3\xA9"))
                 .withBodyValue("playerId", std::string("p1"))
                 .withBodyValue("did", std::string("d1"))
                 .withBodyValue("appId", std::string("1001"));
             core.request();
         },
         // "Bearer " goes out; the server's parser drops the trailing blank.
         "PUT", "/api/token/logintoken", "Bearer",
         "{\"appId\":\"1001\",\"did\":\"d1\",\"pcName\":\"PC \xC3\xA9\",\"playerId\":\"p1\",\"previousToken\":\"\"}"},
        {"log-out token, type 1",
         [] {
             ProtocolServiceCore<RemoteLauncheSeviceRefreshAccessToken> core;
             core->setHeader("Content-Type", "application/json");
             for (const char* key : {"type", "appId", "playerId", "did", "pcName"}) {
                 // std::any carries the type through to serialization: "type" goes out as the
                 // integer 1, and the others go out as strings.
                 core->setBodyValue(key, std::string(key) == "type" ? std::any(1) : std::any(std::string("v")));
             }
             core->setBodyValue("previousToken", std::string("old"));
             core.request();
         },
         "PUT", "/api/token/logouttoken", nullptr,
         R"({"appId":"v","did":"v","pcName":"v","playerId":"v","previousToken":"old","type":1})"},
        {"log-out token, type 2",
         [] {
             ProtocolServiceCore<RemoteLauncheSeviceRefreshAccessToken> core;
             core->setHeader("Content-Type", "application/json");
             core->setHeader("Authorization", "Bearer player");
             core->setBodyValue("type", 2);
             // A null value is sent as a JSON null rather than being left out.
             for (const char* key : {"appId", "playerId", "did", "pcName"}) core->setBodyValue(key, nullptr);
             core->setBodyValue("previousToken", std::string("old"));
             core.request();
         },
         "PUT", "/api/token/logouttoken", "Bearer player",
         R"({"appId":null,"did":null,"pcName":null,"playerId":null,"previousToken":"old","type":2})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.send();
        const nlohmann::json r = lastRequest();
        EXPECT_EQ(r["method"], c.method);
        EXPECT_EQ(r["target"], c.path);
        EXPECT_EQ(r["body"], c.body);
        const nlohmann::json& headers = r["headers"];
        EXPECT_EQ(headers.value("content-type", ""), "application/json");
        EXPECT_EQ(headers.value("iscrypt", ""), "0");
        if (c.authorization != nullptr) {
            EXPECT_EQ(headers.value("authorization", "<none>"), c.authorization);
        } else {
            EXPECT_FALSE(headers.contains("authorization"));
        }
    }
}

// HTTP success holds for 200 and 302 and fails for 500, and the code is still read from a 500
// body. The state answer succeeds on codes 100 and 101, the token answer only on 100. A null code
// or empty body reads as 0, and a value that is not a string or data that is not an object reads
// as "". An empty body is judged without throwing.
TEST_F(RemoteLaunchRestTest, AnswersAreJudgedByStatusAndCode) {
    struct Case {
        int status;
        const char* body;
        bool httpSuccess;
        bool stateSuccess;
        bool tokenSuccess;
        int code;
        const char* state;  // "data.state" as read
        const char* token;  // "data.token" as read
    };
    const Case cases[] = {
        {200, R"({"code":100,"msg":"ok","data":{"state":"1","token":"t"}})", true, true, true, 100, "1", "t"},
        {200, R"({"code":101,"msg":"empty"})", true, true, false, 101, "", ""},
        {200, R"({"code":102})", true, false, false, 102, "", ""},
        {200, R"({"code":null})", true, false, false, 0, "", ""},
        {200, R"({"code":100,"data":{"state":1,"token":1}})", true, true, true, 100, "", ""},
        {200, R"({"code":100,"data":"token"})", true, true, true, 100, "", ""},
        {200, "", true, false, false, 0, "", ""},
        {302, R"({"code":100,"data":{"state":"1 ","token":"x"}})", true, true, true, 100, "1 ", "x"},
        {500, R"({"code":501,"msg":"x"})", false, false, false, 501, "", ""},
        // A code that is not a 32-bit JSON integer fails the answer and reads as -1.
        {200, R"({"code":4294967396})", true, false, false, -1, "", ""},   // 2^32 + 100
        {200, R"({"code":4294967397})", true, false, false, -1, "", ""},   // 2^32 + 101
        {200, R"({"code":"100"})", true, false, false, -1, "", ""},
        {200, R"({"code":100.0})", true, false, false, -1, "", ""},
        {200, R"({"code":true})", true, false, false, -1, "", ""},
        {200, R"({"code":{"v":100}})", true, false, false, -1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        answer("/api/game/state", c.status, c.body);
        answer("/api/token/logintoken", c.status, c.body);
        // Both answers come from the same status and body, so one row compares how the two answer
        // types judge them.
        ProtocolServiceCore<RemoteLaunchServiceStatus> state;
        auto stateAnswer = state.request()->getResponse();
        ProtocolServiceCore<RemoteLaunchServiceQueryAccessToken> token;
        auto tokenAnswer = token.request()->getResponse();
        EXPECT_EQ(stateAnswer->isHTTPSuccess(), c.httpSuccess);
        EXPECT_EQ(stateAnswer->isSuccess(), c.stateSuccess);
        EXPECT_EQ(tokenAnswer->isSuccess(), c.tokenSuccess);
        EXPECT_EQ(tokenAnswer->getCode(), c.code);
        EXPECT_EQ(RemoteLaunchServiceStatusObject(*stateAnswer).getStringValue("state"), c.state);
        EXPECT_EQ(RemoteLauncheSeviceAccessTokenObject(*tokenAnswer).getStringValue("token"), c.token);
    }
}

// A missing result_code fails with 0, while an explicit null succeeds as 0. Any value that is not
// an integer in 32-bit range reads as -1. 2147483647, the largest 32-bit int, is read exactly but
// is not a success code.
TEST(RemoteLaunchAnswerTest, ResultCodeSucceedsOnlyAsAReadableIntegerOfZeroOr200) {
    struct Case {
        const char* body;
        bool success;
        int resultCode;
    };
    const Case cases[] = {
        {R"({"result_code":0})", true, 0},
        {R"({"result_code":200})", true, 200},
        {R"({"result_code":null})", true, 0},
        {R"({"result_code":201})", false, 201},
        {R"({})", false, 0},
        {R"({"result_code":"failed"})", false, -1},
        {R"({"result_code":"0"})", false, -1},
        {R"({"result_code":false})", false, -1},
        {R"({"result_code":0.5})", false, -1},
        {R"({"result_code":[]})", false, -1},
        {R"({"result_code":4294967496})", false, -1},  // 2^32 + 200
        {R"({"result_code":-4294967296})", false, -1},  // -2^32
        {R"({"result_code":2147483647})", false, 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The answer is built straight from a response object with status 200, so no server is
        // involved.
        auto http = std::make_shared<Core::HTTPResponse>(Core::HTTPStatus(200, "OK"), std::make_shared<Core::HTTPRequest>(),
                                                         Core::HTTPHeader(), c.body, Core::HTTPVersion::Http11);
        const ZELKCommonHTTPResponse answer(http);
        EXPECT_EQ(answer.isSuccess(), c.success);
        EXPECT_EQ(answer.getResultCode(), c.resultCode);
    }
}

// A body that is not JSON throws out of request() and leaves no response stored on the request.
TEST_F(RemoteLaunchRestTest, AnswerThatIsNotJsonThrowsOutOfRequest) {
    answer("/api/token/logouttoken", 200, "<html>maintenance</html>");
    ProtocolServiceCore<RemoteLauncheSeviceRefreshAccessToken> core;
    EXPECT_THROW(core.request(), std::exception);
    EXPECT_EQ(core->getResponse(), nullptr);
}

// The sandbox zone has no address here, so it falls back to the live one, which reaches the
// server. DEV resolves to the development entry, and only its URL is checked, so nothing is sent
// to the closed port.
TEST_F(RemoteLaunchRestTest, ZonesChooseTheirAddressAndUnknownOnesFallBackToLive) {
    RemoteLaunchAddresses addresses;
    addresses.rest[ProtocolZone::Live] = server_->baseUrl();
    addresses.rest[ProtocolZone::Test] = "https://127.0.0.1:1";  // nothing listens there
    addresses.rest[ProtocolZone::Development] = addresses.rest[ProtocolZone::Test];
    RemoteLaunchAddresses::replace(addresses);
    provider_ = std::make_shared<RemoteLaunchCommonIdentifier>("SANDBOX");  // no entry: live
    ProtocolRequest::setDefaultCommonIdentifierProvider(provider_);
    ProtocolServiceCore<RemoteLaunchServiceStatus> live;
    EXPECT_TRUE(live.request()->getResponse()->isSuccess());

    provider_ = std::make_shared<RemoteLaunchCommonIdentifier>("DEV");
    ProtocolRequest::setDefaultCommonIdentifierProvider(provider_);
    EXPECT_EQ(ProtocolServiceCore<RemoteLaunchServiceStatus>()->getUrl().toString(), "https://127.0.0.1:1/api/game/state");
}

// Only the exact upper-case texts choose a zone. Empty, longer or lower-case texts all resolve to
// Live.
TEST(RemoteLaunchCommonIdentifierTest, ZoneTexts) {
    const std::pair<const char*, ProtocolZone> cases[] = {
        {"SANDBOX", ProtocolZone::Sandbox}, {"TEST", ProtocolZone::Test}, {"DEV", ProtocolZone::Development},
        {"REAL", ProtocolZone::Live},       {"", ProtocolZone::Live},     {"DEVX", ProtocolZone::Live},
        {"sandbox", ProtocolZone::Live},
    };
    for (const auto& [text, zone] : cases) EXPECT_EQ(ZELK::RemoteLaunchCommonIdentifier(text).getZone(), zone) << text;
}

}  // namespace
}  // namespace ZELK::Protocol
