// The connection service's REST operations against the stand-in server.
#include "remote_agent/net_remote_launch_connection_service.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/settings.h"
#include "protocol/http_client.h"
#include "protocol/protocol_request.h"
#include "remote_agent/net_remote_launch_common_identifier.h"
#include "remote_agent/remote_agent_constants.h"
#include "remote_agent/session.h"
#include "remote_agent/tests/support/remote_test_server.h"
#include "remote_agent/token_repository.h"

namespace zelk {
namespace {

class RemoteLaunchConnectionServiceTest : public ::testing::Test {
protected:
    // Each test gets its own server. Every REST zone points at it, and a common-identifier
    // provider for "real" is installed. The ZoneTexts test shows that any text other than the
    // exact upper-case zone names resolves to the live zone.
    void SetUp() override {
        server_ = ZELK::RemoteAgentTest::startDevServer();
        useRestBase(server_->baseUrl());
        provider_ = std::make_shared<ZELK::RemoteLaunchCommonIdentifier>("real");
        ZELK::Protocol::ProtocolRequest::setDefaultCommonIdentifierProvider(provider_);
    }
    // Both settings are process-wide, so clearing them keeps later tests from sending to this
    // test's server or using its provider.
    void TearDown() override {
        ZELK::Protocol::RemoteLaunchAddresses::reset();
        ZELK::Protocol::ProtocolRequest::setDefaultCommonIdentifierProvider({});
    }
    // Starts from the addresses that default settings give and overwrites every REST zone.
    // Whichever zone the provider resolves to then reaches base, while the socket addresses stay
    // as the settings give them.
    static void useRestBase(const std::string& base) {
        auto addresses = ZELK::Protocol::RemoteLaunchAddresses::fromSettings(ZELK::Core::Settings());
        for (auto& [zone, url] : addresses.rest) url = base;
        ZELK::Protocol::RemoteLaunchAddresses::replace(addresses);
    }
    // Sets the HTTP status and body that the server returns for path, through its control
    // endpoint, as a JSON object keyed by the path.
    void answer(const char* path, int status, const std::string& body) const {
        server_->control("PUT", "/remote/answers", nlohmann::json{{path, {{"status", status}, {"body", body}}}}.dump());
    }
    // The agent log's last line, without its time stamp.
    static std::string lastLogLine() {
        std::string log = ZELK::RemoteAgentTest::agentLogText();
        if (log.empty()) return {};
        // Dropping the final newline makes rfind find the newline before the last line rather than
        // the one ending it.
        log.pop_back();
        // With a single line, rfind returns npos, and npos + 1 wraps to 0, so the whole text is
        // taken.
        const std::string line = log.substr(log.rfind('\n') + 1);
        // The first 20 characters are treated as the time stamp. A line of 25 characters keeps its
        // last 5, and a line of 20 or fewer is returned whole.
        return line.size() > 20 ? line.substr(20) : line;
    }

