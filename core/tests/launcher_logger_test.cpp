/*
 * Tests a logger that appends time-stamped lines to one file per local day in a given folder, with
 * a level tag chosen by number. Each test builds a LauncherLogger over a temporary folder and,
 * where the stamp matters, a FixedClock whose reading the test sets. It then writes through print
 * (printf-style) or printText (literal) and compares the bytes of the daily file. Later tests
 * check that a removed folder or file is made again, that threads and forked processes sharing one
 * file leave whole lines in each writer's order, and that the process-wide instance writes under
 * the data home.
 */
#include "core/launcher_logger.h"

#include <ctime>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/logger.h"
#include "testsupport/isolated_env.h"

namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace ZELK::Core {
namespace {

// A local time as a clock reading.
system_clock::time_point localTime(int year, int month, int day, int hour, int minute, int second) {
    // The value-initialised tm leaves unused fields such as weekday at zero. mktime reads it as
    // local time, so the expected stamps hold in whatever time zone the run uses.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies, so 14:05:07 stays 14:05:07 local in
    // summer and in winter.
    tm.tm_isdst = -1;
    return system_clock::from_time_t(std::mktime(&tm));
}

// getline splits on '\n' and a trailing newline makes no empty last entry, so a file of N whole
// lines gives N entries.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The returned function captures this, so it must not outlive the FixedClock, and it sees later
// assignments to now, which LineGoesToTheDayOfItsOwnTimeStamp relies on.
struct FixedClock {
    system_clock::time_point now;
    LauncherLogger::Clock clock() {
        return [this] { return now; };
    }
};

TEST(LauncherLoggerTest, LineLayoutByLevel) {
    TestSupport::TempDir dir;
    FixedClock time{localTime(2024, 3, 9, 14, 5, 7)};
    LauncherLogger logger((dir / "Log").string(), time.clock());
    // Level 0 is tagged INFO and 1 ERROR; 2 and -1 get no tag, only the stamp and one space.
    const std::pair<int, std::string> cases[] = {{0, "[INFO] "}, {1, "[ERROR] "}, {2, ""}, {-1, ""}};
    std::string expected;
    for (const auto& [level, tag] : cases) {
        logger.print(level, "delete file failed: %s", "C:\\Games\\x.dat");
        expected += "2024-03-09 14:05:07 " + tag + "delete file failed: C:\\Games\\x.dat\n";
    }
    // An empty message still gives a full line of stamp, tag and newline.
    logger.print(0, "%s", "");
    expected += "2024-03-09 14:05:07 [INFO] \n";
    // printText writes its text as it stands, so the %s comes out literally.
    logger.printText(1, "plain %s text");
    expected += "2024-03-09 14:05:07 [ERROR] plain %s text\n";
    // The Log folder did not exist before; the file name is the stamp's date plus .log.
    EXPECT_EQ(TestSupport::readFile(dir / "Log/2024-03-09.log"), expected);
}

TEST(LauncherLoggerTest, OutsideTextIsNotReadAsFormat) {
    TestSupport::TempDir dir;
    FixedClock time{localTime(2024, 3, 9, 1, 2, 3)};
    LauncherLogger logger(dir.path().string(), time.clock());
    // Arguments are substituted once, so format signs inside the argument text come out unchanged.
    logger.print(0, "[manifest] %s", "%s%n%x 100%");
    EXPECT_EQ(TestSupport::readFile(dir / "2024-03-09.log"), "2024-03-09 01:02:03 [INFO] [manifest] %s%n%x 100%\n");
}

TEST(LauncherLoggerTest, LongMessagesKeep1023Bytes) {
    TestSupport::TempDir dir;
    FixedClock time{localTime(2024, 3, 9, 1, 2, 3)};
    LauncherLogger logger(dir.path().string(), time.clock());
    const std::string longText(2000, 'm');
    logger.print(0, "%s", longText.c_str());
    logger.printText(2, longText);
    // Both calls cut the 2000-byte message to 1023 bytes before the newline, formatted or plain;
    // stamp and tag are not counted in that limit.
    const std::string oneLine = std::string(1023, 'm') + "\n";
    EXPECT_EQ(TestSupport::readFile(dir / "2024-03-09.log"),
              "2024-03-09 01:02:03 [INFO] " + oneLine + "2024-03-09 01:02:03 " + oneLine);
}

TEST(LauncherLoggerTest, LineGoesToTheDayOfItsOwnTimeStamp) {
    TestSupport::TempDir dir;
    FixedClock time{localTime(2024, 12, 31, 23, 59, 59)};
    LauncherLogger logger(dir.path().string(), time.clock());
    // At 23:59:59 on 31 December the line goes to 2024-12-31.log; one second later the clock reads
    // 2025-01-01 00:00:00 and the next line starts a new file.
    logger.print(0, "last");
    time.now += std::chrono::seconds(1);
    logger.print(0, "first");
    EXPECT_EQ(TestSupport::readFile(dir / "2024-12-31.log"), "2024-12-31 23:59:59 [INFO] last\n");
    EXPECT_EQ(TestSupport::readFile(dir / "2025-01-01.log"), "2025-01-01 00:00:00 [INFO] first\n");
}

TEST(LauncherLoggerTest, RemovedFolderOrFileComesBack) {
    TestSupport::TempDir dir;
    // Three nested levels that don't exist yet; the logger makes them all.
    const fs::path folder = dir / "a/b/Log";
    FixedClock time{localTime(2024, 3, 9, 8, 0, 0)};
    LauncherLogger logger(folder.string(), time.clock());
    logger.print(0, "one");
    // With the file deleted between prints, the next print makes it again and it holds only the
    // new line.
    fs::remove(folder / "2024-03-09.log");
    logger.print(0, "two");
    EXPECT_EQ(TestSupport::readFile(folder / "2024-03-09.log"), "2024-03-09 08:00:00 [INFO] two\n");
    // With the whole tree removed, the next print makes a/b/Log again.
    fs::remove_all(dir / "a");
    logger.print(1, "three");
    EXPECT_EQ(TestSupport::readFile(folder / "2024-03-09.log"), "2024-03-09 08:00:00 [ERROR] three\n");
}

TEST(LauncherLoggerTest, UnmakeableFolderLosesTheLineOnly) {
    TestSupport::TempDir dir;
    TestSupport::writeFile(dir / "file", "x");
    // A regular file sits where a folder is wanted, so the folder can't be made; this logger uses
    // its default clock.
    LauncherLogger logger((dir / "file/Log").string());
    EXPECT_NO_THROW(logger.print(1, "lost %d", 1));
    EXPECT_NO_THROW(logger.printText(1, "lost"));
    // The failure drops the lines without throwing and leaves the blocking file untouched.
    EXPECT_EQ(TestSupport::readFile(dir / "file"), "x");
}

// Each line written by `writer` must be "<stamp> [INFO] <writer>-<n>" with n
// counting up from 0 without gaps or repeats.
void expectWholeLinesInOrder(const std::vector<std::string>& lines, int writers, int perWriter) {
    // next[w] is the number expected in writer w's next line. For "w3-17" plus dots, stoi reads
    // "3" after the leading w and the rest must be "17" plus 100 dots.
    std::vector<int> next(writers, 0);
    const std::string stampAndTag = "2024-03-09 08:00:00 [INFO] ";
    for (const std::string& line : lines) {
        // rfind at position 0 tests for a prefix, so a torn or interleaved line fails here or at
        // the body check.
        ASSERT_EQ(line.rfind(stampAndTag, 0), 0u) << line;
        const std::string body = line.substr(stampAndTag.size());
        const auto dash = body.find('-');
        ASSERT_NE(dash, std::string::npos) << line;
        const int writer = std::stoi(body.substr(1, dash - 1));
        ASSERT_GE(writer, 0);
        ASSERT_LT(writer, writers);
        ASSERT_EQ(body.substr(dash + 1), std::to_string(next[writer]) + std::string(100, '.')) << line;
        ++next[writer];
    }
    // Every writer must reach perWriter, so lost lines fail even when the order was right.
    for (int n : next) EXPECT_EQ(n, perWriter);
}

TEST(LauncherLoggerTest, ThreadsWriteWholeLines) {
    TestSupport::TempDir dir;
    FixedClock time{localTime(2024, 3, 9, 8, 0, 0)};
    LauncherLogger logger(dir.path().string(), time.clock());
    // Each line is padded past 100 bytes, so a write split between threads would show as a broken
    // line.
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) logger.print(0, "w%d-%d%s", t, i, std::string(100, '.').c_str());
        });
    }
    for (auto& thread : threads) thread.join();
    expectWholeLinesInOrder(linesOf(TestSupport::readFile(dir / "2024-03-09.log")), kThreads, kLines);
}

