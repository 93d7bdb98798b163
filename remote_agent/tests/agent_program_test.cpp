// The agent as a real process against the stand-in server: notices over the
// window endpoint, REST calls, the stores, the WebSocket and the helper start.

#include "platform/process_spawn_linux.h"
#include "platform/registry_store.h"
#include "platform/window_ipc.h"
#include "remote_agent/application_launch_service_adapter.h"
#include "remote_agent/credential_manager.h"
#include "remote_agent/credential_token_repository.h"
#include "remote_agent/db_session_repository.h"
#include "remote_agent/event_scheduler.h"
#include "remote_agent/tests/support/helper_stand_in.h"
#include "remote_agent/tests/support/remote_test_server.h"
#include "remote_agent/tests/support/thread_probe.h"
#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <csignal>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using ZELK::RemoteAgentTest::eventually;
using ZELK::RemoteAgentTest::HelperStandIn;
using ZELK::DevServer::Testing::DevServerProcess;
using nlohmann::json;

// The name under which builtProgram finds the agent's binary.
constexpr const char* kAgent = "QuillmereRemoteLauncherAgent";

// One agent process; ended with SIGTERM unless it has ended already.
class AgentProcess {
public:
    explicit AgentProcess(const fs::path& settings) {
        ZELK::Platform::Spawn::Request request;
        // The test collects the exit code itself through waitForExit, so the spawn must not reap
        // the child.
        request.program = ZELK::TestSupport::builtProgram(kAgent).string();
        request.reap = false;
        ::setenv("ZELK_SETTINGS", settings.c_str(), 1);
        const int rc = ZELK::Platform::Spawn::start(request, pid_);
        EXPECT_EQ(rc, 0) << "cannot start the agent";
    }
    ~AgentProcess() {
        // Only an agent that neither stop() nor waitForExit() has waited for is signalled here, so
        // its exit code is never collected twice.
        if (!ended_) {
            EXPECT_EQ(stop(), 0) << "the agent did not end cleanly";
        }
    }
    pid_t pid() const { return pid_; }

    // SIGTERM, then its exit code.
    int stop() {
        ::kill(pid_, SIGTERM);
        return waitForExit();
    }
    int waitForExit() {
        // Marked before waiting, so the destructor leaves this pid alone even if the wait returns
        // an error.
        ended_ = true;
        return ZELK::Platform::Spawn::waitForExit(pid_);
    }

    // The agent's window endpoint, once it has opened it.
    fs::path endpoint() const {
        fs::path found;
        // Polls until the agent has published its endpoint. If it never does, found stays empty,
        // which the first test checks.
        eventually([&] {
            auto path = ZELK::Platform::WindowIpc::findByPid(pid_);
            if (path) found = *path;
            return path.has_value();
        });
        return found;
    }

    // Sends a notice and returns once the agent has handled it.
    ZELK::Platform::WindowIpc::SendResult notify(const json& notice) const {
        const std::string text = notice.dump();
        // The size includes the terminating NUL that c_str() guarantees, so the agent receives a
        // NUL-terminated text. The send waits up to 60 seconds.
        return ZELK::Platform::WindowIpc::sendCopyData(endpoint(), 0, std::string_view(text.c_str(), text.size() + 1),
                                                       std::chrono::seconds(60));
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
};

// A launch reads the launcher's folder from the machine root of the registry
// store. With a FIFO in the store file's place that read, and with it the
// launch on the agent's WebSocket thread, waits until the test writes the
// store's content into the FIFO.
class HeldRegistryRead {
public:
    // The current content is read before the file is removed, so release() can put back exactly
    // what was there.
    HeldRegistryRead()
        : file_(ZELK::Platform::RegistryStore::defaultFolder() /
                (ZELK::Platform::RegistryStore::rootName(ZELK::Platform::HKEY_LOCAL_MACHINE) + ".json")),
          content_(ZELK::TestSupport::readFile(file_)) {
        fs::remove(file_);
        // A read-only open of a FIFO blocks until a writer opens it, so the agent's registry read
        // stalls here.
        EXPECT_EQ(::mkfifo(file_.c_str(), 0600), 0) << file_;
    }
    ~HeldRegistryRead() { release(); }

