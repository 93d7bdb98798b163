/*
 * Runs the built demo game as a child process and checks the log it writes beside itself. One test
 * starts it twice and expects both runs' lines appended. The other keeps it running, sends it text
 * through its window endpoint, and expects a handoff line. Both copy the binary into a TempDir
 * first so the log lands there.
 */
#include <chrono>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/window_ipc.h"
#include "testsupport/isolated_env.h"

// POSIX declares no header for environ, so it is declared here to copy the test's own environment
// for the child.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using ZELK::TestSupport::readFile;
using ZELK::TestSupport::TempDir;

// The demo game as built for version 1.0.1, copied where it may write its log.
fs::path copyDemoGame(const TempDir& dir) {
    const fs::path built = ZELK::TestSupport::builtProgram("../demo_game/1.0.1/demo_game");
    fs::copy_file(built, dir / "demo_game");
    return dir / "demo_game";
}

// posix_spawn does not search PATH, so `program` must be a usable path. The child gets the whole
// current environment, plus the stay variable only when `stay` is not empty. On a spawn failure
// the EXPECT records it and -1 is returned.
pid_t start(const fs::path& program, std::vector<std::string> args, const std::string& stay) {
    args.insert(args.begin(), program.string());
    std::vector<char*> argv;
    // argv points into the strings of `args`, which stays alive until the spawn returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
    if (!stay.empty()) envText.push_back("ZELK_DEMO_GAME_STAY_SECONDS=" + stay);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
    return pid;
}

TEST(DemoGameTest, AppendsItsVersionAndArgumentsAndExits) {
    TempDir dir("game");
    const fs::path game = copyDemoGame(dir);
    // Two runs in the same folder show the log is appended to, not rewritten.
    for (int round = 0; round < 2; ++round) {
        pid_t pid = start(game, {"app_id=1001", "two words"}, "");
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Each argument is logged in its own brackets, so "two words" reaching the game as one
    // argument shows up as "[two words]".
    EXPECT_EQ(readFile(dir / "launch_log.txt"),
              "demo_game 1.0.1 [app_id=1001] [two words]\ndemo_game 1.0.1 [app_id=1001] [two words]\n");
}

TEST(DemoGameTest, RecordsHandOffTextsWhileItStays) {
    using namespace ZELK::Platform;
    TempDir dir("game");
    const fs::path game = copyDemoGame(dir);
    // Staying 120 seconds keeps the game alive long enough to receive the handoff; the test ends
    // it with SIGTERM.
    pid_t pid = start(game, {"first"}, "120");
    std::optional<fs::path> endpoint;
    // Waits up to about 10 seconds (1000 tries of 10 ms) for the game to open its endpoint.
    for (int i = 0; i < 1000 && !endpoint; ++i) {
        endpoint = WindowIpc::findByPid(pid);
        if (!endpoint) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(endpoint) << "the game opened no window endpoint";
    // A 10000-byte block holding the 18-character text followed by NULs; the expected log shows
    // only the text before the first NUL is recorded.
    std::string block(10000, '\0');
    block.replace(0, 18, "app_id=1001&x=hand");
    EXPECT_EQ(WindowIpc::sendCopyData(*endpoint, 0, block), WindowIpc::SendResult::Delivered);
    // Waits up to about 10 seconds for the handoff line before ending the game, so the log is
    // complete when it is read.
    for (int i = 0; i < 1000 && readFile(dir / "launch_log.txt").find("handoff") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(readFile(dir / "launch_log.txt"), "demo_game 1.0.1 [first]\nhandoff [app_id=1001&x=hand]\n");
}

}  // namespace
