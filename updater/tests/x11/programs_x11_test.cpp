// The updater and the launcher as programs on a private X server, copied
// into an install folder of the test's own (so they end, start and clean
// only there), with a browser engine that cannot run: their host windows
// get X windows all the same. A window manager's close of a host window ends
// the program with 0 and leaves no window endpoint behind; a screen that
// cannot be shown is an error the person sees in a message box (the fake
// zenity), and nothing is installed or started in their place.
#include "core/error_catalogue.h"
#include "core/launcher_logger.h"
#include "core/settings.h"
#include "devserver/testing/devserver_process.h"
#include "platform/installed_info.h"
#include "platform/window_ipc.h"
#include "testsupport/fake_tools.h"
#include "testsupport/isolated_env.h"
#include "testsupport/silent_server.h"
#include "uiframework/tests/x11_environment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
// After GoogleTest: Xlib defines None, Bool and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ZELK::Updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kLink = "zelklauncher:?app_id=1001&game_name=DemoGame&game_install_path=DemoGame&start_point=5";

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string launcherLog() {
    std::string all;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(Core::LauncherLogger::defaultFolder(), ec))
        all += TestSupport::readFile(entry.path());
    return all;
}

// The updater, the launcher and the UI library copied into a folder of
// this test; no browser child beside them.
fs::path installPrograms() {
    const fs::path folder = TestSupport::environment().root() / "programs";
    fs::create_directories(folder);
    for (const char* name : {"Zelk_Updater", "Zelk_Launcher", "libZELKUIFramework.so"}) {
        fs::copy_file(TestSupport::builtProgram(name), folder / name, fs::copy_options::overwrite_existing);
    }
    return folder;
}

// A program of the install folder; killed at the end when still running.
class Program {
public:
    Program(const fs::path& program, const std::string& argument) {
        std::vector<std::string> argv{program.string(), argument};
        std::vector<char*> args;
        for (std::string& arg : argv) args.push_back(arg.data());
        args.push_back(nullptr);
        if (::posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
    }
    ~Program() {
        if (pid_ > 0 && !exitCode_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    // The exit code once it ended within `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        if (pid_ <= 0) return std::nullopt;
        if (!exitCode_) {
            int status = 0;
            if (!eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit)) return std::nullopt;
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return exitCode_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

class ProgramsX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(UI::Testing::XvfbEnvironment::display().empty());
        display = XOpenDisplay(UI::Testing::XvfbEnvironment::display().c_str());
        ASSERT_TRUE(display);
        // Windows of other processes come and go: a request on one that has
        // just gone is no failure.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        TestSupport::environment().clearHome();
        programs = installPrograms();
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
    }

    // Settings with the given server and an engine that is not there.
    void writeSettings(const std::string& baseUrl, const std::string& caFile = {}) {
        nlohmann::json collectors;
        for (const char* name : {"live", "dev", "test", "sandbox"}) collectors[name] = baseUrl;
        nlohmann::json settings = {
            {"protocol", {{"webBaseUrl", baseUrl}, {"logCollector", collectors}, {"analyticsCollector", collectors}}},
            {"launcher", {{"webBaseUrl", collectors}, {"logUploadBaseUrl", collectors}}},
            {"engine", {{"chromiumPath", (TestSupport::environment().root() / "no-engine" / "chromium").string()}}}};
        if (!caFile.empty()) settings["http"] = {{"caBundle", caFile}};
        TestSupport::writeFile(Core::Settings::defaultFile(), settings.dump());
    }

    // The program's host window (class LAUNCHER), mapped or not; 0 when none.
    ::Window hostWindowOf(pid_t pid) {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
        ::Window found = 0;
        const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
        for (unsigned int i = 0; i < count && !found; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &after, &data) == Success &&
                data && items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
                XClassHint hint{};
                if (XGetClassHint(display, children[i], &hint)) {
                    if (hint.res_class && std::string(hint.res_class) == "LAUNCHER") found = children[i];
                    if (hint.res_name) XFree(hint.res_name);
                    if (hint.res_class) XFree(hint.res_class);
                }
            }
            if (data) XFree(data);
        }
        if (children) XFree(children);
        return found;
    }

