/*
 * Writes the remote launch agent's log lines. Each writeLog call, under the mutex, makes sure the
 * folder exists, expands the printf-style message into a fixed buffer, and hands it with its level
 * to LauncherLogger, which names, formats and appends the line.
 */
#include "remote_agent/net_file_logger.h"

#include <cstdarg>
#include <cstdio>

#include "core/file_util.h"
#include "remote_agent/remote_agent_constants.h"

namespace ZELK::Core::Logger {

FileLogger::FileLogger() : FileLogger(defaultFolder()) {}

FileLogger::FileLogger(std::filesystem::path folder) : folder_(std::move(folder)), lines_(folder_.string()) {
    std::error_code ignored;  // writeLog makes the whole chain when this fails
    std::filesystem::create_directory(folder_, ignored);
}

FileLogger::~FileLogger() = default;

std::filesystem::path FileLogger::defaultFolder() {
    return FileUtil::getApplicationSupportPath() / RemoteLaunchConstants::launcherDataFolderName /
           RemoteLaunchConstants::agentDataFolderName / RemoteLaunchConstants::logFolderName;
}

void FileLogger::writeLog(LOG_LEVEL level, const char* format, ...) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked on every line, so a folder removed while running is made again.
    if (!std::filesystem::exists(folder_)) {
        std::error_code ec;
        std::filesystem::create_directories(folder_, ec);
        if (ec) throw std::filesystem::filesystem_error("create_directories", folder_, ec);
    }
    // Zero-filled so a null format gives an empty line; vsnprintf cuts longer text and still ends
    // it with a terminator.
    char message[1024] = {};
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
    }
    lines_.printText(level, message);
}

}  // namespace ZELK::Core::Logger
