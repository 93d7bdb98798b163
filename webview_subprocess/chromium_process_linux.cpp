/*
 * Starts and ends one headless Chromium on Linux. start() makes two close-on-exec pipes and moves
 * the child's ends to 10 or above. It then spawns Chromium through posix_spawn with those ends on
 * 3 and 4, stdout and stderr on /dev/null, a new process group and an empty signal mask, and keeps
 * the parent's ends, made non-blocking, in the object. exited() polls waitpid and kills the group
 * once the browser is reaped. stop() closes the pipe, polls exited() every 20 ms until the grace
 * ends, then kills the group and waits blocking; the destructor calls it with two seconds.
 */
#include "webview_subprocess/chromium_process.h"

#include "webview_subprocess/link/link_frame.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

// The process's environment block, copied entry by entry by inheritedEnvironment().
extern char** environ;

namespace ZELK::WebviewSubprocess {
namespace {

// Setting -1 after closing lets a second call, such as the destructor's stop() after an earlier
// stop(), close nothing twice.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

std::unique_ptr<ChromiumProcess> ChromiumProcess::start(const std::string& program,
                                                        std::vector<std::string> switches,
                                                        std::vector<std::string> environment,
                                                        std::string& error) {
    switches.insert(switches.begin(), "--remote-debugging-pipe");
    if (::geteuid() == 0) switches.push_back("--no-sandbox");

    int toChromium[2];    // [0] becomes Chromium's fd 3
    int fromChromium[2];  // [1] becomes Chromium's fd 4
    // Close-on-exec keeps these ends out of any child; only the dup2 targets below survive exec.
    if (::pipe2(toChromium, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return nullptr;
    }
    if (::pipe2(fromChromium, O_CLOEXEC) != 0) {
        // The first pipe's two ends are closed here so a half-made pair does not leak.
        error = std::string("pipe: ") + std::strerror(errno);
        ::close(toChromium[0]);
        ::close(toChromium[1]);
        return nullptr;
    }
    // Room for a few screencast frames, so Chromium seldom waits on the loop.
    EngineLink::widenPipe(fromChromium[0]);
    EngineLink::widenPipe(toChromium[1]);

    // Out of the way of 3 and 4, so neither dup2 below overwrites the other's
    // source or is a no-op that keeps close-on-exec.
    int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int* fd : {&toChromium[0], &fromChromium[1], &devNull}) {
        if (*fd < 0) continue;
        // Returns the lowest free descriptor of 10 or more, so an end that came back as 3 or 4
        // moves up; on failure the original stays.
        const int high = ::fcntl(*fd, F_DUPFD_CLOEXEC, 10);
        if (high >= 0) {
            ::close(*fd);
            *fd = high;
        }
    }

    std::vector<char*> argv;
    // posix_spawn takes non-const char pointers; these point into program, switches and
    // environment, which outlive the spawn call.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (std::string& s : switches) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& s : environment) envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the target; every other descriptor of
    // this program is close-on-exec and stays behind. Every source sits at
    // 10 or above, so no dup2 overwrites a later one's source.
    if (devNull >= 0) {
        posix_spawn_file_actions_adddup2(&actions, devNull, 1);
        posix_spawn_file_actions_adddup2(&actions, devNull, 2);
    }
    posix_spawn_file_actions_adddup2(&actions, toChromium[0], 3);
    posix_spawn_file_actions_adddup2(&actions, fromChromium[1], 4);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 makes Chromium's pid its group id, which is what killGroup() signals as -pid_; the
    // empty mask keeps Chromium from inheriting signals this thread blocks.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent drops the child's ends whatever the result, so Chromium's exit closes the last
    // writer of fromChromium and the parent's read end sees end of file.
    if (devNull >= 0) ::close(devNull);
    ::close(toChromium[0]);
    ::close(fromChromium[1]);
    if (rc != 0) {
        // posix_spawn returns its error number rather than setting errno.
        error = "start " + program + ": " + std::strerror(rc);
        ::close(toChromium[1]);
        ::close(fromChromium[0]);
        return nullptr;
    }
    ::fcntl(toChromium[1], F_SETFL, ::fcntl(toChromium[1], F_GETFL) | O_NONBLOCK);
    ::fcntl(fromChromium[0], F_SETFL, ::fcntl(fromChromium[0], F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<ChromiumProcess>(new ChromiumProcess(pid, toChromium[1], fromChromium[0]));
}

std::vector<std::string> ChromiumProcess::inheritedEnvironment() {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) environment.emplace_back(*variable);
    return environment;
}

ChromiumProcess::~ChromiumProcess() { stop(std::chrono::milliseconds(2000)); }

void ChromiumProcess::closePipe() {
    closeFd(toChromium_);
    closeFd(fromChromium_);
}

std::optional<int> ChromiumProcess::exited() {
    // Once reaped, every later call returns 0 rather than the first status.
    if (reaped_) return 0;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    // No child left to wait for also counts as ended.
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        reaped_ = true;
        // The group may hold helpers that outlive the browser process.
        killGroup();
        if (r == pid_ && WIFEXITED(status)) return WEXITSTATUS(status);
        // For example SIGKILL (9) gives 137.
        if (r == pid_ && WIFSIGNALED(status)) return 128 + WTERMSIG(status);
        return 0;
    }
    return std::nullopt;
}

void ChromiumProcess::stop(std::chrono::milliseconds grace) {
    closePipe();
    const auto deadline = std::chrono::steady_clock::now() + grace;
    // exited() kills the group itself once the browser is reaped, so an early exit leaves the loop
    // without a blocking wait.
    while (!exited()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            killGroup();
            int status = 0;
            // Retries on EINTR so reaped_ is set only after the wait has reaped the child.
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            reaped_ = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Reaches group members still alive after the browser itself ended.
    killGroup();
}

void ChromiumProcess::killGroup() const {
    // Above 1 only, since kill(0) signals this program's own group and kill(-1) every process it
    // may signal.
    if (pid_ > 1) ::kill(-pid_, SIGKILL);
}

}  // namespace ZELK::WebviewSubprocess
