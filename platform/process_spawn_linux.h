#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Process creation and ending shared by the platform layer. Internal to the
// platform library; thread-safe.
namespace ZELK::Platform::Spawn {

struct Request {
    std::string program;                    // path of the executable
    std::vector<std::string> args;          // arguments after argv[0]
    std::optional<std::string> workingDir;  // the caller's folder when empty
    bool searchPath = false;                // look the program up in PATH
    bool reap = true;                       // reap in the background; else the caller waits
    int stdoutFd = -1;                      // becomes the child's standard output when set
};

// Starts the program with argv = { program, args... } and only the standard
// streams inherited. Returns 0 and the id, or the errno value of the failure
// (a missing program or working folder included).
int start(const Request& request, pid_t& pid);

// Waits for a child started with reap = false; its exit code, or 128 plus the
// signal that ended it. -1 when it can't be waited for (errno set).
int waitForExit(pid_t pid);

// SIGTERM, then SIGKILL after `grace`; true when the process is gone (a
// zombie counts as gone: its reaper collects it). Refuses ids below 1 and
// processes of other users.
bool endProcess(pid_t pid, std::chrono::milliseconds grace);

}  // namespace ZELK::Platform::Spawn
