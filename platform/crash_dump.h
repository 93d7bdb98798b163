#pragma once

// Stands in for the unhandled-exception filter that writes a minidump: a
// handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, run on an
// alternate stack, that writes a text report (signal, fault address, process
// id, backtrace) using only async-signal-safe calls, then lets the signal's
// default action end the process. Not emulated: the minidump format, memory
// contents, other threads' stacks.

#include <cstddef>
#include <filesystem>

namespace ZELK::Platform::CrashDump {

// "<XDG_DATA_HOME>/ZELK_Launcher/Dump": private to the user, beside the
// log folder.
std::filesystem::path defaultFolder();

// Writes "%d-%d-%d_%d-%d-%d-%d.dmp" for a UTC time (year, month, day, hour,
// minute, second, millisecond, no leading zeros) into `buffer`, NUL-
// terminated. Returns the length, or 0 when it does not fit.
// Async-signal-safe.
std::size_t formatFileName(long long unixSeconds, int milliseconds, char* buffer, std::size_t size);

// Creates `folder` (mode 0700) and installs the handler, with the alternate
// stack on the calling thread (other threads run it on their own stack).
// False when the folder can't be made; the handler is then not installed.
// A later call replaces the folder. Call from one thread at start-up.
bool install(const std::filesystem::path& folder);

}  // namespace ZELK::Platform::CrashDump
