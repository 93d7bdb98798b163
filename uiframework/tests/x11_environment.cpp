#include "uiframework/tests/x11_environment.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace ZELK::UI::Testing {
namespace {

std::mutex g_mutex;  // guards the members below
std::string g_display;
pid_t g_xvfb = 0;
std::vector<pid_t> g_groups;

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
        ::execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
                 static_cast<char*>(nullptr));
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
}

void XvfbEnvironment::TearDown() {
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

}  // namespace ZELK::UI::Testing
