/*
 * Lets a test read what the launcher logger wrote while the test ran. Construction stores the
 * current size of today's log file, and text() returns only the bytes past that size. contains()
 * is a substring search over text().
 */
#include "protocol/tests/support/log_capture.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/launcher_logger.h"

namespace ZELK::ProtocolTest {

namespace {

// The file sits in the logger's default folder and is named from the local date, as year-month-day
// followed by ".log".
std::string todaysFile() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[32];
    std::strftime(name, sizeof name, "%Y-%m-%d.log", &local);
    return Core::LauncherLogger::defaultFolder() + "/" + name;
}

std::string readAll() {
    // A missing file reads as an empty string, so capture then starts at size 0.
    std::ifstream in(todaysFile(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

DailyLogCapture::DailyLogCapture() : startSize_(readAll().size()) {}

std::string DailyLogCapture::text() const {
    std::string all = readAll();
    // If the file is now no longer than at the start, for example a new day's file, the result is
    // empty rather than an out-of-range substr.
    return all.size() > startSize_ ? all.substr(startSize_) : std::string();
}

}  // namespace ZELK::ProtocolTest
