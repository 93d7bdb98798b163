// The main job on a private X server, as scripts/demo.sh runs it: the
// stand-in server on the demo game, the programs installed by the install
// script, a "zelklauncher:" link opened through the helper. The helper, the
// agent, the updater and the launcher run in turn with their screens as
// pages: the updater loads its update page, the launcher's install page and
// install-path page are answered by clicks of the X server's test input on
// their buttons (found in the window's own pixels); on the install-path
// page another folder is picked through the real folder chooser (zenity's
// dialog, typed into with the test input), and the main screen installs the
// game there. Everything the link started runs in one process group (the
// engine in groups of its own), ended at the end of the test.
#include "platform/installed_info.h"
#include "core/launcher_logger.h"
#include "core/settings.h"
#include "devserver/testing/devserver_process.h"
#include "testsupport/isolated_env.h"
#include "uiframework/tests/x11_environment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
// After GoogleTest: Xlib defines None, Bool and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

extern char** environ;

namespace ZELK::Updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kLink = "zelklauncher:?app_id=1001&game_name=DemoGame&game_install_path=DemoGame&start_point=5";
// The host windows' class: the window into which every screen draws.
constexpr const char* kHostClass = "LAUNCHER";
constexpr const char* kAnimationClass = "GifPlayer";
// The background of the pages' main button (.btn_start in the page kit's
// launcher.css), and only of it on the install and install-path pages.
constexpr unsigned long kButtonColour = 0x3d7bfd;
// The background of the install-path page's "Change Folder" button
// (.btn_change), above the main button; the cancel button beside the main
// button has it too.
constexpr unsigned long kChangeButtonColour = 0x2c313c;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A program started in a process group of its own, its output in a file.
// The group (everything it starts that does not leave it) is ended with
// SIGTERM, then SIGKILL, when the object goes.
class ProgramGroup {
public:
    ProgramGroup(const std::vector<std::string>& argv, const fs::path& output) {
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        const int rc = ::posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (rc != 0) {
            pid_ = -1;
            ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
        }
    }
    ~ProgramGroup() { end(); }
    ProgramGroup(const ProgramGroup&) = delete;
    ProgramGroup& operator=(const ProgramGroup&) = delete;

    // The first program's exit code once it ended within `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        if (pid_ <= 0) return std::nullopt;
        if (!exitCode_) {
            int status = 0;
            if (!eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit)) return std::nullopt;
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return exitCode_;
    }

    void end() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGTERM);
        eventually([this] { return ::kill(-pid_, 0) != 0; }, 5s);
        ::kill(-pid_, SIGKILL);
        if (!exitCode_) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

// Ends the process groups whose members name `marker` (a folder of this
// test) on their command line: the engines the programs started, which live
// in groups of their own.
void endGroupsNaming(const std::string& marker) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        const std::string commandLine((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (commandLine.find(marker) == std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        const pid_t group = ::getpgid(pid);
        if (group > 1 && group != ::getpgrp()) ::kill(-group, SIGKILL);
    }
}

std::string launcherLog() {
    std::string all;
    const fs::path folder = Core::LauncherLogger::defaultFolder();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) all += TestSupport::readFile(entry.path());
    return all;
}

bool logHas(const std::string& text) { return launcherLog().find(text) != std::string::npos; }

// A rectangle in a window's coordinates.
struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool empty() const { return right < left; }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    bool operator==(const Box&) const = default;
};

