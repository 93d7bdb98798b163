/*
 * Runs a helper program with its standard output on a pipe, collects that output and reaps the
 * process. The constructor spawns it with the pipe's write end as standard output. finish reads
 * until end of file or the limit, then reaps. terminate and the destructor signal it only while
 * reaped_ is false under mutex_. reap keeps the process id from being reused until it holds that
 * lock, so a signal sent under the lock cannot reach another process. programOutputLine wraps one
 * run for the common single-line case.
 */
#include "uiframework/program_output.h"

#include "platform/process_spawn_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace ZELK::UI {

OutputProgram::OutputProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        startError_ = EINVAL;
        return;
    }
    int pipeFds[2];
    // Close-on-exec keeps both ends out of programs started elsewhere in this process.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        startError_ = errno;
        return;
    }
    Platform::Spawn::Request request;
    request.program = argv.front();
    request.args.assign(argv.begin() + 1, argv.end());
    request.searchPath = true;
    // Reaping stays with this class, which needs the child unreaped until reap holds the lock.
    request.reap = false;
    request.stdoutFd = pipeFds[1];
    pid_t pid = -1;
    startError_ = Platform::Spawn::start(request, pid);
    ::close(pipeFds[1]);
    if (startError_ != 0) {
        ::close(pipeFds[0]);
        return;
    }
    pid_ = pid;
    outFd_ = pipeFds[0];
}

OutputProgram::~OutputProgram() {
    if (outFd_ >= 0) ::close(outFd_);
    if (pid_ <= 0) return;
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running = !reaped_;
        if (running) ::kill(pid_, SIGKILL);
    }
    if (running) reap();
}

int OutputProgram::reap() {
    // Waits for the end without reaping, so that terminate, under the lock,
    // can still only reach this process; then reaps under the lock.
    siginfo_t info{};
    // WNOWAIT leaves the child a zombie, so its id cannot be reused while terminate may still
    // signal it.
    while (::waitid(P_PID, pid_, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> lock(mutex_);
    int status = 0;
    pid_t rc;
    do {
        rc = ::waitpid(pid_, &status, 0);
    } while (rc < 0 && errno == EINTR);
    reaped_ = true;
    if (rc < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Example: a program ended by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int OutputProgram::finish(std::string& output, std::optional<std::chrono::milliseconds> limit) {
    if (pid_ <= 0 || outFd_ < 0) return -1;
    // Without a limit the deadline is never read, and reads block until end of file.
    const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::milliseconds(0));
    bool timedOut = false;
    char buffer[65536];
    for (;;) {
        if (limit) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd pfd{outFd_, POLLIN, 0};
            // A deadline already passed counts as a timeout without polling. A closed pipe also
            // makes poll ready, and the read below then returns 0.
            const int ready = left.count() > 0 ? ::poll(&pfd, 1, static_cast<int>(left.count())) : 0;
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) {
                timedOut = true;
                break;
            }
        }
        const ssize_t n = ::read(outFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(outFd_);
    outFd_ = -1;
    if (timedOut) {
        // Killed under the lock, like terminate, while reaped_ is still false.
        std::lock_guard<std::mutex> lock(mutex_);
        ::kill(pid_, SIGKILL);
    }
    const int code = reap();
    // A timed-out run gives -1 even though reap reports the signal.
    return timedOut ? -1 : code;
}

void OutputProgram::terminate() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pid_ > 0 && !reaped_) ::kill(pid_, SIGTERM);
}

std::optional<std::string> programOutputLine(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    OutputProgram program(argv);
    if (!program.started()) return std::nullopt;
    std::string output;
    // A nonzero exit, a signal and a timeout all give nothing. Example: output "x\r\n" becomes
    // "x".
    if (program.finish(output, limit) != 0) return std::nullopt;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
}

}  // namespace ZELK::UI
