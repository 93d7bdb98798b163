/*
 * Drives the remote-launch use cases through ApplicationDelegate over a DI container. The
 * container holds the real SQLite session store, a file-backed token store and the event
 * scheduler, plus a scripted connection service, a settable clock and a launch service that only
 * records. The fake service writes each call as a text line, so tests check both which calls were
 * made and their order. A last test builds each use case with null collaborators and checks the
 * exception text.
 */
#include "remote_agent/application_delegate.h"
#include "remote_agent/application_launch_service.h"
#include "remote_agent/credential_manager.h"
#include "remote_agent/credential_token_repository.h"
#include "remote_agent/db_session_repository.h"
#include "remote_agent/di_container.h"
#include "remote_agent/event_scheduler.h"
#include "remote_agent/remote_launch_connection_service.h"
#include "remote_agent/net_remote_launch_gateway.h"
#include "remote_agent/remote_agent_bootstrap.h"
#include "remote_agent/use_cases.h"
#include "remote_agent/zelk_ipc_message_router.h"
#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using namespace zelk;

// The connection service as the use cases see it: scripted answers, and a
// record of every call.
class FakeConnectionService : public RemoteLaunchConnectionService {
public:
    void setGateway(const std::shared_ptr<RemoteLaunchServiceGateway>&) override {}
    void setTokenRepository(const std::shared_ptr<TokenRepository>&) override {}
    // Each override records a line such as "generate <playerToken> <previousToken>
    // <app>/<player>". An empty argument therefore shows up as a double space.
    bool isUseRemoteLaunchFeature(const std::string& applicationId) override {
        calls.push_back("feature " + applicationId);
        return featureInUse;
    }
    std::string generateAccessToken(const std::string& playerToken, const std::string& previousToken,
                                    const Session& session) override {
        calls.push_back("generate " + playerToken + " " + previousToken + " " + session.appId + "/" + session.playerId);
        return answer();
    }
    std::string refreshAccessTokenForSignOut(const std::string& previousToken, const Session& session) override {
        calls.push_back("refresh1 " + previousToken + " " + session.appId + "/" + session.playerId);
        return answer();
    }
    std::string refreshAccessTokenForSignIn(const std::string& playerToken, const std::string& previousToken) override {
        calls.push_back("refresh2 " + playerToken + " " + previousToken);
        return answer();
    }
    // The fake counts as connected only after connect got a non-empty token; disconnect clears it.
    bool isConnected() override { return connectedWith.has_value(); }
    bool isSessionConnected(const Session&) override { return false; }
    void connect(const std::string& token) override {
        calls.push_back("connect " + token);
        if (!token.empty()) connectedWith = token;
    }
    void connectWithStoredToken() override {}
    void reservedOperation() override {}
    void disconnect() override {
        calls.push_back("disconnect");
        connectedWith.reset();
    }
    void disconnectSession(const Session&) override {}
    bool needsReconnection() override { return false; }

    // throwOnToken makes every token request throw as a failed network transfer would; otherwise
    // it returns nextToken.
    std::string answer() {
        if (throwOnToken) throw std::runtime_error("Network Error! CURL Code: 7");
        return nextToken;
    }

    bool featureInUse = true;
    bool throwOnToken = false;
    std::string nextToken = "T1";
    std::optional<std::string> connectedWith;
    std::vector<std::string> calls;
};

class FixedClock : public RemoteLaunchDateTime {
public:
    std::int64_t now() override { return value; }
    // The clock starts at the real current time and changes only when a test moves value.
    std::int64_t value = RemoteLaunchDateTimeAdapter().now();
};

class NoLaunch : public ApplicationLaunchService {
public:
    void enter() override { ++entered; }
    void launch(const RemoteLaunchRequest& request) override { launched.push_back(request.appId + "|" + request.parameters); }
    int entered = 0;
    std::vector<std::string> launched;
};

// The use cases over the real stores and scheduler, with a fake service.
class UseCaseTest : public ::testing::Test {
protected:
    // Every collaborator is registered before registerUseCases(c) runs, and the sessions and
    // tokens live under this test's temp folder.
    UseCaseTest() {
        c.registerInstance<ApplicationLaunchService, NoLaunch>();
        c.registerInstanceWithImplementation<ConnectionEventPublisher, ConnectionEventPublisherAdapter>();
        c.registerInstanceWithImplementation<EventScheduler, EventSchedulerAdapter>();
        c.registerInstance<RemoteLaunchConnectionService, FakeConnectionService>();
        c.registerInstance<RemoteLaunchDateTime, FixedClock>();
        c.registerInstance<SessionRepository, DBSessionRespository>(dir / "data");
        c.registerInstance<TokenRepository, CredentialTokenRepository>(
            std::make_shared<ZELK::Platform::CredentialManager>(ZELK::Platform::makeFileCredentialBackend(dir / "cred")));
        registerUseCases(c);
    }

