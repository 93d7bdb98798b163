#pragma once

// A helper program (xdg-settings, zenity) run from an argument vector with
// its standard output read whole. Never through a shell. Thread-safe:
// terminate may be called from any thread while another thread is in
// finish; the process is reaped exactly once, so a terminate never reaches
// a reused process id.

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ZELK::UI {

class OutputProgram {
public:
    // Starts argv[0] (looked up in PATH) with the rest as its arguments.
    explicit OutputProgram(const std::vector<std::string>& argv);
    // Ends (SIGKILL) and reaps a program that still runs.
    ~OutputProgram();
    OutputProgram(const OutputProgram&) = delete;
    OutputProgram& operator=(const OutputProgram&) = delete;

    bool started() const { return pid_ > 0; }
    // The errno value of a failed start; 0 when started.
    int startError() const { return startError_; }

    // Reads standard output to its end, then reaps the program. With a
    // limit, a program still running when it passes is killed. Returns the
    // exit code, 128 plus the signal that ended it, or -1 (not started,
    // already finished, or killed at the limit). Call once.
    int finish(std::string& output, std::optional<std::chrono::milliseconds> limit = std::nullopt);
    // SIGTERM to the program while it has not been reaped; nothing after.
    void terminate();

private:
    int reap();

    pid_t pid_ = -1;
    int startError_ = 0;
    int outFd_ = -1;
    std::mutex mutex_;  // guards reaped_ against terminate
    bool reaped_ = false;
};

// Runs the program to its end (at most `limit`) and gives its output with
// trailing line ends removed; nothing when it cannot start, fails or runs
// too long.
std::optional<std::string> programOutputLine(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

}  // namespace ZELK::UI
