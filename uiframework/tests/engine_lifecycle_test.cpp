// The engine's life as processes see it: a host that is killed, a start
// without Chromium, a profile another process holds, an engine that is lost.

#include "core/base_dirs.h"
#include "testsupport/isolated_env.h"
#include "uiframework/cef_module.h"
#include "uiframework/engine_facade.h"
#include "uiframework/engine_profile.h"
#include "testsupport/engine/engine_environment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

extern char** environ;

namespace ZELK::UI {
namespace {

using namespace std::chrono_literals;

struct HostLine {
    int alive = -1;
    pid_t child = 0;
    pid_t chromium = 0;
    long long ms = -1;
};

// Starts the host helper with its standard output on a pipe and reads its
// first line (bounded by the helper's own start time-out), and its second
// into `next` when asked.
pid_t startHost(const std::vector<std::string>& extra, HostLine& line, std::string* next = nullptr) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return -1;
    std::vector<std::string> args = {TestSupport::builtProgram("zelk_engine_host").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return -1;
    }
    FILE* stream = ::fdopen(out[0], "r");
    char buffer[256] = {};
    if (std::fgets(buffer, sizeof buffer, stream)) {
        std::sscanf(buffer, "alive=%d child=%d chromium=%d ms=%lld", &line.alive, &line.child, &line.chromium, &line.ms);
    }
    if (next && std::fgets(buffer, sizeof buffer, stream)) *next = buffer;
    std::fclose(stream);
    return pid;
}

// Reaps `pid` (ours, or an orphan we adopted) within `limit`.
bool reaped(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD && ::kill(pid, 0) != 0)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

bool groupGone(pid_t group, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        while (::waitpid(-group, nullptr, WNOHANG) > 0) {
        }
        if (Testing::livingGroupMembers(group).empty()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

TEST(EngineLifecycleTest, WithoutChromiumTheStartReturnsAtOnceAndTheEngineIsDead) {
    HostLine line;
    const pid_t host = startHost({"--chromium=/nonexistent/chromium"}, line);
    ASSERT_GT(host, 0);
    EXPECT_EQ(line.alive, 0);
    EXPECT_GE(line.ms, 0);
    EXPECT_LT(line.ms, 20000) << "well inside the ready time-out";
    EXPECT_TRUE(reaped(host, 10s));
}

TEST(EngineLifecycleTest, TakenProfileFallsBackAndAKilledHostTakesTheEngineDown) {
    // Orphans of the killed host come to this process, so they can be reaped.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // Another process holds the helper's profile.
    const auto lockPath = EngineProfile::programFolder("zelk_engine_host").string() + ".lock";
    std::filesystem::create_directories(EngineProfile::programFolder("zelk_engine_host"));
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    HostLine line;
    const pid_t host = startHost({}, line);
    ASSERT_GT(host, 0);
    ASSERT_EQ(line.alive, 1);
    ASSERT_GT(line.child, 0);
    ASSERT_GT(line.chromium, 0);
    const std::string cmdline = TestSupport::readFile("/proc/" + std::to_string(line.chromium) + "/cmdline");
    EXPECT_NE(cmdline.find("--user-data-dir=" + (Core::BaseDirs::runtimeDir() / "profile-").string()), std::string::npos)
        << "a temporary profile under the runtime folder";

    ::kill(host, SIGKILL);
    EXPECT_TRUE(reaped(host, 5s));
    EXPECT_TRUE(reaped(line.child, 10s)) << "the child sees the link close and stops";
    EXPECT_TRUE(groupGone(line.chromium, 10s)) << "Chromium goes with the child";
    ::close(lock);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Records load errors and creation of one browser.
class LossClient : public EngineClient {
public:
    void OnLoadError(const std::shared_ptr<EngineBrowser>&, int errorCode, const std::string&,
                     const std::string& failedUrl) override {
        std::lock_guard<std::mutex> lock(mutex);
        errors.push_back(errorCode);
        lastFailedUrl = failedUrl;
        changed.notify_all();
    }
    void OnAfterCreated(const std::shared_ptr<EngineBrowser>&) override {
        std::lock_guard<std::mutex> lock(mutex);
        created = true;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> errors;
    std::string lastFailedUrl;
    bool created = false;
};

// Costs the engine one of its restarts; returns once the new engine serves
// pages again, so the cases after it run as before.
TEST(EngineLifecycleTest, LostEngineGivesEveryClientTheErrorAndIsRestarted) {
    auto module = CefModule::current();
    ASSERT_TRUE(module && module->isEngineAlive());
    TestSupport::TempDir dir("loss");
    TestSupport::writeFile(dir / "page.html", "<html><body>again</body></html>");
    const std::string url = "file://" + (dir / "page.html").string();
    auto client = std::make_shared<LossClient>();
    auto browser = EngineBrowser::Create(client, url, 320, 240, 1.0);
    {
        std::unique_lock<std::mutex> lock(client->mutex);
        ASSERT_TRUE(client->changed.wait_for(lock, 10s, [&] { return client->created; }));
    }
    const pid_t oldGroup = module->chromiumPid();
    const int restarts = module->restarts();
    ::kill(-oldGroup, SIGKILL);
    {
        std::unique_lock<std::mutex> lock(client->mutex);
        ASSERT_TRUE(client->changed.wait_for(lock, 10s, [&] { return !client->errors.empty(); }));
        EXPECT_EQ(client->errors.front(), kEngineLostError);
        EXPECT_EQ(client->lastFailedUrl, url);
    }
    // A new engine comes up and the page is loaded again.
    std::string href;
    for (int attempt = 0; attempt < 100 && href != url; ++attempt) {
        std::this_thread::sleep_for(100ms);
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        browser->SendDevToolsCommand("Runtime.evaluate", R"({"expression":"location.href"})",
                                     [&](const std::string& reply) {
                                         std::lock_guard<std::mutex> lock(m);
                                         const auto at = reply.find("\"value\":\"");
                                         if (at != std::string::npos) href = reply.substr(at + 9, reply.find('"', at + 9) - at - 9);
                                         done = true;
                                         cv.notify_all();
                                     });
        std::unique_lock<std::mutex> lock(m);
        cv.wait_for(lock, 2s, [&] { return done; });
    }
    EXPECT_EQ(href, url);
    EXPECT_EQ(module->restarts(), restarts + 1);
    EXPECT_NE(module->chromiumPid(), oldGroup);
    EXPECT_TRUE(module->isEngineAlive());
    browser->CloseBrowser();
}

// A host whose engine has no restart left: a script queued for a load when
// the engine is lost gets the engine-lost error instead of waiting for ever.
TEST(EngineLifecycleTest, AScriptQueuedWhenTheEngineIsLostForGoodIsAnsweredWithTheError) {
    TestSupport::TempDir dir("lost-for-good");
    TestSupport::writeFile(dir / "page.html", "<html><body>page</body></html>");
    HostLine line;
    std::string answer;
    const pid_t host = startHost(
        {"--max-restarts=0", "--queued-script-on-loss=" + (dir / "page").string()}, line, &answer);
    ASSERT_GT(host, 0);
    EXPECT_EQ(line.alive, 1);
    EXPECT_EQ(answer, "answered=1 error=Error: the engine was lost\n");
    EXPECT_TRUE(reaped(host, 10s));
}

}  // namespace
}  // namespace ZELK::UI