// The test's own connection to the private X server: what is mapped, whose
// it is, its pixels, and clicks through the test input extension.
class Screen {
public:
    Screen() : display_(XOpenDisplay(UI::Testing::XvfbEnvironment::display().c_str())) {
        // Windows of other processes come and go: a request on one that has
        // just gone is no failure.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~Screen() {
        if (display_) XCloseDisplay(display_);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool open() const { return display_ != nullptr; }

    // The viewable top-level windows of the program with this file name,
    // of one window class when `className` is given.
    std::vector<::Window> viewableWindowsOf(const std::string& program, const std::string& className = {}) {
        std::vector<::Window> found;
        for (const ::Window window : topLevelWindows()) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable) continue;
            if (programOf(window) != program) continue;
            if (className.empty() || classOf(window) == className) found.push_back(window);
        }
        return found;
    }

    // Every top-level window of the server: program, class, map state and
    // size, one a line (for failure messages).
    std::string describeWindows() {
        static const char* const kStates[] = {"unmapped", "unviewable", "viewable"};
        std::string text;
        for (const ::Window window : topLevelWindows()) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display_, window, &attributes)) continue;
            const std::string program = programOf(window);
            if (program.empty()) continue;
            text += program + " class \"" + classOf(window) + "\" " +
                    kStates[std::clamp(attributes.map_state, 0, 2)] + " " + std::to_string(attributes.width) + "x" +
                    std::to_string(attributes.height) + "\n";
        }
        return text;
    }

    // The box of the pixels of `colour` in the window (above row `below`
    // when given); empty when none.
    Box boxOf(::Window window, unsigned long colour, int below = -1) {
        Box box{1 << 30, 1 << 30, -1, -1};
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable) return {};
        XImage* image = XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (!image) return {};
        const int rows = below >= 0 ? std::min(below, attributes.height) : attributes.height;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < attributes.width; ++x) {
                if ((XGetPixel(image, x, y) & 0xffffff) != colour) continue;
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
            }
        }
        XDestroyImage(image);
        return box.empty() ? Box{} : box;
    }

    // Presses and releases the left button at a point of the window, then
    // moves the pointer off it (a hovered button changes its colour).
    void click(::Window window, int x, int y) {
        int screenX = 0, screenY = 0;
        ::Window child = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &screenX, &screenY, &child);
        XTestFakeMotionEvent(display_, -1, screenX, screenY, CurrentTime);
        XSync(display_, False);
        std::this_thread::sleep_for(100ms);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XSync(display_, False);
        std::this_thread::sleep_for(50ms);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
        std::this_thread::sleep_for(100ms);
        XTestFakeMotionEvent(display_, -1, 0, 0, CurrentTime);
        XSync(display_, False);
    }

    // Gives the window the keyboard, with the pointer over it (there is no
    // window manager to do either).
    void focus(::Window window) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window, &attributes);
        int screenX = 0, screenY = 0;
        ::Window child = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), attributes.width / 2,
                              attributes.height / 2, &screenX, &screenY, &child);
        XTestFakeMotionEvent(display_, -1, screenX, screenY, CurrentTime);
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        XSync(display_, False);
    }

    // Presses and releases one key, with Control or Shift held when asked.
    void pressKey(KeySym symbol, bool control = false, bool shift = false) {
        const KeyCode code = XKeysymToKeycode(display_, symbol);
        const KeyCode controlCode = XKeysymToKeycode(display_, XK_Control_L);
        const KeyCode shiftCode = XKeysymToKeycode(display_, XK_Shift_L);
        if (control) XTestFakeKeyEvent(display_, controlCode, True, CurrentTime);
        if (shift) XTestFakeKeyEvent(display_, shiftCode, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        if (shift) XTestFakeKeyEvent(display_, shiftCode, False, CurrentTime);
        if (control) XTestFakeKeyEvent(display_, controlCode, False, CurrentTime);
        XSync(display_, False);
        std::this_thread::sleep_for(30ms);
    }

    // Types printable ASCII text: each character's key sym is its code; the
    // ones the key gives only with Shift get Shift.
    void type(const std::string& text) {
        for (const char c : text) {
            const KeySym symbol = static_cast<unsigned char>(c);
            const KeyCode code = XKeysymToKeycode(display_, symbol);
            int count = 0;
            KeySym* symbols = XGetKeyboardMapping(display_, code, 1, &count);
            const bool shift = count > 1 && symbols[0] != symbol && symbols[1] == symbol;
            if (symbols) XFree(symbols);
            pressKey(symbol, false, shift);
        }
    }

private:
    std::vector<::Window> topLevelWindows() {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return {};
        std::vector<::Window> windows(children, children + count);
        if (children) XFree(children);
        return windows;
    }

    // The window's class (WM_CLASS); empty without one.
    std::string classOf(::Window window) {
        XClassHint hint{};
        if (!XGetClassHint(display_, window, &hint)) return {};
        std::string name = hint.res_class ? hint.res_class : "";
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        return name;
    }

    // The file name of the program that owns the window (_NET_WM_PID).
    std::string programOf(::Window window) {
        const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) != Success ||
            !data || items != 1) {
            if (data) XFree(data);
            return {};
        }
        const auto pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
        std::error_code ec;
        std::string exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename().string();
        const std::string deleted = " (deleted)";  // a program replaced by the self-update
        if (exe.size() > deleted.size() && exe.ends_with(deleted)) exe.resize(exe.size() - deleted.size());
        return exe;
    }

    Display* display_;
};