    FakeConnectionService& service() {
        // The static_cast holds because FakeConnectionService is the type registered for this
        // interface.
        return static_cast<FakeConnectionService&>(*c.resolve<RemoteLaunchConnectionService>());
    }
    SessionRepository& sessions() { return *c.resolve<SessionRepository>(); }
    TokenRepository& tokens() { return *c.resolve<TokenRepository>(); }
    EventScheduler& scheduler() { return *c.resolve<EventScheduler>(); }
    std::int64_t now() { return static_cast<FixedClock&>(*c.resolve<RemoteLaunchDateTime>()).value; }

    ZELK::TestSupport::TempDir dir{"usecases"};
    // container and the reference c name the same container, and the delegate receives it.
    std::shared_ptr<DIContainer> container = std::make_shared<DIContainer>();
    DIContainer& c = *container;
    ApplicationDelegate delegate{container};
    const ApplicationInfo app{"100", "PC"};
    const PlayerInfo player{"dev", "p1", "ptok", "zone"};
    // The session id the use cases derive for app "100" and player "p1", which is also the
    // scheduler key for its expiry.
    const std::string id = makeSessionId("100", "p1");
};

TEST_F(UseCaseTest, SignInForAGameWithoutRemoteLaunchChangesNothing) {
    service().featureInUse = false;
    delegate.signIn(app, player);
    // Only the feature check happens; no token, row or expiry is made.
    EXPECT_EQ(service().calls, std::vector<std::string>{"feature 100"});
    EXPECT_TRUE(sessions().findAll().empty());
    EXPECT_FALSE(scheduler().exists(id));
}

TEST_F(UseCaseTest, FirstSignInStoresConnectsAndSchedulesThenSecondReplaces) {
    delegate.signIn(app, player);
    // The first sign-in has no previous token, which gives the double space in "ptok  100/p1". It
    // stores a row expiring at now + 2592000, saves T1 and schedules the expiry under id.
    EXPECT_EQ(service().calls, (std::vector<std::string>{"feature 100", "generate ptok  100/p1", "connect T1"}));
    auto all = sessions().findAll();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].expiredTime, now() + 2592000);
    EXPECT_EQ(all[0].deviceId, "dev");
    EXPECT_EQ(tokens().load(), "T1");
    EXPECT_TRUE(scheduler().exists(id));

    service().calls.clear();
    service().nextToken = "T2";
    static_cast<FixedClock&>(*c.resolve<RemoteLaunchDateTime>()).value += 10;
    delegate.signIn(app, player);
    // With the clock moved on by 10, the second sign-in disconnects and refreshes with the stored
    // T1, connects with T2, and leaves one row with a fresh expiry.
    EXPECT_EQ(service().calls,
              (std::vector<std::string>{"feature 100", "disconnect", "refresh2 ptok T1", "connect T2"}));
    all = sessions().findAll();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].expiredTime, now() + 2592000);
    EXPECT_EQ(tokens().load(), "T2");
}

// An empty token from the refresh removes the pair's row and leaves the service disconnected.
TEST_F(UseCaseTest, ASecondSignInWithoutATokenLeavesNoRowAndNoConnection) {
    delegate.signIn(app, player);
    service().nextToken = "";
    delegate.signIn(app, player);
    EXPECT_TRUE(sessions().findAll().empty());
    EXPECT_FALSE(service().isConnected());
}

// The thrown error is treated as an empty token, so no row is kept and no connection is made.
TEST_F(UseCaseTest, ATransferFailureInATokenRequestCountsAsNoToken) {
    service().throwOnToken = true;
    EXPECT_NO_THROW(delegate.signIn(app, player));
    EXPECT_TRUE(sessions().findAll().empty());
    EXPECT_FALSE(service().isConnected());
    // The same on sign-out: the stored token goes, the agent goes on.
    service().throwOnToken = false;
    delegate.signIn(app, player);
    service().throwOnToken = true;
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(delegate.signOut(app, player));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(sessions().findAll().empty());
    EXPECT_FALSE(service().isConnected());
}

TEST_F(UseCaseTest, SignOutRemovesRowCancelsExpiryAndReconnectsOnlyWithARefreshedToken) {
    // Runs once with a refreshed token and once with an empty one. Either way sign-out removes the
    // row, cancels the expiry and saves what the refresh returned, and the call order is refresh,
    // disconnect, connect. The service ends up connected only with a non-empty token.
    for (const char* refreshed : {"T9", ""}) {
        service().nextToken = "T1";
        delegate.signIn(app, player);
        service().calls.clear();
        service().nextToken = refreshed;
        testing::internal::CaptureStderr();
        delegate.signOut(app, player);
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(sessions().findAll().empty());
        EXPECT_FALSE(scheduler().exists(id));
        EXPECT_EQ(tokens().load(), refreshed);
        EXPECT_EQ(service().calls, (std::vector<std::string>{"refresh1 T1 100/p1", "disconnect",
                                                             std::string("connect ") + refreshed}));
        EXPECT_EQ(service().isConnected(), *refreshed != '\0');
    }
}