    // True once a reader has opened the FIFO; it then waits for the content.
    bool waitForReader() {
        return eventually([&] {
            // A non-blocking write-only open of a FIFO fails until some reader has it open, so
            // success means the agent is now inside its read.
            writer_ = ::open(file_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return writer_ >= 0;
        });
    }
    // The file is back in its place for later reads (a read opens the store
    // more than once), then the held reader gets the same content.
    void release() {
        // Guards against a second release, so the destructor after an explicit release does
        // nothing.
        if (released_) return;
        released_ = true;
        // Writing to a staged file and renaming it over the FIFO's path swaps in a regular file in
        // one step. The held reader keeps the FIFO it already opened.
        const fs::path staged = file_.string() + ".staged";
        ZELK::TestSupport::writeFile(staged, content_);
        fs::rename(staged, file_);
        // Without a reader there is nothing to feed; restoring the file is all that is needed.
        if (writer_ < 0) return;
        // A reader that is gone must fail the test, not end it.
        auto previous = std::signal(SIGPIPE, SIG_IGN);
        [[maybe_unused]] ssize_t n = ::write(writer_, content_.data(), content_.size());
        ::close(writer_);
        std::signal(SIGPIPE, previous);
    }

private:
    const fs::path file_;
    const std::string content_;
    int writer_ = -1;
    bool released_ = false;
};

json notice(const std::string& type, const std::string& playerId = "p1") {
    return {{"type", type},    {"appid", "100"},         {"pcName", "PC"},    {"playerId", playerId},
            {"did", "dev-1"}, {"playerToken", "ptok"}, {"zoneType", "live"}};
}

class AgentProgramTest : public ::testing::Test {
protected:
    // The settings give the HTTP client the shared test CA and send the live REST and WebSocket
    // addresses to the local server. No other zone is overridden.
    AgentProgramTest() {
        server = ZELK::RemoteAgentTest::startDevServer();
        const std::string wss = "wss://127.0.0.1:" + std::to_string(server->port());
        settings = ZELK::TestSupport::environment().root() / "program-settings.json";
        ZELK::TestSupport::writeFile(
            settings, json{{"http", {{"caBundle", ZELK::RemoteAgentTest::sharedTls().caFile.string()}}},
                           {"remoteLaunch", {{"rest", {{"live", server->baseUrl()}}}, {"socket", {{"live", wss}}}}}}
                          .dump());
        helper.install();
    }
    // Removes the agent's folder and stored token so the next test starts with empty stores. The
    // error_code keeps a missing folder from throwing.
    ~AgentProgramTest() override {
        std::error_code ec;
        fs::remove_all(zelk::agentDataFolder(), ec);
        tokens().remove();
    }

    // The agent's stores, read the way the agent reads them.
    static zelk::DBSessionRespository sessions() { return zelk::DBSessionRespository(zelk::agentDataFolder()); }
    static zelk::CredentialTokenRepository tokens() {
        // The same file-backed credential folder under the test's data home that the agent uses.
        return zelk::CredentialTokenRepository(std::make_shared<ZELK::Platform::CredentialManager>(
            ZELK::Platform::makeFileCredentialBackend(ZELK::TestSupport::environment().dataHome() / "ZELK_Launcher" /
                                                      "Credentials")));
    }

    // Scripts one REST path's answer.
    void answer(const std::string& path, const json& body) {
        // Registers a 200 answer whose body is the given JSON, serialised to a string.
        server->control("PUT", "/remote/answers", json{{path, {{"status", 200}, {"body", body.dump()}}}}.dump());
    }
    static json tokenAnswer(const std::string& token) {
        return {{"code", 100}, {"msg", "success"}, {"data", {{"token", token}}}};
    }

    // The recorded REST requests of one path.
    std::vector<json> restRequests(const std::string& path) {
        std::vector<json> result;
        // The server keeps every request since it started, so these counts are cumulative over the
        // test.
        for (const json& request : json::parse(server->control("GET", "/remote/requests", ""))) {
            if (request.value("path", "") == path) result.push_back(request);
        }
        return result;
    }

