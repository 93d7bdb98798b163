/*
 * Tests starting, finding and ending processes through ProcessorUtil and its Misc wrappers, using
 * the test child program. Launched with --out, the child writes its pid, its working folder and
 * its arguments as NUL-terminated parts. This lets the launch tests check each argument byte for
 * byte. The lookup tests match full image names exactly, compare the path of the earliest started
 * match, and still recognize an image whose file was replaced. The termination tests check both
 * the refusal of ids that name no single process and the reaping of the ended child.
 */
#include "platform/misc.h"
#include "platform/process_util.h"
#include "process_test_support.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace ZELK::PlatformTest {
namespace {

using Platform::ProcessorUtil::getProcessorID;
using Platform::ProcessorUtil::isAppRunning;
using Platform::ProcessorUtil::launch;
using Platform::ProcessorUtil::terminateProcess;

// Splits the child's --out file: pid, working folder, then the arguments.
std::vector<std::string> splitNul(const std::string& content) {
    // Each NUL ends one part, and text after the last NUL is dropped. For example, "12\0/tmp\0a\0"
    // gives {"12", "/tmp", "a"}.
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i < content.size(); ++i) {
        if (content[i] == '\0') {
            parts.push_back(content.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// Gives the time since boot in clock ticks, the unit of startTicks. At hz 100, 5.25 s gives 5 *
// 100 + 250000000 / 10000000 = 525.
long long clockTicksSinceBoot() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const long long hz = ::sysconf(_SC_CLK_TCK);
    return now.tv_sec * hz + now.tv_nsec / (1000000000LL / hz);
}

TEST(ProcessLaunch, KeepsEveryArgumentIntactAndStartsInTheProgramsFolder) {
    TestSupport::TempDir dir;
    const auto program = copyChild(dir / "folder with blank" / "zelk_test_child");
    // Each argument must reach the child unchanged. They include blanks, quotes, an empty string,
    // shell metacharacters, a backslash and non-ASCII bytes.
    const std::vector<std::string> tricky = {
        "zelklauncher:?app_id=1&dummy=not_use",
        "-a",
        "two words",
        "quote\"inside",
        "'single quoted'",
        "",
        "$HOME;echo injected",
        "back\\slash",
        "\xED\x95\x9C\xEA\xB8\x80",
    };
    std::vector<std::string> args = tricky;
    const auto out = dir / "out";
    args.push_back("--out");
    args.push_back(out.string());
    args.push_back("--exit");
    args.push_back("0");
    // The preset value shows whether launch wrote to error. On success it must not.
    unsigned long error = 4242;
    ASSERT_TRUE(launch(program.string(), args, error, std::chrono::milliseconds(0)));
    EXPECT_EQ(error, 4242u) << "error is left alone on success";
    ASSERT_TRUE(eventually([&] { return !readIfExists(out).empty(); }));

    std::vector<std::string> parts = splitNul(TestSupport::readFile(out));
    ASSERT_GE(parts.size(), 2 + tricky.size());
    // The child's working folder is the program's own folder, even though its name contains a
    // blank.
    EXPECT_EQ(parts[1], program.parent_path().string());
    for (size_t i = 0; i < tricky.size(); ++i) EXPECT_EQ(parts[2 + i], tricky[i]) << "argument " << i;
    const long pid = std::stol(parts[0]);
    EXPECT_TRUE(eventually([&] { return fullyGone(pid); })) << "an ended child must be reaped";
}

TEST(ProcessLaunch, ReportsTheErrnoOfAFailedStart) {
    TestSupport::TempDir dir;
    TestSupport::writeFile(dir / "not_executable", "data");
    ::chmod((dir / "not_executable").c_str(), 0644);
    struct Case {
        std::string path;
        unsigned long expected;
    };
    // launch reports the errno of the failed start: ENOENT for a missing file or folder, and
    // EACCES for a file without execute permission.
    const Case cases[] = {
        {(dir / "missing").string(), ENOENT},
        {(dir / "not_executable").string(), EACCES},
        {(dir / "no_such_folder" / "program").string(), ENOENT},
    };
    for (const Case& c : cases) {
        unsigned long error = 0;
        EXPECT_FALSE(launch(c.path, {"x"}, error, std::chrono::milliseconds(0))) << c.path;
        EXPECT_EQ(error, c.expected) << c.path;
    }
}

TEST(ProcessLaunch, WithoutElevationStartsInTheCallersFolder) {
    TestSupport::TempDir dir;
    const auto out = dir / "out";
    unsigned long error = 0;
    ASSERT_TRUE(Platform::ProcessorUtil::launchEx(childProgram().string(),
                                                  {"--out", out.string(), "--exit", "0"}, error));
    ASSERT_TRUE(eventually([&] { return !readIfExists(out).empty(); }));
    std::vector<std::string> parts = splitNul(TestSupport::readFile(out));
    ASSERT_GE(parts.size(), 2u);
    // launchEx keeps the caller's working folder, not the program's.
    EXPECT_EQ(parts[1], std::filesystem::current_path().string());
}

TEST(ProcessLookup, FindsTheEarliestByImageNameBeyondFifteenCharacters) {
    TestSupport::TempDir dir;
    // The process id leads, so that the 15-character prefix is this test's own.
    const std::string name = "zl" + std::to_string(::getpid()) + "_test_child_with_a_long_image_name";
    const auto program = copyChild(dir / name);
    Child first({"--sleep"}, program);
    ASSERT_GT(first.pid(), 0);
    // The second must start on a later clock tick for the order to be known.
    const long long firstStart = Platform::ProcTable::readProcess(first.pid())->startTicks;
    // The wait makes the second child's start tick strictly later than the first's. A shared tick
    // would leave the earliest match undecided.
    ASSERT_TRUE(eventually([&] { return clockTicksSinceBoot() > firstStart + 1; }));
    Child second({"--sleep"}, program);
    ASSERT_GT(second.pid(), 0);

    // Of the two running copies, the earlier-started one is reported.
    EXPECT_EQ(getProcessorID(name), first.pid());
    EXPECT_TRUE(isAppRunning(name));
    EXPECT_TRUE(isAppRunning(program));

    // Names are compared exactly; a path must be the running one.
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(getProcessorID(upper), -1);
    EXPECT_FALSE(isAppRunning(upper));
    // A match on the kernel's truncated short name must not count.
    EXPECT_EQ(getProcessorID(name.substr(0, 15)), -1) << "the kernel's short name must not match";
    EXPECT_FALSE(isAppRunning(std::filesystem::path(dir / "missing" / name)));
    const auto elsewhere = copyChild(dir / "other" / name);
    // A path only matches when it is where the earliest process runs from.
    EXPECT_FALSE(isAppRunning(elsewhere)) << "same name, but not the path the earliest runs from";

    // Widening each byte is enough here because the name is ASCII.
    const std::wstring wideName(name.begin(), name.end());
    const std::string pathText = program.string();
    EXPECT_TRUE(Platform::Misc::FindProcessByNamePath(wideName, std::wstring(pathText.begin(), pathText.end())));
    const std::string otherText = elsewhere.string();
    EXPECT_FALSE(Platform::Misc::FindProcessByNamePath(wideName, std::wstring(otherText.begin(), otherText.end())));
    // Excluding the first child's pid leaves the second as the match. When nothing matches, the
    // result is 0.
    EXPECT_EQ(Platform::Misc::GetProcessIdByNameExceptSelf(wideName, first.pid()),
              static_cast<unsigned long>(second.pid()));
    EXPECT_EQ(Platform::Misc::GetProcessIdByNameExceptSelf(L"no_such_program", 0), 0u);
    // A lone surrogate code unit cannot be converted, so the call throws std::range_error.
    EXPECT_THROW(Platform::Misc::GetProcessIdByNameExceptSelf(std::wstring(1, static_cast<wchar_t>(0xD800)), 0),
                 std::range_error);
}

TEST(ProcessLookup, AProgramWhoseFileWasReplacedStillRunsFromItsPath) {
    TestSupport::TempDir dir;
    const std::string name = uniqueChildName("zelk_replaced_child");
    const auto program = copyChild(dir / name);
    Child child({"--sleep"}, program);
    ASSERT_GT(child.pid(), 0);
    // An update renames the new file over the running one; the kernel then
    // reports the old image as "<path> (deleted)".
    copyChild(dir / "new" / name);
    // Renaming over the running file makes the kernel report the old image as deleted. Both
    // lookups must still match the child by name and path.
    std::filesystem::rename(dir / "new" / name, program);
    ASSERT_NE(Platform::ProcTable::readProcess(child.pid())->exePath.find(" (deleted)"), std::string::npos);

    EXPECT_EQ(getProcessorID(name), child.pid());
    EXPECT_TRUE(isAppRunning(program));
    const std::wstring wideName(name.begin(), name.end());
    const std::string pathText = program.string();
    EXPECT_TRUE(Platform::Misc::FindProcessByNamePath(wideName, std::wstring(pathText.begin(), pathText.end())));
}

TEST(ProcessLookup, NamesThatAreNotUtf8Throw) {
    // None of these byte strings is valid UTF-8, and each of the four calls throws
    // std::range_error on them.
    for (const std::string& name : {std::string("\xFF"), std::string("Zelk_\xC3"), std::string("\xED\xA0\x80")}) {
        EXPECT_THROW(getProcessorID(name), std::range_error);
        EXPECT_THROW(isAppRunning(name), std::range_error);
        EXPECT_THROW(terminateProcess(name), std::range_error);
        EXPECT_THROW(Platform::Misc::activeWindow(name), std::range_error);
    }
}

TEST(ProcessTerminate, EndsTheProcessAndLeavesNoZombie) {
    TestSupport::TempDir dir;
    const std::string name = uniqueChildName("zelk_child_to_end");
    const auto program = copyChild(dir / name);
    Child child({"--sleep"}, program);
    ASSERT_GT(child.pid(), 0);
    EXPECT_TRUE(terminateProcess(name));
    EXPECT_TRUE(eventually([&] { return fullyGone(child.pid()); }));
    // Once the child is gone, ending by name finds nothing and returns false.
    EXPECT_FALSE(terminateProcess(name)) << "nothing of that name runs any more";
}

TEST(ProcessTerminate, KillsAProcessThatIgnoresTheRequestToEnd) {
    // With --ignore-term the child ignores the request to end, yet terminateProcess must still end
    // it.
    Child child({"--ignore-term"});
    ASSERT_GT(child.pid(), 0);
    EXPECT_TRUE(terminateProcess(child.pid()));
    EXPECT_TRUE(eventually([&] { return fullyGone(child.pid()); }));
}

TEST(ProcessTerminate, RefusesIdsThatNameNoSingleProcess) {
    // None of these ids is a valid single pid: 0, negatives, and values beyond int.
    for (long pid : {0L, -1L, -2L, static_cast<long>(INT_MAX) + 1, LONG_MAX}) {
        EXPECT_FALSE(terminateProcess(pid)) << pid;
    }
    // Still alive to tell: kill(0) or kill(-1) would have ended this process.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(terminateProcess(std::string("no_such_program_here")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "try to terminate no_such_program_here\n")
        << "the line is written even when nothing runs";
}

TEST(ProcessTerminate, EndsEveryChild) {
    // With no child at all, the call still returns true.
    EXPECT_TRUE(Platform::ProcessorUtil::terminateChildProcess()) << "no child at all";
    Child first({"--sleep"});
    Child second({"--ignore-term"});
    ASSERT_GT(first.pid(), 0);
    ASSERT_GT(second.pid(), 0);
    EXPECT_TRUE(Platform::ProcessorUtil::terminateChildProcess());
    EXPECT_TRUE(eventually([&] { return fullyGone(first.pid()) && fullyGone(second.pid()); }));
}

TEST(ProcessIds, OwnIdAndCreationTime) {
    EXPECT_EQ(Platform::ProcessorUtil::getCurrentProcessorID(), static_cast<long>(::getpid()));
    auto self = Platform::ProcTable::readProcess(::getpid());
    ASSERT_TRUE(self);
    // Seconds since 1601: this process started after 2020-01-01.
    const long long secondsFrom1601To2020 = 11644473600LL + 1577836800LL;
    EXPECT_GT(Platform::ProcTable::ticksToFileTimeSeconds(self->startTicks), secondsFrom1601To2020);
    // A start tick of -1 maps to -1.
    EXPECT_EQ(Platform::ProcTable::ticksToFileTimeSeconds(-1), -1);
}

TEST(ProcessNames, ImageFileName) {
    const std::pair<std::string, std::string> cases[] = {
        {"/opt/x/Zelk_Updater", "Zelk_Updater"},
        {"/opt/x/QuillmereLauncherAgent (deleted)", "QuillmereLauncherAgent"},
        {"plain", "plain"},
        {"", ""},
    };
    // The folder and a trailing " (deleted)" are stripped from the path. A bare name stays as it
    // is, and an empty path gives an empty name.
    for (const auto& [path, name] : cases) EXPECT_EQ(Platform::ProcTable::imageFileName(path), name) << path;
}

}  // namespace
}  // namespace ZELK::PlatformTest