// The refresh still runs without a stored token, so its previous-token field is empty.
TEST_F(UseCaseTest, SignOutOfAnUnknownSessionSaysSoAndStillRefreshes) {
    testing::internal::CaptureStderr();
    delegate.signOut(app, player);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[DisconnectUseCase] the sessionId is not exist.\n"), std::string::npos) << err;
    EXPECT_EQ(service().calls.front(), "refresh1  100/p1");
}

// Expiring p1 by id removes only p1's row and its scheduled expiry, while the token and connection
// stay. An empty id throws invalid_argument.
TEST_F(UseCaseTest, ExpiryByIdRemovesItsRowAndCancelsButKeepsTokenAndConnection) {
    delegate.signIn(app, player);
    delegate.signIn(app, PlayerInfo{"dev", "p2", "ptok", "zone"});
    delegate.disconnect(id);
    const auto all = sessions().findAll();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].playerId, "p2");
    EXPECT_FALSE(scheduler().exists(id));
    EXPECT_EQ(tokens().load(), "T1");
    EXPECT_TRUE(service().isConnected());
    EXPECT_THROW(delegate.disconnect(""), std::invalid_argument);
}

// At start, "old" (expiry now - 1) has passed, while "edge" (expiry exactly now) has not, since
// expiry is strict. Removing "old" refreshes the token to "after-cleanup", and the connection is
// then made with that token.
TEST_F(UseCaseTest, StartClearsExpiredSessionsSchedulesTheRestAndConnectsWithTheStoredToken) {
    sessions().insert(SessionEntity(Session("100", "old", "", ""), now() - 1));
    sessions().insert(SessionEntity(Session("100", "edge", "", ""), now()));
    sessions().insert(SessionEntity(Session("100", "new", "", ""), now() + 50));
    tokens().save("stored");
    service().nextToken = "after-cleanup";
    testing::internal::CaptureStderr();
    delegate.start();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(static_cast<NoLaunch&>(*c.resolve<ApplicationLaunchService>()).entered, 1);
    std::vector<std::string> left;
    for (const auto& entity : sessions().findAll()) left.push_back(entity.playerId);
    EXPECT_EQ(left, (std::vector<std::string>{"edge", "new"}));
    EXPECT_FALSE(scheduler().exists(makeSessionId("100", "old")));
    EXPECT_TRUE(scheduler().exists(makeSessionId("100", "new")));
    EXPECT_EQ(service().connectedWith.value_or(""), "after-cleanup");
}

TEST_F(UseCaseTest, StartWithoutATokenMakesNoConnection) {
    testing::internal::CaptureStderr();
    delegate.start();
    testing::internal::GetCapturedStderr();
    // With no stored token, start calls connect with an empty token, which the fake does not count
    // as a connection.
    EXPECT_EQ(service().calls, std::vector<std::string>{"connect "});
    EXPECT_FALSE(service().isConnected());
}

TEST_F(UseCaseTest, ALaunchRequestFromTheGatewayReachesTheLaunchServiceUnchanged) {
    // The aliasing shared_ptr shares ownership of the container but points at the delegate member,
    // which has no owner of its own.
    RemoteLaunchHandlerImpl handler(std::shared_ptr<ApplicationDelegate>(container, &delegate));
    handler.onLaunch({"100", "envi=live&web_idp_token=x"});
    EXPECT_EQ(static_cast<NoLaunch&>(*c.resolve<ApplicationLaunchService>()).launched,
              std::vector<std::string>{"100|envi=live&web_idp_token=x"});
}

// Each use case built with null collaborators must throw on execute with exactly its text. Some
// texts are shared between use cases, and ADD_FAILURE flags a call that does not throw.
TEST(UseCaseCollaboratorTest, MissingCollaboratorsThrowTheirTexts) {
    const struct {
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {[] { ApplicationLaunchUseCase(nullptr).execute({}); }, "[ApplicationLaunchUseCase] launchService is null"},
        {[] { ApplcationLaunchEnterUseCase(nullptr).execute(); }, "[ApplicationLaunchUseCase] launchService is null"},
        {[] { ConnectionUseCase(nullptr, nullptr, nullptr, nullptr, nullptr).execute({}, {}); },
         "[ConnectionUseCase] remoteLaunchConnectionService is null."},
        {[] { DisconnectionUseCase(nullptr, nullptr, nullptr, nullptr).execute(Session()); },
         "[DisconnectUseCase] sessionRepository is null."},
        {[] { ClearInvalidSessionUseCase(nullptr, nullptr, nullptr).execute(); },
         "[ClearInvalidSessionUseCase] disconnectionUseCase is null."},
        {[] { ReconnectionUseCase(nullptr, nullptr, nullptr, nullptr).execute(); },
         "[ConnectionUseCase] sessionRepository is null."},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

}  // namespace
