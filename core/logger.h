#pragma once

#include <string>

namespace ZELK::Core::Logger {

// The debug-output log. On Linux its output goes to standard error, one
// write(2) for a text and its line feed. Takes no lock; safe on any thread.

// Writes `text` (up to its first NUL) and "\n" when the core-log switch is on.
void Log(const std::string& text);
// The same, and also when `force` is true.
void Log(const std::string& text, bool force);

// The process-wide core-log switch. Starts off; nothing in the system turns
// it on. Safe to read and set from any thread.
class LogSetting {
public:
    static bool getUseZelkCoreLog();
    static void setUseZelkCoreLog(bool use);
};

}  // namespace ZELK::Core::Logger
