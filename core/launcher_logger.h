#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/singleton.h"

namespace ZELK::Core {

// The daily log file: one UTF-8 text file per local calendar day, named
// "%Y-%m-%d.log", in "<local application data>/ZELK_Launcher/Log". Every line
// is "%Y-%m-%d %H:%M:%S ", a tag by level ("[INFO] " for 0, "[ERROR] " for 1,
// none otherwise), the message cut to 1023 bytes, and "\n".
//
// The folder and the file are made by the line that needs them, so a folder
// or file removed while the program runs comes back with the next line. Each
// line is one write(2) on a descriptor opened with O_APPEND and closed again,
// so several processes can append to the same daily file without mixing
// lines. Logging never throws: a line that cannot be written is lost.
//
// Reached through Singleton<LauncherLogger>::getInstance(). Thread-safe: one
// mutex makes each line exclusive within the process.
class LauncherLogger : public Singleton<LauncherLogger> {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // A logger writing into `folder`, reading the time from `clock` (the
    // system clock when empty). The process's logger uses the default folder.
    explicit LauncherLogger(std::string folder, Clock clock = {});
    ~LauncherLogger() override;

    // Appends one line; `format` and the arguments are expanded as by
    // snprintf. Outside text belongs in an argument behind "%s", never in
    // the format itself.
    void print(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // Appends one line holding `message` as it stands (cut to 1023 bytes).
    void printText(int level, std::string_view message);

    // The folder this logger writes into (UTF-8).
    const std::string& folder() const { return folder_; }

    // "<local application data>/ZELK_Launcher/Log".
    static std::string defaultFolder();

private:
    friend class Singleton<LauncherLogger>;
    LauncherLogger();

    void writeLine(int level, std::string_view message) noexcept;

    std::mutex mutex_;  // held for the whole of each line
    const std::string folder_;
    const Clock clock_;
};

}  // namespace ZELK::Core
