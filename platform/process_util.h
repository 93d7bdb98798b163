#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// Starting, finding and ending the system's programs.
//
// A process is named by the file name of its image (the basename of
// /proc/<pid>/exe, not the kernel's 15-character `comm`), compared exactly.
// Only processes of the calling user are seen or ended. Programs start from an
// argument vector, never through a shell or a joined command text; every
// child is reaped, so none stays behind as a zombie.
//
// All functions are stateless and synchronous and may be called from any
// thread. Error numbers are errno values. A process name that is not UTF-8
// throws std::range_error. A program whose file was replaced while it runs
// (the kernel then reports "<path> (deleted)") still runs from its path.
namespace ZELK::Platform::ProcessorUtil {

// The calling process's id.
long getCurrentProcessorID();

// Id of the earliest-started process of that name; -1 when none runs.
long getProcessorID(const std::string& name);

// A process of that name runs.
bool isAppRunning(const std::string& name);

// The earliest process bearing the path's file name was started from that
// path (compared ignoring ASCII letter case). False when the file does not
// exist; throws std::filesystem::filesystem_error when existence can't be
// tested.
bool isAppRunning(const std::filesystem::path& path);

// Starts `path` with `args` as its arguments (each kept intact, blanks and
// quotes included) in the folder that holds `path` (the caller's folder when
// the path names none). On success waits up to 3 s for the new process to
// open a window endpoint and brings that window to the front; `error` is left
// alone. On failure `error` receives the errno value and the result is false.
bool launch(const std::string& path, const std::vector<std::string>& args, unsigned long& error);

// As `launch`, but waits at most `raiseWait` for a window to bring forward.
bool launch(const std::string& path, const std::vector<std::string>& args, unsigned long& error,
            std::chrono::milliseconds raiseWait);

// Stands in for starting a program elevated. There is no elevation: the
// program starts as the calling user, in the caller's working folder, and is
// not waited for.
bool launchEx(const std::string& path, const std::vector<std::string>& args, unsigned long& error);

// Ends the earliest process of that name: SIGTERM, then SIGKILL when it is
// still there after the grace period. Writes "try to terminate <name>" to
// standard output. True when the process is gone.
bool terminateProcess(const std::string& name);

// Id of the earliest-started process run from exactly `path` (its image path,
// links resolved, equals the path's); -1 when none. Another install's copy
// of the same program is not counted.
long getProcessorIDAt(const std::filesystem::path& path);

// Ends the earliest process run from exactly `path`, as terminateProcess by
// name does; true when none runs from there any more.
bool terminateProcessAt(const std::filesystem::path& path);

// A child of the calling process run from exactly `path` is alive.
bool isChildRunning(const std::filesystem::path& path);

// Ends one process of the calling user as above; ids below 1 are refused.
// True when the process is gone.
bool terminateProcess(long pid);

// Ends every child of the calling process. True when all are gone, also when
// there was none; stops at the first that could not be ended.
bool terminateChildProcess();

// How long a process gets to end after SIGTERM before SIGKILL follows.
inline constexpr std::chrono::milliseconds kTerminateGracePeriod{3000};

}  // namespace ZELK::Platform::ProcessorUtil
