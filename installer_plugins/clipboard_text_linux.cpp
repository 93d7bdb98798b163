// Stands in for the Windows clipboard's CF_TEXT: the X11 CLIPBOARD
// selection, read by running "xclip -o -selection clipboard -t <target>" from
// an argument vector (no shell) with its output on a pipe. Text is taken only
// when the owner offers a UTF-8 text target (UTF8_STRING or
// "text/plain;charset=utf-8"). Not emulated: clipboards other than X11
// (a Wayland session without Xwayland), the ANSI code-page conversion.
#include "installer_plugins/clipboard_text.h"

#include "core/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>

extern char** environ;

namespace ZELK::InstallerPlugins {

namespace {

// A started reader program; killed (when still running) and reaped on
// destruction, so no zombie stays behind on any path.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The exit code, or -1 when the program was ended by a signal or can't
    // be waited for.
    int wait() {
        int status = 0;
        pid_t result;
        do {
            result = ::waitpid(pid_, &status, 0);
        } while (result < 0 && errno == EINTR);
        pid_ = -1;
        if (result < 0 || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

private:
    pid_t pid_;
};

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() {
        ::posix_spawnattr_init(&attributes_);
        // The reader gets default signal handling whatever the host program set.
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigset_t none;
        sigemptyset(&none);
        ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
        ::posix_spawnattr_setsigmask(&attributes_, &none);
        ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

using Clock = std::chrono::steady_clock;


// One run of xclip reading the CLIPBOARD selection in `target`: its output
// up to the first NUL, at most `limit` bytes.
struct ReaderRun {
    enum class Outcome { Done, Failed, TooLong, Unavailable } outcome = Outcome::Unavailable;
    std::string output;
};

ReaderRun runReader(const char* target, std::size_t limit, Clock::time_point deadline) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    Core::UniqueFd readEnd(ends[0]);
    Core::UniqueFd writeEnd(ends[1]);

    SpawnActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    SpawnAttributes attributes;
    std::array<char*, 7> argv{const_cast<char*>("xclip"),     const_cast<char*>("-o"),
                              const_cast<char*>("-selection"), const_cast<char*>("clipboard"),
                              const_cast<char*>("-t"),         const_cast<char*>(target),
                              nullptr};
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "xclip", actions.get(), attributes.get(), argv.data(), environ) != 0) return {};
    ChildProcess child(pid);
    writeEnd.reset();

    ReaderRun run;
    std::array<char, 4096> chunk;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return {};
        pollfd entry{readEnd.get(), POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return {};
        const ssize_t count = ::read(readEnd.get(), chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return {};
        if (count == 0) break;
        run.output.append(chunk.data(), static_cast<std::size_t>(count));
        const std::size_t nul = run.output.find('\0');
        if (nul != std::string::npos) run.output.resize(nul);
        if (run.output.size() > limit) return {ReaderRun::Outcome::TooLong, {}};
        if (nul != std::string::npos) {  // the rest is not text
            run.outcome = ReaderRun::Outcome::Done;
            return run;
        }
    }
    readEnd.reset();
    const int exitCode = child.wait();
    // A host that reaps children itself leaves no exit code; output then
    // still proves an answer.
    const bool done = exitCode == 0 || (exitCode == -1 && !run.output.empty());
    run.outcome = done ? ReaderRun::Outcome::Done : ReaderRun::Outcome::Failed;
    return run;
}

// Text targets whose bytes are UTF-8, in order of preference.
constexpr std::array<const char*, 2> kTextTargets{"UTF8_STRING", "text/plain;charset=utf-8"};

// Bound for the list of targets the owner offers.
constexpr std::size_t kTargetsLimit = 64 * 1024;

}  // namespace

ClipboardText readClipboardText(std::size_t limit, std::chrono::milliseconds timeout) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return {ClipboardStatus::NoDisplay, {}};
    const Clock::time_point deadline = Clock::now() + timeout;

    // Ask for the offered formats first: an owner may answer any request
    // with its data, a picture included.
    const ReaderRun targets = runReader("TARGETS", kTargetsLimit, deadline);
    if (targets.outcome == ReaderRun::Outcome::Unavailable) return {};
    if (targets.outcome != ReaderRun::Outcome::Done) return {ClipboardStatus::NoText, {}};
    std::set<std::string> offered;
    std::istringstream lines(targets.output);
    for (std::string line; std::getline(lines, line);) offered.insert(line);

    for (const char* target : kTextTargets) {
        if (!offered.count(target)) continue;
        ReaderRun text = runReader(target, limit, deadline);
        switch (text.outcome) {
        case ReaderRun::Outcome::Done:
            return {ClipboardStatus::Text, std::move(text.output)};
        case ReaderRun::Outcome::TooLong:
            return {ClipboardStatus::TooLong, {}};
        case ReaderRun::Outcome::Unavailable:
            return {};
        case ReaderRun::Outcome::Failed:
            return {ClipboardStatus::NoText, {}};
        }
    }
    return {ClipboardStatus::NoText, {}};
}

}  // namespace ZELK::InstallerPlugins
