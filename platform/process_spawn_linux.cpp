// Stands in for CreateProcess/ShellExecuteEx and TerminateProcess:
// posix_spawn with an argument vector (no shell, no joined command text), a
// background reaper per child, and SIGTERM followed by SIGKILL. Not emulated:
// window show modes, handle inheritance lists, elevation.
#include "platform/process_spawn_linux.h"

#include "platform/proc_table_linux.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace ZELK::Platform::Spawn {
namespace {

// Owns one posix_spawn attribute object from init to destroy.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
public:
    SpawnObject() { ok_ = Init(&object_) == 0; }
    ~SpawnObject() {
        if (ok_) Destroy(&object_);
    }
    SpawnObject(const SpawnObject&) = delete;
    SpawnObject& operator=(const SpawnObject&) = delete;
    T* get() { return ok_ ? &object_ : nullptr; }

private:
    T object_{};
    bool ok_ = false;
};

using FileActions = SpawnObject<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init,
                                ::posix_spawn_file_actions_destroy>;
using Attributes = SpawnObject<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

void waitUntilGone(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (ProcTable::isAlive(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

int start(const Request& request, pid_t& pid) {
    FileActions actions;
    Attributes attributes;
    if (actions.get() == nullptr || attributes.get() == nullptr) return ENOMEM;

    // Only the standard streams pass to the child, as with no handle
    // inheritance; descriptors opened without O_CLOEXEC elsewhere stay here.
    int rc = request.stdoutFd >= 0 ? ::posix_spawn_file_actions_adddup2(actions.get(), request.stdoutFd, 1) : 0;
    if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    if (rc == 0 && request.workingDir && !request.workingDir->empty()) {
        rc = ::posix_spawn_file_actions_addchdir_np(actions.get(), request.workingDir->c_str());
    }
    if (rc != 0) return rc;

    // The child starts with default signal handling and nothing blocked,
    // whatever the calling thread had set up.
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(attributes.get(), &all);
    ::posix_spawnattr_setsigmask(attributes.get(), &none);
    ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    argv.reserve(request.args.size() + 2);
    argv.push_back(const_cast<char*>(request.program.c_str()));
    for (const std::string& arg : request.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t child = 0;
    rc = request.searchPath
             ? ::posix_spawnp(&child, request.program.c_str(), actions.get(), attributes.get(),
                              argv.data(), environ)
             : ::posix_spawn(&child, request.program.c_str(), actions.get(), attributes.get(),
                             argv.data(), environ);
    if (rc != 0) return rc;
    pid = child;
    if (request.reap) {
        try {
            std::thread([child] {
                int status = 0;
                while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        } catch (const std::system_error&) {
            // No thread to spare: the child runs, but stays a zombie after it
            // ends until this process ends.
        }
    }
    return 0;
}

int waitForExit(pid_t pid) {
    int status = 0;
    pid_t rc;
    do {
        rc = ::waitpid(pid, &status, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

bool endProcess(pid_t pid, std::chrono::milliseconds grace) {
    if (pid <= 0) return false;  // kill(0) or kill(-1) would hit whole groups
    std::optional<ProcTable::Entry> entry = ProcTable::readProcess(pid);
    if (!entry) return false;
    if (entry->uid != ::geteuid()) return false;
    if (!ProcTable::isAlive(pid)) return true;

    if (::kill(pid, SIGTERM) != 0) return errno == ESRCH;
    waitUntilGone(pid, grace);
    if (!ProcTable::isAlive(pid)) return true;

    if (::kill(pid, SIGKILL) != 0) return errno == ESRCH;
    waitUntilGone(pid, std::chrono::seconds(5));
    return !ProcTable::isAlive(pid);
}

}  // namespace ZELK::Platform::Spawn