    // The WebSocket upgrades the server has seen.
    json upgrades() { return json::parse(server->control("GET", "/remote/socket/upgrades", "")); }
    size_t acceptedUpgrades() {
        size_t count = 0;
        // upgrades() also lists refused attempts; only those without "refused": true are counted
        // here.
        for (const json& upgrade : upgrades()) count += upgrade.value("refused", false) ? 0 : 1;
        return count;
    }
    // The server's side of the agent's connection is open: a socket command
    // sent before then finds no session.
    bool sessionOpen() {
        return eventually([&] {
            const json sessions = json::parse(server->control("GET", "/remote/socket/sessions", ""));
            // The newest session is last; an empty list means no connection has reached the server
            // yet.
            return !sessions.empty() && sessions.back().value("open", false);
        });
    }
    void socketCommand(const json& command) { server->control("POST", "/remote/socket/command", command.dump()); }
    void refuseUpgrades(bool refuse) {
        // No accept delay, so attempts are refused or accepted at once.
        server->control("PUT", "/remote/socket/script", json{{"refuse", refuse}, {"acceptDelaySeconds", 0}}.dump());
    }

    std::unique_ptr<DevServerProcess> server;
    fs::path settings;
    HelperStandIn helper;
};

TEST_F(AgentProgramTest, ASecondCopyIsRefusedAndAnEndSignalEndsTheAgentCleanly) {
    // The first agent must have opened its endpoint before the second starts, so the second finds
    // it running.
    AgentProcess first(settings);
    ASSERT_FALSE(first.endpoint().empty());
    AgentProcess second(settings);
    // The second copy leaves on its own, with 0, without a signal.
    EXPECT_EQ(second.waitForExit(), 0);
    // Signal 0 only tests that the pid still exists; nothing is delivered.
    EXPECT_EQ(::kill(first.pid(), 0), 0) << "the first agent ended too";
    EXPECT_EQ(first.stop(), 0);
}

TEST_F(AgentProgramTest, SignInCallsTheServiceStoresTheSessionAndTokenAndSignOutUndoesIt) {
    answer("/api/token/logintoken", tokenAnswer("TOKEN-1"));
    answer("/api/token/logouttoken", tokenAnswer(""));
    AgentProcess agent(settings);
    // Taken before the notice, so the stored expiry must be at least before + 2592000, the session
    // lifetime.
    const std::int64_t before = zelk::RemoteLaunchDateTimeAdapter().now();
    ASSERT_EQ(agent.notify(notice("SignIn")), ZELK::Platform::WindowIpc::SendResult::Delivered);

    const auto state = restRequests("/api/game/state");
    ASSERT_EQ(state.size(), 1u);
    // The feature check sends the application id as its bearer, while the login request sends the
    // player token.
    EXPECT_EQ(state[0]["headers"].value("authorization", ""), "Bearer 100");
    const auto login = restRequests("/api/token/logintoken");
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0]["headers"].value("authorization", ""), "Bearer ptok");
    // previousToken is empty because no token is stored yet.
    EXPECT_EQ(json::parse(login[0].value("body", "")),
              (json{{"appId", "100"}, {"playerId", "p1"}, {"did", "dev-1"}, {"pcName", "PC"}, {"previousToken", ""}}));

    auto rows = sessions().findAll();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].deviceId, "dev-1");
    EXPECT_GE(rows[0].expiredTime, before + 2592000);
    EXPECT_EQ(tokens().load(), "TOKEN-1");

    ASSERT_EQ(agent.notify(notice("SignOut")), ZELK::Platform::WindowIpc::SendResult::Delivered);
    const auto logout = restRequests("/api/token/logouttoken");
    ASSERT_EQ(logout.size(), 1u);
    // Sign-out sends the type 1 request with the token stored at sign-in.
    EXPECT_EQ(json::parse(logout[0].value("body", "")),
              (json{{"type", 1}, {"appId", "100"}, {"playerId", "p1"}, {"did", "dev-1"}, {"pcName", "PC"},
                    {"previousToken", "TOKEN-1"}}));
    EXPECT_TRUE(sessions().findAll().empty());
    // The log-out answer carries an empty token. Standard error is captured and dropped around the
    // load, so anything the store writes there stays out of the output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(tokens().load(), "");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(agent.stop(), 0);
}

