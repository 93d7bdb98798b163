#include "uiframework/tests/x11_environment.h"

// After GoogleTest: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace ZELK::UI::Testing {
namespace {

std::mutex g_mutex;  // guards the members below
std::string g_display;
pid_t g_xvfb = 0;
std::vector<pid_t> g_groups;
std::filesystem::path g_composeFile;

const bool g_registered = [] {
    ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);
    return true;
}();

// Reads the display number Xvfb writes once it accepts connections.
std::string readDisplayNumber(int fd, std::chrono::seconds timeout) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
        char buffer[32];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return {};
        text.append(buffer, static_cast<size_t>(n));
    }
    return text.substr(0, text.find('\n'));
}

// A loaded two-core machine can take well over ten seconds to start a server.
constexpr std::chrono::seconds kDisplayWait{30};

}  // namespace

void XvfbEnvironment::SetUp() {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string fdText = std::to_string(fds[1]);
    // Forked while the program is still single-threaded (the environment is
    // set up before any case runs), so the child may prepare itself: its
    // own process group, no inherited output streams (a reader of the
    // test's output would wait for the server too), and death with this
    // process, also when a crash skips the teardown.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(fds[0]);
        // -noreset: by default the server resets when its last client
        // leaves; a connection made during that reset is refused or cut off
        // (XOpenDisplay returns null), and what a test set on the server
        // (keyboard mapping, root window properties) goes with it.
        ::execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
                 "1280x1024x24", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const int rc = pid > 0 ? 0 : errno;
    ::close(fds[1]);
    ASSERT_EQ(rc, 0) << "Xvfb cannot start";
    const std::string number = readDisplayNumber(fds[0], kDisplayWait);
    ::close(fds[0]);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_xvfb = pid;
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display within " << kDisplayWait.count() << " s";
    g_display = ":" + number;
    ::setenv("DISPLAY", g_display.c_str(), 1);
    // Read when an input method opens; the locale's own sequences stay.
    g_composeFile = std::filesystem::temp_directory_path() / ("zelk-x11-compose-" + std::to_string(::getpid()));
    {
        std::ofstream compose(g_composeFile, std::ios::trunc);
        compose << "include \"%L\"\n<F35> : \"" << kLongCommit << "\"\n";
        ASSERT_TRUE(compose.good()) << "the compose file cannot be written";
    }
    ::setenv("XCOMPOSEFILE", g_composeFile.c_str(), 1);
}

void XvfbEnvironment::TearDown() {
    if (!g_composeFile.empty()) {
        std::error_code ignored;
        std::filesystem::remove(g_composeFile, ignored);
    }
    std::vector<pid_t> groups;
    pid_t xvfb;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        groups = g_groups;
        xvfb = g_xvfb;
    }
    for (pid_t group : groups)
        if (group > 1) ::kill(-group, SIGKILL);
    if (xvfb > 1) {
        ::kill(-xvfb, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && ::waitpid(xvfb, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(-xvfb, SIGKILL);
        ::waitpid(xvfb, &status, WNOHANG);
    }
}

std::string XvfbEnvironment::display() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_display;
}

void XvfbEnvironment::killAtTeardown(pid_t group) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_groups.push_back(group);
}

SpareKey::SpareKey(Display* display, unsigned long keysym) : display_(display) {
    int first = 0, last = 0, perKeycode = 0;
    XDisplayKeycodes(display_, &first, &last);
    KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(first), last - first + 1, &perKeycode);
    if (!map) return;
    for (int code = last; code >= first && !keycode_; --code) {
        const KeySym* syms = map + static_cast<ptrdiff_t>(code - first) * perKeycode;
        if (std::all_of(syms, syms + perKeycode, [](KeySym s) { return s == NoSymbol; }))
            keycode_ = static_cast<unsigned>(code);
    }
    XFree(map);
    if (!keycode_) return;
    KeySym sym = keysym;
    XChangeKeyboardMapping(display_, static_cast<int>(keycode_), 1, &sym, 1);
    XSync(display_, False);
}

SpareKey::~SpareKey() {
    if (!keycode_) return;
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(display_, static_cast<int>(keycode_), 1, &none, 1);
    XSync(display_, False);
}

void SpareKey::type() const {
    XTestFakeKeyEvent(display_, keycode_, True, CurrentTime);
    XTestFakeKeyEvent(display_, keycode_, False, CurrentTime);
    XSync(display_, False);
}

}  // namespace ZELK::UI::Testing
