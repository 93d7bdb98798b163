#pragma once

#include <filesystem>
#include <mutex>

#include "core/launcher_logger.h"
#include "core/singleton.h"

namespace ZELK::Core::Logger {

// Level of a line: INFO is tagged "[INFO] ", ERROR "[ERROR] ", any other
// value gives no tag.
enum LOG_LEVEL : int { INFO = 0, ERROR = 1 };

// The remote launch agent's daily log: the core's daily-log format and file
// naming ("%Y-%m-%d.log"), in a folder of its own,
// "<local application data>/ZELK_Launcher/RemoteLauncher/log". No file stays
// open between lines, so a new day or a removed file needs no step.
//
// Reached through Singleton<FileLogger>::getInstance(). Thread-safe: the
// mutex makes whole lines exclusive within the process.
class FileLogger : public Singleton<FileLogger> {
public:
    // A logger writing into `folder` (tests); the process's logger uses
    // defaultFolder().
    explicit FileLogger(std::filesystem::path folder);
    ~FileLogger() override;

    // Appends one line; the message is expanded as by snprintf and cut to
    // 1023 bytes. Outside text (server messages, reasons, payloads) goes
    // behind "%s", never into the format. Throws
    // std::filesystem::filesystem_error ("create_directories") when the
    // folder cannot be made; a file that cannot be written loses the line.
    void writeLog(LOG_LEVEL level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    const std::filesystem::path& folder() const { return folder_; }
    static std::filesystem::path defaultFolder();

private:
    friend class Singleton<FileLogger>;
    FileLogger();

    std::mutex mutex_;  // held for the whole of each writeLog
    const std::filesystem::path folder_;
    LauncherLogger lines_;  // formats and appends the lines into folder_
};

}  // namespace ZELK::Core::Logger
