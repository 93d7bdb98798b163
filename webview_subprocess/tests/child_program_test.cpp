// The engine child as a program: its exit without the engine switch, and
// its end when its parent is gone, over a stand-in for Chromium.

#include "testsupport/isolated_env.h"
#include "webview_subprocess/engine_child.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::string childProgram() { return ZELK::TestSupport::builtProgram("webviewsubprocess/webview.subprocess").string(); }

pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0) << args[0];
    return pid;
}

// Waits for a child (or an orphan reparented to us) with a bound.
std::optional<int> waitExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

// Polls `condition` every 10 ms until it holds; false after `limit`.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(ChildProgramTest, WithoutTheEngineSwitchItReturnsMinusOne) {
    const pid_t pid = spawn({childProgram(), "--type=renderer"});
    EXPECT_EQ(waitExit(pid, 10s), 255);
}

// Chromium runs with the engine child's desktop-settings stand-in first on
// its PATH: the program itself under the tool's name, which says "yes" to
// a check of a scheme's handler and changes nothing.
TEST(ChildProgramTest, ChromiumFindsTheDesktopSettingsStandInFirstOnItsPath) {
    ZELK::TestSupport::TempDir dir("stand-in");
    const auto fakeChromium = dir / "chromium";
    const auto out = dir / "out";
    ZELK::TestSupport::writeFile(
        fakeChromium,
        "#!/bin/sh\n{ xdg-settings check default-url-scheme-handler zelksdk chromium.desktop; echo \"check $?\";"
        " xdg-settings set default-url-scheme-handler zelksdk other.desktop; echo \"set $?\";"
        " command -v xdg-settings; } > \"" + out.string() + ".part\"\nmv \"" + out.string() + ".part\" \"" +
            out.string() + "\"\nexec sleep 60\n");
    ::chmod(fakeChromium.c_str(), 0755);
    int link[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link), 0);
    const auto tools = dir / "profile" / "desktop-tools";
    std::vector<std::string> args = {childProgram(), "--type=zelk-engine", "--link-fd=3",
                                     "--chromium=" + fakeChromium.string(), "--tools-dir=" + tools.string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, link[1], 3);
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(link[1]);

    const bool answered = eventually([&] { return std::filesystem::exists(out); }, 30s);
    ::close(link[0]);  // the child stops at the link's end and takes its Chromium along
    EXPECT_EQ(waitExit(child, 20s), 0);
    ASSERT_TRUE(answered);
    EXPECT_EQ(ZELK::TestSupport::readFile(out), "yes\ncheck 0\nset 4\n" + (tools / "xdg-settings").string() + "\n");
}

// Ends and collects what a test leaves running when a check fails: the
// parent first, so that the child comes to this process and can be reaped.
struct Leftovers {
    pid_t parent = -1;
    pid_t child = -1;
    ~Leftovers() {
        for (pid_t pid : {parent, child}) {
            if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
        }
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
};

TEST(ChildProgramTest, EndsWithCodeZeroOnTheThirdCheckAfterItsParentIsGone) {
    // Orphans come to this process, so the child's exit code can be read.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    Leftovers leftovers;
    ZELK::TestSupport::TempDir dir("child");
    // A Chromium that never answers: the child waits for it, and only the
    // watchdog ends the child. It marks its start, which the child makes only
    // after it has taken its parent's id.
    const auto fakeChromium = dir / "chromium";
    const auto started = dir / "chromium-started";
    ZELK::TestSupport::writeFile(fakeChromium,
                                 "#!/bin/sh\n: > \"" + started.string() + "\"\nexec sleep 60\n");
    ::chmod(fakeChromium.c_str(), 0755);
    const auto pidFile = dir / "child.pid";
    // The parent shell starts the child with a link that stays silent and
    // open (a FIFO the child holds both ends of), writes the child's id,
    // then waits.
    const auto fifo = dir / "link";
    const std::string script = "mkfifo \"" + fifo.string() + "\" && exec 4<>\"" + fifo.string() + "\" && \"" +
                               childProgram() + "\" --type=zelk-engine --link-fd=4 --chromium=\"" +
                               fakeChromium.string() + "\" & echo $! > \"" + pidFile.string() + "\"; wait";
    const pid_t parent = spawn({"/bin/sh", "-c", script});
    leftovers.parent = parent;
    pid_t child = 0;
    ASSERT_TRUE(eventually([&] {
        try {
            child = std::stoi(ZELK::TestSupport::readFile(pidFile));
        } catch (const std::exception&) {
        }
        return child > 0;
    }));
    leftovers.child = child;
    // Killed earlier, the parent would leave the child to this process before
    // it could know whom to watch. Two programs start in between, which can
    // take seconds on a loaded machine.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(started); }, 30s));
    ASSERT_EQ(::kill(child, 0), 0);

    const auto killedAt = std::chrono::steady_clock::now();
    ::kill(parent, SIGKILL);
    ASSERT_TRUE(waitExit(parent, 10s));  // reaped: its id is free, a miss from now on
    leftovers.parent = -1;
    const std::optional<int> code = waitExit(child, 20s);
    const auto elapsed = std::chrono::steady_clock::now() - killedAt;
    if (code) leftovers.child = -1;
    EXPECT_EQ(code, 0);
    // Three misses a second apart: about two seconds after the first one.
    EXPECT_GE(elapsed, 1500ms);
}

}  // namespace

namespace {

// The watchdog's kill ends Chromium, which the child's loop also sees: the
// loop must then end with the watchdog's code, not with "Chromium lost".
TEST(EngineChildTest, ChromiumEndedByTheWatchdogEndsTheLoopWithZero) {
    ZELK::TestSupport::TempDir dir("watchdog-kill");
    const auto fakeChromium = dir / "chromium";
    const auto started = dir / "chromium-started";
    ZELK::TestSupport::writeFile(fakeChromium, "#!/bin/sh\n: > \"" + started.string() + "\"\nexec sleep 60\n");
    ::chmod(fakeChromium.c_str(), 0755);
    int link[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link), 0);
    ZELK::WebviewSubprocess::EngineOptions options;
    options.chromiumPath = fakeChromium.string();
    ZELK::WebviewSubprocess::EngineChild child(link[0], std::move(options));
    std::thread watchdog([&] {
        if (eventually([&] { return std::filesystem::exists(started); }, 30s)) child.killChromium();
    });
    const int code = child.run();
    watchdog.join();
    EXPECT_EQ(code, 0);
    ::close(link[0]);
    ::close(link[1]);
}

}  // namespace
