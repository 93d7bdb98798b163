#include "core/logger.h"

#include <atomic>
#include <cstring>

#include <unistd.h>

// Stands in for the debugger output: standard error, one write(2) per text
// and its line feed. Nothing is kept for a debugger attached later.
namespace ZELK::Core::Logger {
namespace {

std::atomic<bool> useZelkCoreLog{false};

void writeToStderr(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDERR_FILENO, data, size);
        if (n <= 0) return;  // no failure path: the text is dropped
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Text and line feed in one write, so lines of concurrent callers stay whole.
void emit(const std::string& text) {
    std::string line(text.c_str());  // up to the first NUL
    line.push_back('\n');
    writeToStderr(line.data(), line.size());
}

}  // namespace

void Log(const std::string& text) { Log(text, false); }

void Log(const std::string& text, bool force) {
    if (force || useZelkCoreLog.load(std::memory_order_relaxed)) emit(text);
}

bool LogSetting::getUseZelkCoreLog() { return useZelkCoreLog.load(std::memory_order_relaxed); }

void LogSetting::setUseZelkCoreLog(bool use) { useZelkCoreLog.store(use, std::memory_order_relaxed); }

}  // namespace ZELK::Core::Logger