TEST_F(AgentProgramTest, ASuccessMessageStartsTheHelperWithTheLaunchUrlAndPingIsAnswered) {
    answer("/api/token/logintoken", tokenAnswer("TOKEN-1"));
    AgentProcess agent(settings);
    ASSERT_EQ(agent.notify(notice("SignIn")), ZELK::Platform::WindowIpc::SendResult::Delivered);
    const json opened = upgrades();
    ASSERT_EQ(opened.size(), 1u);
    // The connection is opened with the token returned by the login request.
    EXPECT_EQ(opened[0].value("token", ""), "TOKEN-1");
    // Socket commands are sent only after this, since a command sent earlier finds no session.
    ASSERT_TRUE(sessionOpen());

    socketCommand({{"text", R"({"msg":"ping"})"}});
    EXPECT_TRUE(eventually([&] {
        for (const json& frame : json::parse(server->control("GET", "/remote/socket/received", ""))) {
            if (frame.value("text", "") == "pong") return true;
        }
        return false;
    }));
    socketCommand({{"text", json{{"msg", "success"}, {"data", {{"appid", "100"}, {"envi", "live"},
                                                              {"web_idp_token", "idp tok&x=1"}}}}.dump()}});
    const auto runs = helper.waitForRuns(1);
    ASSERT_EQ(runs.size(), 1u);
    // Example of the launch URL: the web_idp_token value "idp tok&x=1" is percent-encoded to
    // "idp%20tok%26x%3D1", and start_point=7 is appended after the data's fields.
    EXPECT_EQ(runs[0], std::vector<std::string>{"zelklauncher:?app_id=100&game_instant_execution=true&envi=live"
                                                "&web_idp_token=idp%20tok%26x%3D1&start_point=7"});
    EXPECT_EQ(agent.stop(), 0);
}

TEST_F(AgentProgramTest, AnEndSignalWhileASuccessMessageIsHandledEndsTheAgentWithZeroOnceTheHelperIsStarted) {
    answer("/api/token/logintoken", tokenAnswer("TOKEN-1"));
    AgentProcess agent(settings);
    ASSERT_EQ(agent.notify(notice("SignIn")), ZELK::Platform::WindowIpc::SendResult::Delivered);
    ASSERT_EQ(acceptedUpgrades(), 1u);
    ASSERT_TRUE(sessionOpen());

    // From here on, the launch blocks in its registry read on the WebSocket thread.
    HeldRegistryRead held;
    socketCommand({{"text", json{{"msg", "success"}, {"data", {{"appid", "100"}, {"envi", "live"},
                                                              {"web_idp_token", "tok"}}}}.dump()}});
    ASSERT_TRUE(held.waitForReader());
    // The thread count is taken while the launch is held, so the drop after SIGTERM can be
    // measured against it.
    const size_t threadsHeld = ZELK::RemoteAgentTest::threadCount(agent.pid());
    ::kill(agent.pid(), SIGTERM);
    // The signal's relay thread and the scheduler's worker end as the agent
    // leaves its loop; from there on only the network is left to end.
    ASSERT_TRUE(eventually([&] { return ZELK::RemoteAgentTest::threadCount(agent.pid()) + 2 <= threadsHeld; }));
    // Released only after the agent has left its loop, so the launch finishes during shutdown.
    held.release();

    const auto runs = helper.waitForRuns(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], std::vector<std::string>{"zelklauncher:?app_id=100&game_instant_execution=true&envi=live"
                                                "&web_idp_token=tok&start_point=7"});
    // The agent still exits with 0 after completing the held launch.
    EXPECT_EQ(agent.waitForExit(), 0);
    const auto closes = [&] { return json::parse(server->control("GET", "/remote/socket/closes", "")); };
    ASSERT_TRUE(eventually([&] { return !closes().empty(); }));
    // Exactly one close, of connection 1, with code 1001 (going away) and an empty reason.
    EXPECT_EQ(closes(), (json::array({{{"id", 1}, {"code", 1001}, {"reason", ""}}})));
}

