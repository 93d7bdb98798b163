#include "core/launcher_logger.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "core/file_util.h"
#include "core/locations.h"

namespace ZELK::Core {
namespace {

constexpr std::size_t kBufferSize = 1024;  // messages keep at most 1023 bytes

const char* tagFor(int level) {
    switch (level) {
        case 0: return "[INFO] ";
        case 1: return "[ERROR] ";
        default: return "";
    }
}

// One write(2) on an O_APPEND descriptor: the kernel places the whole line at
// the current end, so lines of other processes sharing the file never mix.
void appendLine(const std::string& path, const std::string& line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t written;
    do {
        written = ::write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    ::close(fd);
}

}  // namespace

LauncherLogger::LauncherLogger() : LauncherLogger(defaultFolder()) {}

LauncherLogger::LauncherLogger(std::string folder, Clock clock)
    : folder_(std::move(folder)), clock_(std::move(clock)) {}

LauncherLogger::~LauncherLogger() = default;

std::string LauncherLogger::defaultFolder() {
    return Locations::logs().string();
}

void LauncherLogger::print(int level, const char* format, ...) {
    char message[kBufferSize] = {};
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
    }
    writeLine(level, message);
}

void LauncherLogger::printText(int level, std::string_view message) {
    writeLine(level, message.substr(0, kBufferSize - 1));
}

void LauncherLogger::writeLine(int level, std::string_view message) noexcept {
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        std::error_code ec;
        // Made again for every line, so a removed folder comes back; a
        // folder that cannot be made loses the line, not the program.
        FileUtil::createDirectories(folder_, ec);
        if (ec) return;

        // One clock reading for both, so a line always lands in the file of
        // the date its own time stamp shows.
        const std::time_t now =
            std::chrono::system_clock::to_time_t(clock_ ? clock_() : std::chrono::system_clock::now());
        std::tm local{};
        if (::localtime_r(&now, &local) == nullptr) return;
        char stamp[32] = {};
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
        char date[16] = {};
        std::strftime(date, sizeof date, "%Y-%m-%d", &local);

        std::string line;
        line.reserve(32 + message.size());
        line.append(stamp).append(tagFor(level)).append(message).push_back('\n');
        appendLine(folder_ + "/" + date + ".log", line);
    } catch (...) {
        // Logging never fails towards its caller.
    }
}

}  // namespace ZELK::Core
