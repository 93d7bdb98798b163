// The launcher's screens end this install's updater when they show: on a
// thread of their own, so that the thread reporting the page load goes on at
// once, and only the launcher's screens (window type 0) do.

#include "ui/launcher_window_models.h"

#include "core/settings.h"
#include "platform/process_spawn_linux.h"
#include "testsupport/isolated_env.h"
#include "testsupport/silent_server.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace ZELK::UI {
namespace {

using namespace std::chrono_literals;
using Platform::LauncherWindowType;

// Whether the process catches SIGTERM (its end-signal handler is in place).
bool catchesTerm(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1u;
    }
    return false;
}

// The build's updater beside this test (this install's updater), waiting
// on a silent server and held stopped once its end-signal handler is in
// place: SIGTERM cannot end it, so ending it takes the 3 s that SIGTERM is
// given and then SIGKILL. Reaped as soon as it ends.
class StoppedUpdater {
public:
    StoppedUpdater() : decoy_(startDecoy()) {
        TestSupport::writeFile(Core::Settings::defaultFile(),
                               R"({"protocol": {"webBaseUrl": ")" + server_.baseUrl() + R"("}})");
        Platform::Spawn::Request request;
        request.program = TestSupport::builtProgram("Zelk_Updater").string();
        request.args = {"zelklauncher:?app_id=1001"};
        request.reap = false;
        if (Platform::Spawn::start(request, pid_) != 0) return;
        for (int i = 0; i < 3000 && !catchesTerm(pid_); ++i) std::this_thread::sleep_for(10ms);
        ::kill(pid_, SIGSTOP);
        const pid_t pid = pid_;
        status_ = std::async(std::launch::async, [pid] {
            int status = 0;
            ::waitpid(pid, &status, 0);
            return status;
        });
    }
    ~StoppedUpdater() {
        if (status_.valid()) {
            ::kill(pid_, SIGKILL);
            status_.wait();
        }
        if (decoy_ > 0) {
            ::kill(decoy_, SIGKILL);
            Platform::Spawn::waitForExit(decoy_);
        }
    }
    StoppedUpdater(const StoppedUpdater&) = delete;
    StoppedUpdater& operator=(const StoppedUpdater&) = delete;

    bool started() const { return status_.valid(); }
    bool running() const { return status_.wait_for(0s) == std::future_status::timeout; }
    // True once it ended by SIGKILL within `limit`.
    bool killedWithin(std::chrono::milliseconds limit) {
        if (status_.wait_for(limit) != std::future_status::ready) return false;
        const int status = status_.get();
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    // An updater's start removes the browser child's folders beside it
    // unless another updater runs: a second process of that name, from a
    // folder of this test, keeps the build's own child folder for the
    // engine suites that run meanwhile.
    static pid_t startDecoy() {
        const std::filesystem::path image = TestSupport::environment().root() / "decoy" / "Zelk_Updater";
        std::filesystem::create_directories(image.parent_path());
        std::filesystem::copy_file("/bin/sleep", image, std::filesystem::copy_options::overwrite_existing);
        Platform::Spawn::Request request;
        request.program = image.string();
        request.args = {"600"};
        request.reap = false;
        pid_t pid = -1;
        return Platform::Spawn::start(request, pid) == 0 ? pid : -1;
    }

    // First: when it cannot listen, nothing has started yet.
    TestSupport::SilentServer server_;
    pid_t decoy_ = -1;
    pid_t pid_ = -1;
    std::future<int> status_;
};

TEST(UpdaterEnding, ALauncherScreenEndsTheUpdaterWithoutWaitingForIt) {
    const struct {
        const char* screen;
        std::function<void()> show;
    } cases[] = {
        {"main window", [] { ZELKLauncher("Game", "Update files").show(); }},
        {"install confirmation", [] { ZELKLauncherInstallGame("Install", "Install?").show(); }},
        {"error pop-up of the launcher",
         [] { ZELKLauncherErrorPopup("Failed", "Close", LauncherWindowType::Launcher, false).show(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        StoppedUpdater updater;
        ASSERT_TRUE(updater.started());
        c.show();
        EXPECT_TRUE(updater.running()) << "show() waited for the updater to end";
        EXPECT_TRUE(waitForUpdaterEnding(60s));
        EXPECT_TRUE(updater.killedWithin(30s));
    }
}

TEST(UpdaterEnding, TheUpdatersOwnScreensEndNoProcess) {
    StoppedUpdater updater;
    ASSERT_TRUE(updater.started());
    ZELKLauncherErrorPopup("Failed", "Close", LauncherWindowType::Updater, false).show();
    ZELKLauncherUpdate("Cancel").show();
    ZELKLauncherUpdateNotice("Close", "Update", "Later", "Notes", "Title", "Text").show();
    EXPECT_TRUE(waitForUpdaterEnding(60s));
    EXPECT_TRUE(updater.running());
}

}  // namespace
}  // namespace ZELK::UI
