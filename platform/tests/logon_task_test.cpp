/*
 * Tests logon registration as an autostart entry file. The tests run in an isolated configuration
 * folder from TestSupport, whose autostart folder starts empty. entryPath and entryText build the
 * file's place and content, and they throw on names or texts that cannot be written safely.
 * registerExecuteOnLogInTask, isTaskExists and unregisterTask act on that file and report refusals
 * as false. A registration replaces the old entry whole or leaves it unchanged, with no temporary
 * file left behind.
 */
#include "platform/logon_task.h"

#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace ZELK::Platform::TaskSchedulerUtil {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The name contains a blank, which must carry through unchanged into the file name.
const std::string kName = "QuillmereLauncherAgent Task";
const std::string kAuthor = "Varnokplatform Corporation";
const std::string kDescription = "run the application as admin in the background state when Windows start up";

// Finds the value of key on a line of its own. Because it searches for "\n<key>=", the first line
// can never match. For example, in "[Desktop Entry]\nType=Application\n" the search for Type finds
// the '\n', skips 6 characters, and returns "Application". A value without a trailing newline runs
// to the end, and a missing key gives an empty string.
std::string lineOf(const std::string& text, const std::string& key) {
    std::size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return {};
    at += key.size() + 2;
    return text.substr(at, text.find('\n', at) - at);
}

TEST(LogonTask, EntryLivesInTheAutostartFolder) {
    EXPECT_EQ(entryPath(kName),
              TestSupport::environment().configHome() / "autostart" / "QuillmereLauncherAgent Task.desktop");
    // Each of these names throws: empty, ".", "..", one with a slash, one with a newline, and one
    // with an embedded NUL. The NUL case needs the explicit length of 5 so that the NUL stays in
    // the string.
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "line\nbreak", std::string("nul\0x", 5)}) {
        EXPECT_THROW(entryPath(bad), std::invalid_argument) << bad;
    }
}

TEST(LogonTask, EntryCarriesNameTextsDelayAndExecutable) {
    const std::string text = entryText(kName, kAuthor, kDescription, 30s, "/opt/q/QuillmereLauncherAgent");
    // rfind with position 0 checks that the text starts with the section header.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_EQ(lineOf(text, "Type"), "Application");
    EXPECT_EQ(lineOf(text, "Name"), kName);
    EXPECT_EQ(lineOf(text, "Comment"), kDescription);
    EXPECT_EQ(lineOf(text, "X-Zelk-Author"), kAuthor);
    EXPECT_EQ(lineOf(text, "Exec"), "/opt/q/QuillmereLauncherAgent");
    EXPECT_EQ(lineOf(text, "X-GNOME-Autostart-enabled"), "true");

    struct DelayCase {
        std::chrono::seconds delay;
        std::string written;
    } delays[] = {{30s, "30"}, {90s, "90"}, {1s, "1"}, {0s, "30"}, {-5s, "30"}};
    for (const DelayCase& c : delays) {
        EXPECT_EQ(lineOf(entryText(kName, kAuthor, kDescription, c.delay, "/x"), "X-GNOME-Autostart-Delay"), c.written)
            << c.delay.count();
    }

    // The executable stays one word whatever it holds; a plain path stays bare.
    struct ExecCase {
        std::string path;
        std::string exec;
    } execs[] = {
        {"/home/u/My Games/agent", "\"/home/u/My Games/agent\""},
        {"/a/$HOME/`id`/agent", "\"/a/\\\\$HOME/\\\\`id\\\\`/agent\""},
        {"/a/\"q\"/agent", "\"/a/\\\\\"q\\\\\"/agent\""},
        {"/a/100%/agent", "/a/100%%/agent"},
        {"/a/back\\slash", "\"/a/back\\\\\\\\slash\""},
    };
    for (const ExecCase& c : execs) {
        EXPECT_EQ(lineOf(entryText(kName, kAuthor, kDescription, 30s, c.path), "Exec"), c.exec) << c.path;
    }
    // A newline in the description or in the executable would break the line structure, so
    // entryText throws.
    EXPECT_THROW(entryText(kName, kAuthor, "two\nlines", 30s, "/x"), std::invalid_argument);
    EXPECT_THROW(entryText(kName, kAuthor, kDescription, 30s, "/x\n/y"), std::invalid_argument);
}