    // What a window manager sends when the person closes the window.
    void requestClose(::Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XSync(display, False);
    }

    Display* display = nullptr;
    fs::path programs;
};

TEST_F(ProgramsX11Test, ClosingTheHostWindowEndsTheProgramWithZeroAndItsEndpoint) {
    TestSupport::SilentServer server;
    writeSettings(server.baseUrl());
    const struct {
        const char* program;
        const char* logged;
    } cases[] = {
        {"Zelk_Updater", "updater exit - the window was closed"},
        {"Zelk_Launcher", "launcher exit - the window was closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        Program program(programs / c.program, kLink);
        ASSERT_GT(program.pid(), 0);
        ::Window host = 0;
        ASSERT_TRUE(eventually([&] { return (host = hostWindowOf(program.pid())) != 0; }, 60s)) << launcherLog();
        // Its first request waits on the server meanwhile.
        const fs::path endpoint = Platform::WindowIpc::endpointPath(c.program, program.pid());
        ASSERT_TRUE(eventually([&] { return fs::exists(endpoint); }, 30s));
        requestClose(host);
        EXPECT_EQ(program.wait(60s), std::optional<int>(0)) << launcherLog();
        EXPECT_NE(launcherLog().find(c.logged), std::string::npos) << launcherLog();
        EXPECT_FALSE(fs::exists(endpoint));
    }
}

// Each case opens the display at once after the one before closed it, when
// the server may have no client left.
TEST_F(ProgramsX11Test, TheDisplayTakesAClientAtOnceAfterItsLastOneLeft) {
    XCloseDisplay(display);
    display = nullptr;
    int refused = 0;
    for (int i = 0; i < 50; ++i) {
        Display* next = XOpenDisplay(UI::Testing::XvfbEnvironment::display().c_str());
        if (!next) {
            ++refused;
            continue;
        }
        XSync(next, False);
        XCloseDisplay(next);
    }
    EXPECT_EQ(refused, 0);
}

TEST_F(ProgramsX11Test, AScreenThatCannotBeShownIsAnErrorAndNothingIsInstalled) {
    TestSupport::FakeTools tools;
    DevServer::Testing::DevServerProcess server({DevServer::Testing::demoContentFolder(), "", {}, {}});
    writeSettings(server.baseUrl(), server.caFile().string());

    Program launcher(programs / "Zelk_Launcher", kLink);
    EXPECT_EQ(launcher.wait(120s), std::optional<int>(0)) << launcherLog();
    const std::string log = launcherLog();
    EXPECT_NE(log.find("[Screens] the install confirmation cannot be shown: no usable browser engine"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("[Headless]"), std::string::npos) << "the stand-in answered\n" << log;
    // The person sees why: the catalogue's text in a message box (its line
    // break splits the fake's record, so the record is read whole).
    const std::vector<std::vector<std::string>> boxes = tools.callsOf("zenity");
    ASSERT_EQ(boxes.size(), 1u) << log;
    EXPECT_EQ(boxes[0].at(0), "--error");
    const std::string text = Core::launcherErrorMessages.at({1, 1}) + ")";
    EXPECT_NE(TestSupport::readFile(tools.log()).find("\x1f--text=" + text + "\n"), std::string::npos)
        << TestSupport::readFile(tools.log());
    // Nothing was installed or started.
    EXPECT_TRUE(Core::InstalledInfo(Core::InstalledInfo::defaultFolder()).getApplicationInfo("1001").appVersion.empty());
    EXPECT_FALSE(fs::exists(TestSupport::environment().home() / "Games"));
    for (const DevServer::Testing::LoggedRequest& request : server.requests()) {
        EXPECT_EQ(request.path.find("/files/apps/"), std::string::npos) << request.path;
    }
}

}  // namespace
}  // namespace ZELK::Updater