TEST_F(AgentProgramTest, ADroppedConnectionIsReconnectedWithinThreeAttemptsWhileNoticesAreStillServed) {
    answer("/api/token/logintoken", tokenAnswer("TOKEN-1"));
    AgentProcess agent(settings);
    ASSERT_EQ(agent.notify(notice("SignIn")), ZELK::Platform::WindowIpc::SendResult::Delivered);
    ASSERT_EQ(acceptedUpgrades(), 1u);
    ASSERT_TRUE(sessionOpen());

    // The first two attempts are refused, 5 s apart; the third gets through.
    refuseUpgrades(true);
    socketCommand({{"drop", true}});
    ASSERT_TRUE(eventually([&] { return upgrades().size() >= 2; }, std::chrono::seconds(30)));
    // Between attempts the agent still handles notices at once.
    const auto before = std::chrono::steady_clock::now();
    const std::string text = "not a notice";
    // A text that is not a notice is still Delivered; what is checked here is only that the send
    // is answered quickly.
    EXPECT_EQ(ZELK::Platform::WindowIpc::sendCopyData(agent.endpoint(), 0, std::string_view(text.c_str(), text.size() + 1),
                                                      std::chrono::seconds(60)),
              ZELK::Platform::WindowIpc::SendResult::Delivered);
    // Under 4 s, shorter than the 5 s gap, so the notice was handled between attempts, not after
    // the next one.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
    ASSERT_TRUE(eventually([&] { return upgrades().size() >= 3; }, std::chrono::seconds(30)));
    // Lifted once the second refused attempt is seen (3 entries), so the next attempt is accepted.
    refuseUpgrades(false);
    // Example: initial accepted, attempt 1 refused, attempt 2 refused, attempt 3 accepted gives 2
    // accepted upgrades.
    EXPECT_TRUE(eventually([&] { return acceptedUpgrades() == 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(agent.stop(), 0);
}

TEST_F(AgentProgramTest, ANoticeThatIsNotJsonIsLoggedAndChangesNothing) {
    AgentProcess agent(settings);
    const std::string text = "SignIn please";
    ASSERT_EQ(ZELK::Platform::WindowIpc::sendCopyData(agent.endpoint(), 0, std::string_view(text.c_str(), text.size() + 1),
                                                      std::chrono::seconds(60)),
              ZELK::Platform::WindowIpc::SendResult::Delivered);
    // A notice that is not JSON sends no log-out request.
    EXPECT_TRUE(restRequests("/api/token/logouttoken").empty());
    // The error line comes from the router that handles the window notices.
    EXPECT_NE(ZELK::RemoteAgentTest::agentLogText().find("[ERROR] [ZelkIPCMessageRouter] "), std::string::npos);
    EXPECT_EQ(agent.stop(), 0);
}

TEST_F(AgentProgramTest, ExpiredSessionsAreClearedAtStartAndLiveOnesKept) {
    const std::int64_t now = zelk::RemoteLaunchDateTimeAdapter().now();
    {
        auto store = sessions();
        // One session expired 10 s ago and one that lives for another hour.
        store.insert(zelk::SessionEntity(zelk::Session("100", "old", "d", "PC"), now - 10));
        store.insert(zelk::SessionEntity(zelk::Session("100", "kept", "d", "PC"), now + 3600));
    }
    tokens().save("STORED");
    answer("/api/token/logouttoken", tokenAnswer("AFTER-CLEANUP"));
    AgentProcess agent(settings);
    // At start the agent asks for a log-out token for the expired session with no notice sent, and
    // sends the stored token as previousToken.
    ASSERT_TRUE(eventually([&] { return restRequests("/api/token/logouttoken").size() == 1; }));
    ASSERT_TRUE(eventually([&] { return sessions().findAll().size() == 1; }));
    EXPECT_EQ(sessions().findAll()[0].playerId, "kept");
    EXPECT_EQ(json::parse(restRequests("/api/token/logouttoken")[0].value("body", "")).value("previousToken", ""),
              "STORED");
    // The token from the clean-up answer replaces the stored one.
    EXPECT_TRUE(eventually([] { return tokens().load() == "AFTER-CLEANUP"; }));
    EXPECT_EQ(agent.stop(), 0);
}

}  // namespace