    std::unique_ptr<ZELK::DevServer::Testing::DevServerProcess> server_;
    std::shared_ptr<ZELK::RemoteLaunchCommonIdentifier> provider_;
    RemoteLaunchConnectionServiceAdapter service_;
    // The same session is passed to every call that takes one.
    const Session session_{"1001", "p1", "d1", "pc"};
};

// The feature counts as on only when data.state is exactly the string "1" under code 100 or 101. A
// trailing blank, a numeric 1 or missing data all read as off.
TEST_F(RemoteLaunchConnectionServiceTest, FeatureTestReadsStateOne) {
    const std::pair<const char*, bool> cases[] = {
        {R"({"code":100,"data":{"state":"1"}})", true},
        {R"({"code":101,"data":{"state":"1"}})", true},
        {R"({"code":100,"data":{"state":"1 "}})", false},
        {R"({"code":100,"data":{"state":1}})", false},
        {R"({"code":101})", false},
    };
    for (const auto& [body, expected] : cases) {
        answer("/api/game/state", 200, body);
        EXPECT_EQ(service_.isUseRemoteLaunchFeature("1001"), expected) << body;
    }
}

TEST_F(RemoteLaunchConnectionServiceTest, EachFailedAnswerWritesItsLine) {
    struct Case {
        const char* path;
        int status;
        const char* body;
        std::function<std::string(RemoteLaunchConnectionServiceAdapter&, const Session&)> call;
        const char* line;
    };
    // A true result becomes "yes", so a feature check that wrongly succeeds fails the empty-result
    // expectation below.
    auto feature = [](RemoteLaunchConnectionServiceAdapter& s, const Session&) {
        return std::string(s.isUseRemoteLaunchFeature("1001") ? "yes" : "");
    };
    auto login = [](RemoteLaunchConnectionServiceAdapter& s, const Session& session) {
        return s.generateAccessToken("player", "old", session);
    };
    auto signOut = [](RemoteLaunchConnectionServiceAdapter& s, const Session& session) {
        return s.refreshAccessTokenForSignOut("old", session);
    };
    // Sign-in takes no session, yet it is answered on the log-out token path, as the last two
    // cases show.
    auto signIn = [](RemoteLaunchConnectionServiceAdapter& s, const Session&) {
        return s.refreshAccessTokenForSignIn("player", "old");
    };
    // Percent signs and "%s" in the service's msg appear verbatim in the log, so the message is
    // never used as a format string. Codes that no branch names, such as 777 on log-in or 101 on
    // sign-in, leave only the bare "[ERROR] " prefix.
    const Case cases[] = {
        {"/api/game/state", 500, R"({"code":100})", feature, "[ERROR] Request Error: 500"},
        {"/api/game/state", 200, R"({"code":401})", feature,
         "[ERROR] [RemoteLauncherAgent] [IsUseRemoteLaunchFeature] Invalid header parameter"},
        {"/api/game/state", 200, R"({"code":501,"msg":"100% %s down"})", feature,
         "[ERROR] [RemoteLauncherAgent] [IsUseRemoteLaunchFeature] Other Error 100% %s down"},
        {"/api/game/state", 200, "<html>", feature, "[ERROR] [RemoteLauncherAgent] [IsUseRemoteLaunchFeature] "},
        {"/api/token/logintoken", 200, R"({"code":101})", login,
         "[ERROR] [RemoteLauncherAgent] [GenerateAccessToken] Success But Empty List"},
        {"/api/token/logintoken", 200, R"({"code":900,"msg":"x"})", login,
         "[ERROR] [RemoteLauncherAgent] [GenerateAccessToken] Failed to curl  x"},
        {"/api/token/logintoken", 200, R"({"code":777})", login, "[ERROR] "},
        {"/api/token/logouttoken", 200, R"({"code":409})", signOut,
         "[ERROR] [RemoteLauncherAgent] [RefreshAccessToken] No User Information"},
        {"/api/token/logouttoken", 200, R"({"code":501,"msg":"bad"})", signIn,
         "[ERROR] [RemoteLauncherAgent] [RefreshAccessToken] Decode failure of the existing jwt token (previousToken) bad"},
        {"/api/token/logouttoken", 200, R"({"code":101})", signIn, "[ERROR] "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        answer(c.path, c.status, c.body);
        EXPECT_EQ(c.call(service_, session_), "");
        const std::string line = lastLogLine();
        // For a body that is not JSON, the parser's own message follows, so only the prefix is
        // compared.
        if (std::string(c.body) == "<html>") {
            EXPECT_EQ(line.rfind(c.line, 0), 0u) << line;  // followed by the parser's message
        } else {
            EXPECT_EQ(line, c.line);
        }
    }
}

// A successful answer returns data.token as is, and an empty token comes back empty. Against a
// closed port, the feature check logs curl code 7 and returns false. Token generation instead lets
// HTTPClientException escape to the caller.
TEST_F(RemoteLaunchConnectionServiceTest, TokensComeBackAndTransferFailuresDiffer) {
    answer("/api/token/logintoken", 200, R"({"code":100,"data":{"token":"new-token"}})");
    EXPECT_EQ(service_.generateAccessToken("player", "", session_), "new-token");
    answer("/api/token/logouttoken", 200, R"({"code":100,"data":{"token":""}})");
    EXPECT_EQ(service_.refreshAccessTokenForSignOut("old", session_), "");

    useRestBase("https://127.0.0.1:1");  // nothing listens there
    EXPECT_FALSE(service_.isUseRemoteLaunchFeature("1001"));
    EXPECT_EQ(lastLogLine(), "[ERROR] [RemoteLauncherAgent] [IsUseRemoteLaunchFeature] Network Error! CURL Code: 7");
    EXPECT_THROW(service_.generateAccessToken("player", "", session_), ZELK::Core::HTTPClientException);
}

// Keeps the token in memory so the test can store and clear it without touching disk.
class StoredToken : public TokenRepository {
public:
    void save(const std::string& token) override { token_ = token; }
    void remove() override { token_.clear(); }
    std::string load() override { return token_; }

private:
    std::string token_;
};

// Reconnection is needed only once a repository is set and holds a non-empty token. With no
// gateway, connecting with the stored token does nothing observable, and no session reads as
// connected.
TEST_F(RemoteLaunchConnectionServiceTest, WithoutGatewayOrTokenNothingConnects) {
    EXPECT_FALSE(service_.isConnected());
    EXPECT_FALSE(service_.needsReconnection());
    service_.connectWithStoredToken();
    auto tokens = std::make_shared<StoredToken>();
    service_.setTokenRepository(tokens);
    EXPECT_FALSE(service_.needsReconnection());
    tokens->save("t");
    EXPECT_TRUE(service_.needsReconnection());
    EXPECT_FALSE(service_.isSessionConnected(session_));
}

}  // namespace
}  // namespace zelk
