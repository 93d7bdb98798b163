#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// Reads the per-process facts that the process and window layers need from
// /proc. Internal to the platform library. Stateless and thread-safe; every
// call reads /proc afresh.
namespace ZELK::Platform::ProcTable {

struct Entry {
    pid_t pid = 0;
    pid_t parentPid = 0;
    uid_t uid = 0;
    char state = '?';             // from /proc/<pid>/stat: 'R', 'S', 'Z', ...
    std::string exePath;          // target of /proc/<pid>/exe; empty when unreadable
    long long startTicks = -1;    // clock ticks after boot; -1 when unreadable
};

// Every process of the calling user, in ascending id order. Processes that
// vanish while the list is read are left out.
std::vector<Entry> listOwnProcesses();

// One process, whoever owns it; nothing when it does not exist.
std::optional<Entry> readProcess(pid_t pid);

// File name of a process image path; " (deleted)", which the kernel appends
// once the file was replaced, is dropped so a program keeps its name.
std::string imageFileName(const std::string& exePath);

// The path a process was started from: `exePath` without " (deleted)", so a
// program whose file was replaced (the updater renames new files into place)
// still runs from its path.
std::string imagePath(const std::string& exePath);

// A process exists and is not a zombie waiting to be reaped.
bool isAlive(pid_t pid);

// Start ticks as whole seconds since 1601-01-01 UTC; -1 for -1.
long long ticksToFileTimeSeconds(long long startTicks);

// The calling process's image path; empty when unreadable.
std::string selfExePath();

}  // namespace ZELK::Platform::ProcTable