class MainJobX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(UI::Testing::XvfbEnvironment::display().empty());
        ASSERT_TRUE(screen.open());
        ASSERT_TRUE(fs::exists("/usr/lib/chromium/chromium")) << "the screens need Chromium";
        ASSERT_EQ(::access("/usr/bin/zenity", X_OK), 0) << "the folder chooser needs zenity";
        // The chooser's toolkit would wait for an accessibility bus that no
        // session runs here.
        ::setenv("NO_AT_BRIDGE", "1", 1);
    }

    // Waits up to `pageLimit` until the launcher shows `page`, finds its
    // main button, clicks it and waits for the service's answer `answered`
    // (one more click when the first fell on a page that was not drawn yet).
    void pressMainButton(const std::string& page, const std::string& answered,
                         std::chrono::milliseconds pageLimit = 60s) {
        ASSERT_TRUE(eventually([&] { return logHas("[Screens] page " + page + " loaded"); }, pageLimit))
            << "no " << page << "\n" << launcherLog();
        for (int attempt = 0; attempt < 2; ++attempt) {
            ::Window window = 0;
            Box button;
            // The box must be a button's and hold still between two reads:
            // the page has been drawn.
            const bool found = eventually([&] {
                const std::vector<::Window> windows = screen.viewableWindowsOf("Zelk_Launcher", kHostClass);
                if (windows.size() != 1) return false;
                const Box first = screen.boxOf(windows[0], kButtonColour);
                if (first.empty() || first.width() < 40 || first.height() < 20) return false;
                std::this_thread::sleep_for(200ms);
                if (screen.boxOf(windows[0], kButtonColour) != first) return false;
                window = windows[0];
                button = first;
                return true;
            }, 20s);
            ASSERT_TRUE(found) << "the button of " << page << " was never drawn\n"
                               << screen.describeWindows() << launcherLog();
            screen.click(window, (button.left + button.right) / 2, (button.top + button.bottom) / 2);
            if (eventually([&] { return logHas(answered); }, 10s)) return;
        }
        FAIL() << "the button of " << page << " did not answer\n" << launcherLog();
    }

    // On the install-path page: presses "Change Folder" and picks `folder`
    // in the real folder chooser (zenity's dialog): Ctrl+L opens its
    // location field, the path is typed and Return pressed (once more when
    // the dialog only went into the folder).
    void chooseInstallFolder(const fs::path& folder, std::chrono::milliseconds pageLimit) {
        ASSERT_TRUE(eventually([&] { return logHas("[Screens] page player_popup_1 loaded"); }, pageLimit))
            << "no install-path page\n" << launcherLog();
        std::vector<::Window> dialogs;
        for (int attempt = 0; attempt < 2 && dialogs.empty(); ++attempt) {
            ::Window window = 0;
            Box change;
            const bool found = eventually([&] {
                const std::vector<::Window> windows = screen.viewableWindowsOf("Zelk_Launcher", kHostClass);
                if (windows.size() != 1) return false;
                const Box main = screen.boxOf(windows[0], kButtonColour);
                if (main.empty() || main.width() < 40 || main.height() < 20) return false;
                const Box first = screen.boxOf(windows[0], kChangeButtonColour, main.top - 4);
                if (first.empty() || first.width() < 30 || first.height() < 20) return false;
                std::this_thread::sleep_for(200ms);
                if (screen.boxOf(windows[0], kChangeButtonColour, main.top - 4) != first) return false;
                window = windows[0];
                change = first;
                return true;
            }, 20s);
            ASSERT_TRUE(found) << "the change button was never drawn\n" << screen.describeWindows() << launcherLog();
            screen.click(window, (change.left + change.right) / 2, (change.top + change.bottom) / 2);
            eventually([&] { return !(dialogs = screen.viewableWindowsOf("zenity")).empty(); }, 30s);
        }
        ASSERT_FALSE(dialogs.empty()) << "the folder chooser never showed\n" << screen.describeWindows()
                                      << launcherLog();
        std::this_thread::sleep_for(1s);  // the dialog takes its keys once it has drawn itself
        screen.focus(dialogs[0]);
        screen.pressKey(XK_l, true);
        std::this_thread::sleep_for(300ms);
        screen.type(folder.string());
        for (int press = 0; press < 3; ++press) {
            screen.pressKey(XK_Return);
            if (eventually([&] { return screen.viewableWindowsOf("zenity").empty(); }, 5s)) return;
        }
        FAIL() << "the folder chooser did not take " << folder << "\n" << screen.describeWindows();
    }

    Screen screen;
};

