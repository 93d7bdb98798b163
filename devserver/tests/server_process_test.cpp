/*
 * Tests the dev server as a running process. It checks TLS against the server's test CA, the
 * control listener's /info, the request log in memory and as a JSON-lines file, the JSON
 * collectors, and the provision mirror. ServerTest uses the shared fixture server. The
 * ServerStartTest cases build their own DevServerProcess objects, which throw std::runtime_error
 * when the server cannot start, and run the program directly to check its exit code. One case
 * forks a child that exits without stopping its server and waits for that server to end by itself.
 */
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "devserver_fixture.h"

namespace ZELK::DevServer::TestHelpers {
namespace {

using nlohmann::json;
using Testing::DevServerProcess;

class ServerTest : public DevServerTest {};

TEST_F(ServerTest, TlsIsVerifiedAgainstTheTestCa) {
    // With the test CA, under both names the certificate carries.
    EXPECT_EQ(get("/launcher/info/500/en").result, CURLE_OK);
    // The same server reached as localhost, the certificate's other name, still with the test CA.
    Fetched byName = fetch("https://localhost:" + std::to_string(server->port()) + "/launcher/info/500/en",
                           {.caFile = server->caFile().string()});
    EXPECT_EQ(byName.result, CURLE_OK) << curl_easy_strerror(byName.result);
    // Without it, the client refuses the server.
    Fetched untrusted = fetch(server->baseUrl() + "/launcher/info/500/en");
    // fetch without a caFile does not trust the test CA, so verification fails.
    EXPECT_EQ(untrusted.result, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(untrusted.result);
    // The mirror listener is refused the same way without the CA.
    EXPECT_EQ(fetch(server->mirrorBaseUrl() + "/provision/get-agreement").result, CURLE_PEER_FAILED_VERIFICATION);
}

TEST_F(ServerTest, ControlInfoNamesTheListeners) {
    Fetched f = fetch(server->controlUrl() + "/info");
    ASSERT_EQ(f.status, 200);
    json info = json::parse(f.body);
    // The control answer gives each listener's port, the CA path, the main URL and the server's
    // pid.
    EXPECT_EQ(info["main"], server->port());
    EXPECT_EQ(info["mirror"], server->mirrorPort());
    EXPECT_EQ(info["http"], server->httpPort());
    EXPECT_EQ(info["ca"], server->caFile().string());
    EXPECT_EQ(info["mainUrl"], server->baseUrl());
    EXPECT_EQ(info["pid"], server->pid());
}

TEST_F(ServerTest, RequestLogKeepsMethodPathRangeAndBody) {
    // Cleared first, so the log holds only the three requests below.
    server->clearRequests();
    get("/files/apps/500/1.0.9/icon.png", {.range = "bytes=0-3"});
    get("/log/download", {.method = "POST", .body = R"({"status":2,"appid":"VKR"})"});
    fetch(server->plainBaseUrl() + "/v1/recv?x=1", {.method = "POST", .body = R"({"guid":"A"})"});

    auto log = server->requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].path, "/files/apps/500/1.0.9/icon.png");
    // The Range header is logged as sent, including "bytes=".
    EXPECT_EQ(log[0].range, "bytes=0-3");
    EXPECT_EQ(log[0].listener, "main");
    EXPECT_EQ(log[1].method, "POST");
    EXPECT_EQ(log[1].body, R"({"status":2,"appid":"VKR"})");
    EXPECT_EQ(log[2].listener, "http");
    // target keeps the query string; path drops it.
    EXPECT_EQ(log[2].target, "/v1/recv?x=1");
    EXPECT_EQ(log[2].path, "/v1/recv");
    // seq grows with each request, so it gives their order.
    EXPECT_LT(log[0].seq, log[1].seq);

