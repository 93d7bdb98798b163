// The engine child as a program: its exit without the engine switch, and
// its end when its parent is gone, over a stand-in for Chromium.

#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

TEST(ChildProgramTest, WithoutTheEngineSwitchItReturnsMinusOne) {
    const pid_t pid = spawn({childProgram(), "--type=renderer"});
    EXPECT_EQ(waitExit(pid, 10s), 255);
}

TEST(ChildProgramTest, EndsWithCodeZeroOnTheThirdCheckAfterItsParentIsGone) {
    // Orphans come to this process, so the child's exit code can be read.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ZELK::TestSupport::TempDir dir("child");
    // A Chromium that never answers: the child waits for it, and only the
    // watchdog ends the child.
    const auto fakeChromium = dir / "chromium";
    ZELK::TestSupport::writeFile(fakeChromium, "#!/bin/sh\nexec sleep 60\n");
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
    pid_t child = 0;
    for (int i = 0; i < 500 && child == 0; ++i) {
        std::this_thread::sleep_for(10ms);
        try {
            child = std::stoi(ZELK::TestSupport::readFile(pidFile));
        } catch (const std::exception&) {
        }
    }
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(300ms);  // the child runs, with its parent present
    ASSERT_EQ(::kill(child, 0), 0);

    const auto killedAt = std::chrono::steady_clock::now();
    ::kill(parent, SIGKILL);
    ASSERT_TRUE(waitExit(parent, 5s));  // reaped: its id is free, a miss from now on
    const std::optional<int> code = waitExit(child, 15s);
    const auto elapsed = std::chrono::steady_clock::now() - killedAt;
    EXPECT_EQ(code, 0);
    // Three misses a second apart: about two seconds after the first one.
    EXPECT_GE(elapsed, 1500ms);
    // The stand-in's group was ended with the child; collect what is left.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