TEST_F(MainJobX11Test, TheLinkShowsTheScreensAndInstallsTheGameThroughThem) {
    const fs::path root = TestSupport::environment().root();
    const fs::path bin = TestSupport::builtProgram("Zelk_Updater").parent_path();
    const fs::path installFolder = root / "opt" / "QuillmereLauncher";

    // The publisher's side: the demo game 1.0.0 to 1.0.2 and the launcher
    // as built; every program trusts the server's authority. One of the
    // launcher's files comes slowly, so that the updater stays on its update
    // screen long enough for the page to load.
    DevServer::Testing::DevServerProcess server(
        {DevServer::Testing::demoContentFolder(),
         R"([{"path": "/files/launcher/1.0.0.0/readme.txt", "mode": "slow", "bytesPerSecond": 1, "count": 1}])",
         {},
         {}});
    nlohmann::json collectors;
    for (const char* name : {"live", "dev", "test", "sandbox"}) collectors[name] = server.baseUrl();
    const nlohmann::json settings = {
        {"http", {{"caBundle", server.caFile().string()}, {"lowSpeedLimitBytesPerSecond", 1}}},
        {"protocol",
         {{"webBaseUrl", server.baseUrl()}, {"logCollector", collectors}, {"analyticsCollector", collectors}}},
        {"launcher", {{"webBaseUrl", collectors}, {"logUploadBaseUrl", collectors}}}};
    TestSupport::writeFile(Core::Settings::defaultFile(), settings.dump());
    // The engine fetches the main screen's banners from the server too.
    server.trustInBrowserEngine(TestSupport::environment().home());

    {
        ProgramGroup install({"/bin/bash", TestSupport::sourcePath("scripts/install-launcher.sh").string(),
                              "--allow-missing", "--bin-dir", bin.string(), installFolder.string()},
                             root / "install.out");
        ASSERT_EQ(install.wait(120s), 0) << TestSupport::readFile(root / "install.out");
    }

    // Ended after the link's group, which may end its engines itself.
    const struct EndEngines {
        std::string marker;
        ~EndEngines() { endGroupsNaming(marker); }
    } endEngines{root.string()};
    ProgramGroup link({(installFolder / "QuillmereLauncherHelper").string(), kLink}, root / "programs.out");

    // The update screen: the updater loads its page while it brings its
    // own files up to date.
    ASSERT_TRUE(eventually([] { return logHas("[Screens] page player loaded"); }, 90s)) << launcherLog();
    // Its host window is revealed on the page's show while the update runs,
    // and the loading animation's window is hidden.
    EXPECT_TRUE(eventually([&] {
        return screen.viewableWindowsOf("Zelk_Updater", kHostClass).size() == 1 &&
               screen.viewableWindowsOf("Zelk_Updater", kAnimationClass).empty();
    }, 10s)) << "the update screen's window is not mapped\n" << screen.describeWindows() << launcherLog();

    // The launcher: the install page, then the install-path page, where
    // another folder than the default (~/Games) is chosen, then the main
    // screen, which installs. The first comes after the slow file, the
    // updater's start again and the launcher's own start: under load that
    // takes more than a minute.
    const fs::path chosen = root / "chosen-games";
    fs::create_directories(chosen);
    pressMainButton("player_popup_2", "the confirm button of need install page is clicked", 150s);
    chooseInstallFolder(chosen, 60s);
    pressMainButton("player_popup_1", "the confirm button of install path setting page is clicked");
    ASSERT_TRUE(eventually([] { return logHas("[Screens] page player_patcher loaded"); }, 30s)) << launcherLog();
    EXPECT_TRUE(eventually([&] { return screen.viewableWindowsOf("Zelk_Launcher", kHostClass).size() == 1; }, 10s))
        << "the main screen's window is not mapped\n" << screen.describeWindows();
    // Its banner came from the server over TLS.
    EXPECT_TRUE(eventually([&] {
        for (const DevServer::Testing::LoggedRequest& request : server.requests()) {
            if (request.path == "/files/images/1001/banner1.png") return true;
        }
        return false;
    }, 10s)) << "the main screen's banner was never fetched";

    Core::InstalledAppInfo record;
    const bool complete = eventually([&] {
        record = Core::InstalledInfo(Core::InstalledInfo::defaultFolder()).getApplicationInfo("1001");
        return record.appComplete == "y" && record.appVersion == "1.0.2";
    }, 120s);
    ASSERT_TRUE(complete) << "record: " << record.appVersion << " complete " << record.appComplete << "\n"
                          << launcherLog();
    const fs::path game = record.installedPath;
    EXPECT_EQ(game, chosen / "Zelk" / "DemoGame");
    const fs::path published = bin.parent_path() / "devserver-demo-source" / "apps" / "1001" / "1.0.2";
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(published)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        const fs::path relative = fs::relative(entry.path(), published);
        ASSERT_TRUE(fs::exists(game / relative)) << relative;
        EXPECT_EQ(TestSupport::readFile(game / relative), TestSupport::readFile(entry.path())) << relative;
    }
    EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace ZELK::Updater
