/*
 * Checks how crash dump files are named and that a child process killed by a signal leaves one
 * report in the private dump folder. The naming test feeds fixed epoch seconds and milliseconds to
 * formatFileName. The second test runs the test child in a --crash mode, then inspects the folder,
 * the file modes and the report text.
 */
#include "platform/crash_dump.h"
#include "platform/misc.h"
#include "process_test_support.h"

#include <sys/stat.h>
#include <time.h>

#include <regex>

namespace ZELK::PlatformTest {
namespace {

// timegm reads the fields as UTC, so the expected names do not depend on the machine's time zone;
// tm counts years from 1900 and months from 0.
long long utc(int year, int month, int day, int hour, int minute, int second) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return ::timegm(&t);
}

TEST(CrashReportName, FollowsThePatternWithoutLeadingZeros) {
    struct Case {
        long long seconds;
        int millis;
        std::string expected;
    };
    // Fields are not zero-padded. The cases cover the epoch, a leap day and a time before 1970,
    // which gives negative seconds.
    const Case cases[] = {
        {utc(2024, 3, 7, 9, 5, 2), 81, "2024-3-7_9-5-2-81.dmp"},
        {0, 0, "1970-1-1_0-0-0-0.dmp"},
        {utc(2000, 2, 29, 23, 59, 59), 999, "2000-2-29_23-59-59-999.dmp"},
        {utc(2100, 12, 31, 12, 0, 0), 5, "2100-12-31_12-0-0-5.dmp"},
        {utc(1969, 12, 31, 23, 59, 59), 1, "1969-12-31_23-59-59-1.dmp"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        ASSERT_EQ(Platform::CrashDump::formatFileName(c.seconds, c.millis, buffer, sizeof(buffer)),
                  c.expected.size());
        EXPECT_EQ(std::string(buffer), c.expected);
    }
    // "1970-1-1_0-0-0-0.dmp" needs 21 bytes with its terminator, so an 8-byte buffer must give 0
    // rather than a cut-off name.
    char tiny[8];
    EXPECT_EQ(Platform::CrashDump::formatFileName(0, 0, tiny, sizeof(tiny)), 0u) << "must not overrun";
}

TEST(CrashReport, AChildThatCrashesLeavesAReportInThePrivateFolder) {
    const std::filesystem::path folder = Platform::CrashDump::defaultFolder();
    EXPECT_EQ(folder, TestSupport::environment().dataHome() / "ZELK_Launcher" / "Dump");
    struct Case {
        const char* kind;
        int signal;
        const char* name;
    };
    const Case cases[] = {{"segv", SIGSEGV, "SIGSEGV"}, {"abort", SIGABRT, "SIGABRT"}, {"fpe", SIGFPE, "SIGFPE"}};
    // Digit counts of 1 to 2, and 1 to 3 for milliseconds, match the unpadded name format checked
    // above.
    const std::regex pattern(R"(\d{4}-\d{1,2}-\d{1,2}_\d{1,2}-\d{1,2}-\d{1,2}-\d{1,3}\.dmp)");
    for (const Case& c : cases) {
        std::error_code ec;
        // The folder is removed before each run so that exactly one report can be found
        // afterwards, and so that its creation with mode 0700 is checked each time.
        std::filesystem::remove_all(folder, ec);
        const int code =
            Platform::Misc::executeExternalApp(childProgram(), std::string("--crash ") + c.kind);
        // A process ended by a signal reports 128 plus the signal number, e.g. 139 for SIGSEGV
        // (11) on Linux.
        EXPECT_EQ(code, 128 + c.signal) << c.kind << ": the default action must still end the process";

        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0) << c.kind;
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        std::vector<std::filesystem::path> reports;
        for (const auto& item : std::filesystem::directory_iterator(folder)) reports.push_back(item.path());
        ASSERT_EQ(reports.size(), 1u) << c.kind;
        EXPECT_TRUE(std::regex_match(reports[0].filename().string(), pattern)) << reports[0];
        const std::string report = TestSupport::readFile(reports[0]);
        EXPECT_NE(report.find(std::string("signal ") + std::to_string(c.signal) + " (" + c.name + ")"),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("backtrace:\n"), std::string::npos);
        // 11 is the length of "backtrace:\n", so at least one byte of frames must follow the
        // heading.
        EXPECT_GT(report.size(), report.find("backtrace:\n") + 11) << "frames follow";
        ASSERT_EQ(::stat(reports[0].c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

}  // namespace
}  // namespace ZELK::PlatformTest