TEST(LogonTask, RegisterReplaceAndRemove) {
    // The isolated folder starts without the entry, so the first check must be false.
    EXPECT_FALSE(isTaskExists(kName));
    ASSERT_TRUE(registerExecuteOnLogInTask(kName, kAuthor, kDescription, 30s, "/opt/one/agent"));
    EXPECT_TRUE(isTaskExists(kName));
    EXPECT_EQ(TestSupport::readFile(entryPath(kName)), entryText(kName, kAuthor, kDescription, 30s, "/opt/one/agent"));

    ASSERT_TRUE(registerExecuteOnLogInTask(kName, kAuthor, kDescription, 90s, "/opt/two/agent"));
    EXPECT_EQ(TestSupport::readFile(entryPath(kName)), entryText(kName, kAuthor, kDescription, 90s, "/opt/two/agent"));
    // Nothing but the entry is left in the folder.
    std::size_t files = 0;
    // Counting the folder's entries shows that replacing the entry left no second file.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(entryPath(kName).parent_path())) ++files;
    EXPECT_EQ(files, 1u);

    EXPECT_TRUE(unregisterTask(kName));
    EXPECT_FALSE(isTaskExists(kName));
    // Removing an entry that does not exist counts as success.
    EXPECT_TRUE(unregisterTask(kName));  // nothing to remove is no failure
}

TEST(LogonTask, RefusedRegistrationsWriteNothing) {
    ASSERT_TRUE(registerExecuteOnLogInTask(kName, kAuthor, kDescription, 30s, "/opt/one/agent"));
    const std::string before = TestSupport::readFile(entryPath(kName));
    // The "\r" in the text and the newline in the path are refused, and the earlier file stays
    // byte for byte.
    EXPECT_FALSE(registerExecuteOnLogInTask(kName, kAuthor, "bad\rtext", 30s, "/opt/two/agent"));
    EXPECT_FALSE(registerExecuteOnLogInTask(kName, kAuthor, kDescription, 30s, "/opt/two\n/agent"));
    EXPECT_EQ(TestSupport::readFile(entryPath(kName)), before);

    // Bad names make all three calls return false instead of throwing.
    for (const std::string bad : {"", "..", "../escape", "x/y"}) {
        EXPECT_FALSE(registerExecuteOnLogInTask(bad, kAuthor, kDescription, 30s, "/x")) << bad;
        EXPECT_FALSE(isTaskExists(bad)) << bad;
        EXPECT_FALSE(unregisterTask(bad)) << bad;
    }
    // "../escape" must not have written an entry one folder up.
    EXPECT_FALSE(fs::exists(TestSupport::environment().configHome() / "escape.desktop"));
}

TEST(LogonTask, AFailedWriteKeepsTheOldEntry) {
    ASSERT_TRUE(registerExecuteOnLogInTask(kName, kAuthor, kDescription, 30s, "/opt/one/agent"));
    const std::string before = TestSupport::readFile(entryPath(kName));

    // In a child whose file-size limit stops the write half-way.
    pid_t pid = ::fork();
    if (pid == 0) {
        // With SIGXFSZ ignored, an oversized write fails with an error instead of killing the
        // child, so the registration can report the failure.
        std::signal(SIGXFSZ, SIG_IGN);
        // A 16-byte limit is shorter than the whole entry text, so the write stops part-way.
        rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Exit status 0 means the registration reported failure, which is the expected outcome.
        bool registered = registerExecuteOnLogInTask(kName, kAuthor, kDescription, 90s, "/opt/two/agent");
        ::_exit(registered ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the registration should have failed";

    EXPECT_EQ(TestSupport::readFile(entryPath(kName)), before);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(entryPath(kName).parent_path())) ++files;
    EXPECT_EQ(files, 1u) << "no temporary file left behind";
}

}  // namespace
}  // namespace ZELK::Platform::TaskSchedulerUtil