    // The JSON-lines file holds the same requests, one object per line.
    std::ifstream in(server->requestLogFile());
    std::vector<json> lines;
    // One JSON object per line; a line that is not JSON makes json::parse throw.
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    // Three lines, the same count as the in-memory log.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1]["body"], log[1].body);
    EXPECT_EQ(lines[0]["range"], "bytes=0-3");
}

TEST_F(ServerTest, CollectorsAcceptJsonPosts) {
    struct Case {
        std::string method, path, body;
        long status;
    };
    for (const auto& c : std::vector<Case>{
             {"POST", "/log/download", R"({"type":1})", 200},
             {"POST", "/v1/recv", R"({"extraLogBody":{"gpuModel":[]}})", 200},
             {"POST", "/log/download", "not json", 400},
             {"GET", "/log/download", "", 405},
         }) {
        // A GET to the POST-only collector must answer 405.
        Fetched f = get(c.path, {.method = c.method, .body = c.body});
        EXPECT_EQ(f.status, c.status) << c.method << " " << c.path << " " << c.body;
        // Every answer is JSON, including the 400 and 405 errors.
        EXPECT_TRUE(json::accept(f.body)) << f.body;
    }
}

TEST_F(ServerTest, ProvisionMirrorAnswersWhenThePrimaryFails) {
    const std::string ca = server->caFile().string();
    const std::string path = "/provision/get-agreement";
    EXPECT_EQ(json::parse(get(path, {.method = "POST", .body = "{}"}).body), json({{"agreement", "fixture"}}));
    // No fixture exists for get-maintenance, so it answers 404.
    EXPECT_EQ(fetch(server->baseUrl() + "/provision/get-maintenance", {.caFile = ca}).status, 404);  // no fixture

    // No count, so every provision request on the main listener gets no answer. The mirror
    // listener is not matched by this fault.
    server->setFaults(R"({"path": "/provision/*", "mode": "drop", "listener": "main"})");
    EXPECT_EQ(get(path, {.method = "POST", .body = "{}"}).result, CURLE_GOT_NOTHING);
    Fetched mirror = fetch(server->mirrorBaseUrl() + path, {.method = "POST", .caFile = ca, .body = "{}"});
    EXPECT_EQ(mirror.status, 200);
    EXPECT_EQ(json::parse(mirror.body), json({{"agreement", "fixture"}}));
    // The mirror's answer was logged under the mirror listener.
    EXPECT_EQ(server->requests().back().listener, "mirror");
}

TEST(ServerStartTest, ServerThatCannotStartExitsNonZero) {
    ZELK::TestSupport::TempDir dir("bad");
    // Bad content folders: missing, catalog not JSON, no launcher key, and a latest version that
    // is not among the listed versions.
    ZELK::TestSupport::writeFile(dir / "broken/catalog.json", "{ not json");
    ZELK::TestSupport::writeFile(dir / "nolauncher/catalog.json", R"({"apps": {}})");
    ZELK::TestSupport::writeFile(dir / "nolatest/catalog.json",
                                 R"({"launcher": {"latest": "2.0", "versions": {"1.0": {"files": []}}}, "apps": {}})");
    std::filesystem::create_directories(dir / "nolatest/files");
    for (const auto& content : {dir / "missing", dir / "broken", dir / "nolauncher", dir / "nolatest"}) {
        // Each bad folder makes the constructor throw.
        EXPECT_THROW(DevServerProcess({content, "", {}, {}}), std::runtime_error) << content;
    }
    const std::string program = ZELK::TestSupport::builtProgram("devserver").string();
    // Exit code 2 for no arguments, --content without a value, and a port that is not a number.
    EXPECT_EQ(runProgram({program}), 2);
    EXPECT_EQ(runProgram({program, "--content"}), 2);
    EXPECT_EQ(runProgram({program, "--content", "x", "--port", "http"}), 2);
}

TEST(ServerStartTest, AServerWhoseParentDiesStopsByItself) {
    ZELK::TestSupport::TempDir dir("orphan");
    buildFixtureContent(dir / "source", dir / "content");
    // The pipe carries the server's pid from the child to this process.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        // A test process that dies without stopping its server.
        ::close(fds[0]);
        // new without delete means the destructor never stops the server, and _exit below skips
        // destructors as well.
        auto* server = new DevServerProcess({dir / "content", "", {}, {}});
        const pid_t pid = server->pid();
        (void)!::write(fds[1], &pid, sizeof pid);
        ::_exit(0);
    }
    ::close(fds[1]);
    pid_t server = 0;
    // Only a complete pid counts as read.
    const bool got = ::read(fds[0], &server, sizeof server) == sizeof server;
    ::close(fds[0]);
    ::waitpid(parent, nullptr, 0);
    ASSERT_TRUE(got);
    // Reads the state, the third field of /proc/<pid>/stat. A missing file or a zombie (state Z)
    // counts as stopped.
    auto running = [server] {
        std::ifstream stat("/proc/" + std::to_string(server) + "/stat");
        std::string pid, name, state;
        return static_cast<bool>(stat >> pid >> name >> state) && state != "Z";
    };
    // Polls for up to 200 × 50 ms = 10 seconds.
    for (int i = 0; i < 200 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(running());
    // Kills a server that is still running so the test leaves no process behind.
    if (running()) ::kill(server, SIGKILL);
}

TEST(ServerStartTest, PortInUseOrBadFaultsFileFailLoudly) {
    ZELK::TestSupport::TempDir dir("content");
    buildFixtureContent(dir / "source", dir / "content");
    DevServerProcess first({dir / "content", "", {}, {}});
    // A second server on the first one's port must fail to start; the same holds for its control
    // port.
    EXPECT_THROW(DevServerProcess({dir / "content", "", {"--port", std::to_string(first.port())}, {}}),
                 std::runtime_error);
    EXPECT_THROW(DevServerProcess({dir / "content", "", {"--control-port", std::to_string(first.controlPort())}, {}}),
                 std::runtime_error);
    // A fault set with an unknown mode given at start also makes start-up fail.
    EXPECT_THROW(DevServerProcess({dir / "content", R"({"path": "/x", "mode": "boom"})", {}, {}}), std::runtime_error);
    // The first server is unharmed.
    EXPECT_EQ(fetch(first.baseUrl() + "/launcher/info/500/en", {.caFile = first.caFile().string()}).status, 200);
}

}  // namespace
}  // namespace ZELK::DevServer::TestHelpers

namespace ZELK::DevServer::TestHelpers {
namespace {

TEST(DemoContentTest, DemoContentServesThreePatchableGameVersions) {
    Testing::DevServerProcess server({Testing::demoContentFolder(), "", {}, {}});
    const std::string ca = server.caFile().string();
    // The demo app 1001 lists three versions, newest first.
    auto versions = json::parse(fetch(server.baseUrl() + "/apps/1001/versions/platform/W/available/ip/1", {.caFile = ca}).body);
    ASSERT_EQ(versions.size(), 3u);
    EXPECT_EQ(versions[0]["version"], "1.0.2");
    // Each consecutive version pair must have a patch list that is not empty.
    for (const auto& [from, to] : {std::pair{"1.0.0", "1.0.1"}, std::pair{"1.0.1", "1.0.2"}}) {
        Fetched patch = fetch(server.baseUrl() + "/apps/1001/versions/" + from + "/to/" + to + "/platform/W/ip/1",
                              {.caFile = ca});
        EXPECT_EQ(patch.status, 200) << from;
        EXPECT_FALSE(json::parse(patch.body)["files"].empty()) << from;
    }
}

}  // namespace
}  // namespace ZELK::DevServer::TestHelpers
