/*
 * Tests FileLogger: each writeLog appends one line of time stamp, level tag and formatted message
 * to a file named by the current date in the logger's folder, and the folder chain is made again
 * if removed. todaysLog checks that the folder holds exactly one file with a date name and returns
 * its text.
 */
#include "remote_agent/net_file_logger.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "testsupport/isolated_env.h"

namespace {

using ZELK::Core::Logger::FileLogger;
using ZELK::TestSupport::readFile;
using ZELK::TestSupport::TempDir;
namespace fs = std::filesystem;

// The single file of today's lines in `folder`.
std::string todaysLog(const fs::path& folder) {
    // Any second entry fails the check, so a stray file or a second log file is caught.
    fs::path only;
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_TRUE(only.empty()) << "more than one file in " << folder;
        only = entry.path();
    }
    EXPECT_TRUE(std::regex_match(only.filename().string(), std::regex(R"(\d{4}-\d{2}-\d{2}\.log)"))) << only;
    return readFile(only);
}

TEST(FileLoggerTest, LinesHaveTimeStampTagAndMessage) {
    TempDir dir;
    FileLogger logger(dir / "log");
    logger.writeLog(ZELK::Core::Logger::INFO, "%s", "[RemoteLaunchServiceGateway] connected the server");
    logger.writeLog(ZELK::Core::Logger::ERROR, "Request Error: %d", 500);
    // Level 2 has no tag, so its line holds only the stamp and the message; "%" inside the
    // argument is printed as is, not read as a format.
    logger.writeLog(static_cast<ZELK::Core::Logger::LOG_LEVEL>(2), "%s", "100% untagged");
    const std::string stamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )";
    EXPECT_TRUE(std::regex_match(todaysLog(dir / "log"),
                                 std::regex(stamp + R"(\[INFO\] \[RemoteLaunchServiceGateway\] connected the server\n)" +
                                            stamp + R"(\[ERROR\] Request Error: 500\n)" + stamp +
                                            R"(100% untagged\n)")))
        << todaysLog(dir / "log");
}

TEST(FileLoggerTest, LongMessageIsCutTo1023Bytes) {
    TempDir dir;
    FileLogger logger(dir.path());
    logger.writeLog(ZELK::Core::Logger::INFO, "%s", std::string(2000, 'x').c_str());
    const std::string text = todaysLog(dir.path());
    // A sample stamp of the right length plus "[INFO] " gives the prefix size; 2000 bytes cut to
    // 1023 plus the newline makes up the rest.
    EXPECT_EQ(text.size(), std::string("2026-01-01 00:00:00 [INFO] ").size() + 1023 + 1);
    EXPECT_EQ(text.back(), '\n');
}

TEST(FileLoggerTest, RemovedFolderChainIsMadeAgain) {
    TempDir dir;
    FileLogger logger(dir / "a/b/log");
    // The whole chain is removed after construction, so writeLog must make every level of it again
    // before writing.
    fs::remove_all(dir / "a");
    logger.writeLog(ZELK::Core::Logger::ERROR, "%s", "again");
    EXPECT_NE(todaysLog(dir / "a/b/log").find("[ERROR] again\n"), std::string::npos);
}

TEST(FileLoggerTest, FolderThatCannotBeMadeThrows) {
    TempDir dir;
    ZELK::TestSupport::writeFile(dir / "file", "not a folder");
    // A regular file sits where a folder is needed, so making the folder fails and writeLog throws
    // filesystem_error.
    FileLogger logger(dir / "file/log");
    EXPECT_THROW(logger.writeLog(ZELK::Core::Logger::INFO, "%s", "lost"), fs::filesystem_error);
}

TEST(FileLoggerTest, ProcessLoggerWritesUnderTheAgentsDataFolder) {
    const fs::path expected = ZELK::TestSupport::environment().dataHome() / "ZELK_Launcher/RemoteLauncher/log";
    // The process-wide instance writes under ZELK_Launcher/RemoteLauncher/log in the test
    // environment's data home.
    FileLogger& logger = FileLogger::getInstance();
    EXPECT_EQ(logger.folder(), expected);
    logger.writeLog(ZELK::Core::Logger::INFO, "%s", "hello");
    EXPECT_NE(todaysLog(expected).find("[INFO] hello\n"), std::string::npos);
}

}  // namespace