// Three forked children and the parent each build their own logger on the same folder, so four
// processes append to one daily file.
TEST(LauncherLoggerTest, ProcessesShareTheDailyFile) {
    TestSupport::TempDir dir;
    constexpr int kProcesses = 4, kLines = 300;
    const std::string padding(100, '.');
    auto writeLines = [&](int writer) {
        FixedClock time{localTime(2024, 3, 9, 8, 0, 0)};
        LauncherLogger logger(dir.path().string(), time.clock());
        for (int i = 0; i < kLines; ++i) logger.print(0, "w%d-%d%s", writer, i, padding.c_str());
    };
    std::vector<pid_t> children;
    for (int p = 1; p < kProcesses; ++p) {
        // The child runs its writer and leaves with _exit, which skips atexit handlers and gtest's
        // teardown in the child.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            writeLines(p);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    writeLines(0);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child that crashed or exited nonzero fails here.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    expectWholeLinesInOrder(linesOf(TestSupport::readFile(dir / "2024-03-09.log")), kProcesses, kLines);
}

TEST(LauncherLoggerTest, ProcessLoggerWritesUnderLocalApplicationData) {
    // Both routes to the process-wide instance must give the same object.
    LauncherLogger& logger = Singleton<LauncherLogger>::getInstance();
    EXPECT_EQ(&logger, &LauncherLogger::getInstance());
    const fs::path folder = TestSupport::environment().dataHome() / "ZELK_Launcher/Log";
    EXPECT_EQ(logger.folder(), folder.string());
    logger.print(0, "[Helper] started %d", 42);
    // Read whatever day the line landed on, in case the date just turned.
    std::string text;
    for (const auto& entry : fs::directory_iterator(folder)) text += TestSupport::readFile(entry.path());
    EXPECT_NE(text.find("[INFO] [Helper] started 42\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace ZELK::Core
