/*
 * Tests the file and system helpers in Platform::Misc and Platform::FileOps: copying, permission
 * changes, argument splitting and running programs, the current and install folders, free disk
 * space, the folder chooser without a display, dotted text to integer, picking a local address
 * from route text, and which URLs may be opened. Most tests work in a TempDir and check both the
 * returned value and what is left on disk. The process tests use the child program and the polling
 * helpers from process_test_support.h.
 */
#include "core/base_dirs.h"
#include "platform/file_ops.h"
#include "platform/misc.h"
#include "process_test_support.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdlib>

namespace ZELK::PlatformTest {
namespace {

using Platform::Misc::copyFile;

// Names only, sorted, so a folder's contents can be compared with an expected list whatever the
// iteration order.
std::vector<std::string> folderEntries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileOpsCopy, CopiesOrRefusesAndNeverLeavesAHalfFile) {
    struct Case {
        const char* what;
        bool sourceExists;
        bool targetExists;
        bool failIfExists;
        bool result;
        const char* targetAfter;  // nullptr: no target
    };
    // Columns: source present, target present, failIfExists, expected result, target text
    // afterwards. failIfExists keeps an existing target, and without it the target is replaced. A
    // missing source fails and leaves any old target untouched.
    const Case cases[] = {
        {"new target", true, false, true, true, "source"},
        {"existing target kept", true, true, true, false, "old"},
        {"existing target replaced", true, true, false, true, "source"},
        {"missing source", false, true, false, false, "old"},
        {"missing source, no target", false, false, false, false, nullptr},
    };
    for (const Case& c : cases) {
        TestSupport::TempDir dir;
        // The source gets mode 0750 so a successful copy can be checked for carrying it over.
        if (c.sourceExists) {
            TestSupport::writeFile(dir / "from", "source");
            ::chmod((dir / "from").c_str(), 0750);
        }
        if (c.targetExists) TestSupport::writeFile(dir / "to", "old");
        EXPECT_EQ(copyFile((dir / "from").string(), (dir / "to").string(), c.failIfExists), c.result) << c.what;
        if (c.targetAfter == nullptr) {
            EXPECT_FALSE(std::filesystem::exists(dir / "to")) << c.what;
        } else {
            EXPECT_EQ(TestSupport::readFile(dir / "to"), c.targetAfter) << c.what;
        }
        if (c.result) {
            struct stat st {};
            ::stat((dir / "to").c_str(), &st);
            EXPECT_EQ(st.st_mode & 0777, 0750u) << c.what << ": permissions travel with the copy";
        }
        std::vector<std::string> expected;
        if (c.sourceExists) expected.push_back("from");
        if (c.targetAfter != nullptr) expected.push_back("to");
        // Only from and to may remain: any temporary file used while copying must be gone whether
        // the copy worked or not.
        EXPECT_EQ(folderEntries(dir.path()), expected) << c.what << ": no temporary file may stay";
    }
    TestSupport::TempDir dir;
    TestSupport::writeFile(dir / "from", "x");
    // A target inside a folder that does not exist fails instead of creating the folder.
    EXPECT_FALSE(copyFile((dir / "from").string(), (dir / "no_folder" / "to").string(), false));
}

TEST(FileOpsReadOnly, MakesTheFileWritableAndKeepsTheOtherBits) {
    TestSupport::TempDir dir;
    const auto file = dir / "file";
    TestSupport::writeFile(file, "x");
    ::chmod(file.c_str(), 0454);
    Platform::Misc::removeFileReadonlyAttribute(file.string());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the owner write bit is added: 0454 | 0200 = 0654, and the group and other bits stay as
    // they were.
    EXPECT_EQ(st.st_mode & 0777, 0654u);
    // A missing file is no error and is not created by the call.
    Platform::Misc::removeFileReadonlyAttribute((dir / "missing").string());
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(FileOpsExternalApp, SplitsParametersWithoutAShell) {
    struct Case {
        std::string text;
        std::vector<std::string> args;
    };
    // Blanks and tabs separate arguments, and double quotes group words. A backslash keeps a quote
    // literal, and a quoted empty string is one empty argument. A semicolon is plain text because
    // no shell reads the line, and an empty text gives no arguments.
    const Case cases[] = {
        {"/install /quiet /norestart", {"/install", "/quiet", "/norestart"}},
        {"  spaced\t\tout  ", {"spaced", "out"}},
        {"\"two words\" next", {"two words", "next"}},
        {"say\\\"hi\\\"", {"say\"hi\""}},
        {"\"\"", {""}},
        {"a;rm -rf x", {"a;rm", "-rf", "x"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Platform::FileOps::splitParameters(c.text), c.args) << c.text;
}

TEST(FileOpsExternalApp, WaitsForTheProgramAndReturnsItsExitCode) {
    TestSupport::TempDir dir;
    const auto out = dir / "out";
    // The child writes its out file and exits with 7; the call returns that code only once the
    // program has ended.
    EXPECT_EQ(Platform::Misc::executeExternalApp(childProgram(), "--out \"" + out.string() + "\" --exit 7"), 7);
    EXPECT_FALSE(readIfExists(out).empty()) << "the program ran to its end before the call returned";
    // A program that does not exist gives ENOENT as the code.
    EXPECT_EQ(Platform::Misc::executeExternalApp(dir / "missing", ""), ENOENT);
}

TEST(FileOpsFolders, CurrentPathAndDefaultInstallPath) {
    // The current path is the folder holding the test program, not the working folder.
    EXPECT_EQ(Platform::Misc::getCurrentPath(), TestSupport::builtProgram("platform_tests").parent_path().string());
    EXPECT_EQ(Platform::Misc::getDefaultInstallPath(), (TestSupport::environment().home() / "Games").string());
}

TEST(FileOpsDiskSpace, CountsOnlyWhatTheUserMayUse) {
    TestSupport::TempDir dir;
    struct statvfs info {};
    ASSERT_EQ(::statvfs(dir.path().c_str(), &info), 0);
    // Blocks free to unprivileged users times the fragment size, in GiB. For example, 20,000,000
    // blocks of 4096 bytes are 81,920,000,000 bytes, about 76.29 GiB.
    const double userAvailable = static_cast<double>(info.f_bavail) * info.f_frsize / (1024.0 * 1024 * 1024);
    const double reported = Platform::Misc::getDiskRemainSize(dir.path().string());
    // Other processes write meanwhile: allow 64 MiB of drift.
    EXPECT_NEAR(reported, userAvailable, 1.0 / 16);
    EXPECT_NEAR(Platform::Misc::getDiskRemainSize((dir / "not" / "made" / "yet").string()), userAvailable, 1.0 / 16)
        << "a future install folder counts on its volume";
    // Relative and empty paths give 0.0 rather than the space around the working folder.
    EXPECT_EQ(Platform::Misc::getDiskRemainSize("relative/path"), 0.0);
    EXPECT_EQ(Platform::Misc::getDiskRemainSize(""), 0.0);
}

TEST(FileOpsDialogs, TheFolderChooserWithoutADisplayAnswersAsCancelled) {
    // One process per test: the variables need no restoring.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // With neither display variable set, the chooser answers like a cancel, with an empty string.
    EXPECT_EQ(Platform::Misc::getSelectedDirectory("/home/someone/Games"), "");
}

TEST(FileOpsAddresses, IntegerFormOfDottedText) {
    struct Case {
        std::string text;
        unsigned int value;
    };
    // Parts are ORed in at shifts 24, 16, 8 and 0, wrapping back to 24, and the last part always
    // lands unshifted. So "10.1" is 10 << 24 | 1, and in "1.2.3.4.5" the 4 and the 5 share the low
    // byte, 4 | 5 = 5. Parts above 255 are not rejected: 300 << 24 keeps only its low bits.
    const Case cases[] = {
        {"192.168.0.1", 0xC0A80001u},
        {"1.2.3.4", 0x01020304u},
        {"10.1", 0x0A000001u},
        {"", 0u},
        {"7", 7u},
        {"1.2.3.4.5", 0x01020305u},
        {"1.2.3.4.5.6", 0x01020304u | (5u << 24) | 6u},
        {"300.0.0.1", (300u << 24) | 1u},
    };
    for (const Case& c : cases) EXPECT_EQ(Platform::Misc::getIntegerIPAddress(c.text), c.value) << c.text;
    // Letters and empty parts throw invalid_argument; a part too large for its number type throws
    // out_of_range.
    EXPECT_THROW(Platform::Misc::getIntegerIPAddress("a.b"), std::invalid_argument);
    EXPECT_THROW(Platform::Misc::getIntegerIPAddress("1..2"), std::invalid_argument);
    EXPECT_THROW(Platform::Misc::getIntegerIPAddress("99999999999.1"), std::out_of_range);
}

TEST(FileOpsAddresses, LocalAddressNeedsAnInterfaceWithAGateway) {
    // Tab-separated route text with a header line. The eth0 row's gateway column is all zeros,
    // while the wlan0 row has a non-zero gateway.
    const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const std::string noGateway = header + "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    const std::string gatewayOnWlan = noGateway + "wlan0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n";
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* what;
        Pairs addresses;
        std::string routes;
        std::string expected;
    };
    const Case cases[] = {
        {"only adapter without gateway", {{"lo", "127.0.0.1"}, {"eth0", "192.168.0.5"}}, noGateway, "127.0.0.1"},
        {"second adapter has the gateway", {{"eth0", "192.168.0.5"}, {"wlan0", "10.0.0.7"}}, gatewayOnWlan, "10.0.0.7"},
        {"unset address skipped", {{"wlan0", "0.0.0.0"}, {"wlan0", "10.0.0.8"}}, gatewayOnWlan, "10.0.0.8"},
        {"no route table", {{"eth0", "192.168.0.5"}}, "", "127.0.0.1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Platform::FileOps::chooseLocalAddress(c.addresses, c.routes), c.expected) << c.what;
    }
    in_addr parsed{};
    // The real lookup must give text that parses as an IPv4 address.
    EXPECT_EQ(::inet_pton(AF_INET, Platform::Misc::getLocalIPaddress().c_str(), &parsed), 1);
}

TEST(FileOpsUrls, OnlyWebAndOwnSchemesAreOpened) {
    struct Case {
        std::string url;
        bool openable;
    };
    // Only http and https in any letter case, and the zelklauncher scheme, are openable. httpx
    // shows the scheme must match whole, and paths, options and the file and javascript schemes
    // are refused.
    const Case cases[] = {
        {"https://example.com/notice?id=1", true},
        {"HTTP://example.com", true},
        {"zelklauncher:?app_id=1", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},
        {"--help", false},
        {"httpx://example.com", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Platform::FileOps::isOpenableUrl(c.url), c.openable) << c.url;
}

TEST(FileOpsUrls, OpenerGetsTheUrlAsOneArgument) {
    TestSupport::TempDir dir;
    const auto record = dir / "opened";
    const auto opener = dir / "bin" / "xdg-open";
    std::filesystem::create_directories(opener.parent_path());
    // The fake opener appends its argument count and first argument to the record file, one line
    // per run.
    TestSupport::writeFile(opener, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + record.string() + "'\n");
    ::chmod(opener.c_str(), 0755);
    // PATH is saved so the fake's folder can be put first and the old value restored afterwards.
    const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", (opener.parent_path().string() + ":" + oldPath).c_str(), 1);

    // Refused, so it must leave no line in the record.
    Platform::Misc::openUrl("file:///etc/passwd");
    const std::string url = "https://example.com/a b?x='1'&y=\"2\";id";
    Platform::Misc::openUrl(url);
    // Polls because the opener may still be running when openUrl returns.
    EXPECT_TRUE(eventually([&] { return !readIfExists(record).empty(); }));
    ::setenv("PATH", oldPath.c_str(), 1);
    // Exactly one line: the file URL never reached the opener, and the URL with blanks, quotes, &
    // and ; arrived as a single argument.
    EXPECT_EQ(readIfExists(record), "1|" + url + "\n");
}

}  // namespace
}  // namespace ZELK::PlatformTest
