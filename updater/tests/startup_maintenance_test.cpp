/*
 * Tests the start-up upkeep declared in startup_maintenance.h. syncIcuData runs in a temporary
 * folder with RecordedHooks, which count parent endings and waits and move a fake clock only when
 * the code sleeps. endParentUpdaterOf and getProcessExeNameById run against real processes that
 * NamedProcess starts from copies of /bin/sh or /bin/sleep under chosen names.
 * removeOldSubprocessFolders runs on a fixture folder holding old, kept, lookalike and unrelated
 * entries, with the real remover or with one that refuses a folder. Failure paths are checked by
 * searching the launcher's log files for the expected ERROR lines.
 */
#include "updater/startup_maintenance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <thread>
#include <vector>
#include <set>

#include "core/constants.h"
#include "core/launcher_logger.h"
#include "platform/launcher_platform.h"
#include "platform/proc_table_linux.h"
#include "platform/process_spawn_linux.h"
#include "platform/wide_text.h"
#include "testsupport/isolated_env.h"

namespace ZELK::Updater {
namespace {

namespace fs = std::filesystem;
namespace Names = Core::LauncherConstants;
using Clock = std::chrono::steady_clock;

// Creates the parent folders first, so a deep fixture path can be written in one call; an existing
// file is overwritten.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Joins every file in the logger's folder; callers only search the result, so file order does not
// matter, and an unreadable folder yields an empty string instead of throwing.
std::string launcherLog() {
    std::string all;
    const fs::path folder = Core::Singleton<Core::LauncherLogger>::getInstance().folder();
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) all += readFile(entry.path());
    return all;
}

// A fake parent and a fake clock: counts the parent endings and the waits,
// and moves the clock instead of sleeping.
struct RecordedHooks {
    // One ending per copy attempt that syncIcuData makes while the files differ.
    int parentEndings = 0;
    // Each wait is measured from the fake clock, so tests compare wait lengths and not absolute
    // times.
    std::vector<Clock::duration> waits;
    // Starts at the clock's epoch and moves only through sleepUntil.
    Clock::time_point now{};

    // The lambdas capture this, so the RecordedHooks must outlive the returned hooks.
    IcuSyncHooks hooks() {
        IcuSyncHooks result;
        result.endParentUpdater = [this] { ++parentEndings; };
        result.now = [this] { return now; };
        result.sleepUntil = [this](Clock::time_point until) {
            waits.push_back(until - now);
            now = until;
        };
        return result;
    }
};

class SyncIcuData : public ::testing::Test {
protected:
    TestSupport::TempDir dir_{"icu"};
    // The kept copy lies in the versioned child-process folder; the working copy sits at the
    // folder's top.
    fs::path kept() const { return dir_ / Names::browserSubprocessVersionedFolderName / Names::icuDataFileName; }
    fs::path current() const { return dir_ / Names::icuDataFileName; }
};

// Trace of the last case: the working copy exists but the kept one does not, so they differ and
// every copy fails. That gives 30 endings and 29 waits, with no wait after the last attempt. A
// stale or missing working copy needs one ending and no wait, because the first copy succeeds.
TEST_F(SyncIcuData, MakesTheWorkingCopyEqualOrGivesUpAfterBoundedTries) {
    const struct {
        const char* name;
        std::optional<std::string> kept;
        std::optional<std::string> current;
        bool result;
        int parentEndings;
        std::size_t waits;
        std::optional<std::string> after;
    } cases[] = {
        {"identical files", "data v2", "data v2", true, 0, 0, "data v2"},
        {"stale copy", "data v2", "data v1", true, 1, 0, "data v2"},
        {"no working copy", "data v2", std::nullopt, true, 1, 0, "data v2"},
        {"neither file", std::nullopt, std::nullopt, true, 0, 0, std::nullopt},
        {"kept copy missing", std::nullopt, "data v1", false, kIcuCopyAttempts,
         static_cast<std::size_t>(kIcuCopyAttempts - 1), "data v1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty folder.
        fs::remove_all(dir_.path());
        fs::create_directories(dir_.path());
        if (c.kept) writeFile(kept(), *c.kept);
        if (c.current) writeFile(current(), *c.current);
        // When the working copy is missing, stat fails and leaves the struct zeroed; it is only
        // read in the equal-files case.
        struct stat before {};
        ::stat(current().c_str(), &before);

        RecordedHooks recorded;
        EXPECT_EQ(syncIcuData(dir_.path(), recorded.hooks()), c.result);

        EXPECT_EQ(recorded.parentEndings, c.parentEndings);
        ASSERT_EQ(recorded.waits.size(), c.waits);
        for (Clock::duration wait : recorded.waits) EXPECT_EQ(wait, kIcuCopyRetryInterval);
        if (c.after) {
            EXPECT_EQ(readFile(current()), *c.after);
        } else {
            EXPECT_FALSE(fs::exists(current()));
        }
        if (c.kept && c.current == c.kept) {
            struct stat after {};
            ::stat(current().c_str(), &after);
            // Equal files must be left alone, judged by the inode number staying the same.
            EXPECT_EQ(after.st_ino, before.st_ino) << "an equal file was copied again";
        }
    }
    // Checked once after the loop; only the "kept copy missing" case fails and logs this line.
    EXPECT_NE(launcherLog().find("[ERROR] failed to refresh browser engine data file : " + current().string()),
              std::string::npos);
}

// Attempts 1 to 3 fail on the folder; the third wait removes it and attempt 4 copies. That makes 4
// parent endings and 3 waits.
TEST_F(SyncIcuData, RetriesALockedTargetUntilTheCopyGoesThrough) {
    writeFile(kept(), "data v2");
    // A folder in the file's place makes every copy fail until it is gone.
    writeFile(current() / "held", "x");
    RecordedHooks recorded;
    IcuSyncHooks hooks = recorded.hooks();
    hooks.sleepUntil = [&](Clock::time_point until) {
        recorded.waits.push_back(until - recorded.now);
        recorded.now = until;
        if (recorded.waits.size() == 3) fs::remove_all(current());
    };
    EXPECT_TRUE(syncIcuData(dir_.path(), hooks));
    EXPECT_EQ(recorded.waits.size(), 3u);
    EXPECT_EQ(recorded.parentEndings, 4);
    EXPECT_EQ(readFile(current()), "data v2");
}

// A real process started from a copy of a system program under a chosen name.
class NamedProcess {
public:
    // Copying the program gives the process an executable with the chosen file name. copy_file
    // throws if the image already exists, so each caller uses a fresh folder.
    NamedProcess(const fs::path& image, const fs::path& systemProgram, std::vector<std::string> args) {
        fs::create_directories(image.parent_path());
        fs::copy_file(systemProgram, image);
        Platform::Spawn::Request request;
        request.program = image.string();
        request.args = std::move(args);
        // Reaping is left to this class, so the process stays in the table until wait or the
        // destructor.
        request.reap = false;
        started_ = Platform::Spawn::start(request, pid_) == 0;
    }
    ~NamedProcess() {
        if (started_) {
            ::kill(pid_, SIGKILL);
            Platform::Spawn::waitForExit(pid_);
        }
    }
    NamedProcess(const NamedProcess&) = delete;
    NamedProcess& operator=(const NamedProcess&) = delete;

    bool started() const { return started_; }
    pid_t pid() const { return pid_; }
    // Reaps the process; its exit code, or 128 plus the ending signal.
    int wait() {
        // Cleared first so the destructor does not signal a pid that has already been reaped.
        started_ = false;
        return Platform::Spawn::waitForExit(pid_);
    }

private:
    pid_t pid_ = 0;
    bool started_ = false;
};

// The first child of `parent`, waited for up to five seconds; 0 when none came.
pid_t waitForChildOf(pid_t parent) {
    // Polls the user's process table every 20 ms.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        for (const Platform::ProcTable::Entry& entry : Platform::ProcTable::listOwnProcesses()) {
            if (entry.parentPid == parent) return entry.pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

// Only the exact updater name counts: the agent's name and the updater name with a trailing "X"
// both leave the parent running.
TEST(EndParentUpdater, EndsOnlyAParentNamedAsTheUpdater) {
    const struct {
        std::string parentName;
        bool ended;
    } cases[] = {
        {Names::updaterExeName, true},
        {Names::agentExeName, false},
        {Names::updaterExeName + "X", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parentName);
        TestSupport::TempDir dir("parent");
        // A shell under the parent's name whose child is a sleep; the shell
        // cannot hand itself over to the sleep because a command follows it.
        NamedProcess parent(dir / c.parentName, "/bin/sh", {"-c", "sleep 20; exit 0"});
        ASSERT_TRUE(parent.started());
        const pid_t child = waitForChildOf(parent.pid());
        ASSERT_NE(child, 0);
        // Confirms the name the code under test will read for the parent.
        EXPECT_EQ(getProcessExeNameById(parent.pid()), c.parentName);

        EXPECT_EQ(endParentUpdaterOf(child), c.ended);
        // The parent is gone exactly when endParentUpdaterOf reports that it ended one.
        EXPECT_EQ(Platform::ProcTable::isAlive(parent.pid()), !c.ended);
        ::kill(child, SIGKILL);
    }
}

TEST(GetProcessExeNameById, IsEmptyOnceTheProcessHasEnded) {
    TestSupport::TempDir dir("ended");
    NamedProcess process(dir / Names::updaterExeName, "/bin/sh", {"-c", "sleep 20; exit 0"});
    ASSERT_TRUE(process.started());
    const pid_t pid = process.pid();
    EXPECT_EQ(getProcessExeNameById(pid), Names::updaterExeName);
    ::kill(pid, SIGKILL);
    EXPECT_EQ(process.wait(), 128 + SIGKILL);
    // Once the process is killed and reaped, its pid no longer names a process and the lookup
    // gives "".
    EXPECT_EQ(getProcessExeNameById(pid), "");
    // Pids 0 and -1 name no single process and also give "".
    EXPECT_EQ(getProcessExeNameById(0), "");
    EXPECT_EQ(getProcessExeNameById(-1), "");
}

class RemoveOldSubprocessFolders : public ::testing::Test {
protected:
    // The fixture holds the unversioned folder and an old version (both to remove), the kept
    // folder, a lookalike without the underscore, a plain file named like a versioned folder, and
    // an unrelated folder.
    void SetUp() override {
        for (const char* folder : {"webviewsubprocess", "webviewsubprocess_99.0.1", "webviewsubprocessX"}) {
            writeFile(dir_ / folder / "webview.subprocess", "child");
        }
        writeFile(dir_ / Names::browserSubprocessVersionedFolderName / "webview.subprocess", "child");
        writeFile(dir_ / "webviewsubprocess_1", "a file");
        writeFile(dir_ / "other" / "webview.subprocess", "child");
    }

    std::set<std::string> remaining() const {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    TestSupport::TempDir dir_{"exe"};
};

TEST_F(RemoveOldSubprocessFolders, RemovesFoldersOfOtherVersionsOnly) {
    // Only "webviewsubprocess" and "webviewsubprocess_99.0.1" go; "webviewsubprocess_1" is a file,
    // so it stays with its content.
    removeOldSubprocessFolders(dir_.path(), [] { return false; });
    EXPECT_EQ(remaining(), (std::set<std::string>{"other", Names::browserSubprocessVersionedFolderName,
                                                     "webviewsubprocessX", "webviewsubprocess_1"}));
    EXPECT_EQ(readFile(dir_ / "webviewsubprocess_1"), "a file");
}

TEST_F(RemoveOldSubprocessFolders, RemovesNothingWhileAnotherUpdaterRuns) {
    const std::set<std::string> before = remaining();
    removeOldSubprocessFolders(dir_.path(), [] { return true; });
    EXPECT_EQ(remaining(), before);
}

TEST_F(RemoveOldSubprocessFolders, KeepsAFolderWhoseChildProgramRuns) {
    const fs::path running = dir_ / "webviewsubprocess_99.0.1";
    fs::remove(running / "webview.subprocess");
    // The placeholder is replaced by a copy of /bin/sleep under the engine child's name, so a
    // process really runs from the old folder.
    NamedProcess child(running / Names::browserSubprocessExeName, "/bin/sleep", {"20"});
    ASSERT_TRUE(child.started());
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // Waits up to 5 s until the same lookup by name and path sees the child, so the removal below
    // cannot run before it.
    while (!Core::LauncherPlatform::FindProcessByNamePath(
               Platform::WideText::fromUtf8(Names::browserSubprocessExeName),
               Platform::WideText::fromUtf8((running / Names::browserSubprocessExeName).string())) &&
           Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    removeOldSubprocessFolders(dir_.path(), [] { return false; });

    EXPECT_EQ(remaining(), (std::set<std::string>{"other", Names::browserSubprocessVersionedFolderName,
                                                     "webviewsubprocessX", "webviewsubprocess_1",
                                                     "webviewsubprocess_99.0.1"}));
}

// Runs as every user (root included): the remover the updater is given
// refuses the first folder it is asked for, whichever the listing gives
// first; the other goes through the real removal.
TEST_F(RemoveOldSubprocessFolders, LogsAFolderItCannotRemoveAndGoesOn) {
    const std::error_code busy = std::make_error_code(std::errc::device_or_resource_busy);
    // Listing order decides which folder is refused, so later checks go by asked[0] and asked[1].
    std::vector<fs::path> asked;
    removeOldSubprocessFolders(dir_.path(), [] { return false; },
                               [&](const fs::path& folder, std::error_code& ec) {
                                   asked.push_back(folder);
                                   if (asked.size() == 1) {
                                       ec = busy;
                                       return;
                                   }
                                   removeFolderTree(folder, ec);
                               });

    // Exactly the two old folders are offered to the remover; the kept, lookalike, file and
    // unrelated entries never are.
    ASSERT_EQ(std::set<fs::path>(asked.begin(), asked.end()),
              (std::set<fs::path>{dir_ / "webviewsubprocess", dir_ / "webviewsubprocess_99.0.1"}));
    // The refused folder keeps its content, and the second folder is still removed after the
    // failure.
    EXPECT_TRUE(fs::exists(asked[0] / "webview.subprocess"));
    EXPECT_FALSE(fs::exists(asked[1]));
    // The log line names the refused folder and the remover's error message.
    EXPECT_NE(launcherLog().find("[ERROR] failed to remove previous cef subprocess folder : " + asked[0].string() +
                                 ", " + busy.message()),
              std::string::npos);
}

// The same through the file system: a read-only folder inside (root
// removes it anyway, so the case needs another user).
TEST_F(RemoveOldSubprocessFolders, LogsAReadOnlyFolderAndGoesOn) {
    if (::geteuid() == 0) GTEST_SKIP() << "root removes from a read-only folder";
    const fs::path locked = dir_ / "webviewsubprocess" / "inner";
    writeFile(locked / "file", "x");
    // With read and execute only, the entries inside cannot be deleted, so the recursive removal
    // fails partway.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);

    removeOldSubprocessFolders(dir_.path(), [] { return false; });

    // Write access is restored so the temporary folder can be cleaned up afterwards.
    fs::permissions(locked, fs::perms::owner_all);
    // The failure on the first folder does not stop removal of the next.
    EXPECT_FALSE(fs::exists(dir_ / "webviewsubprocess_99.0.1"));
    EXPECT_TRUE(fs::exists(locked));
    EXPECT_NE(launcherLog().find("[ERROR] failed to remove previous cef subprocess folder : " +
                                 (dir_ / "webviewsubprocess").string() + ", "),
              std::string::npos);
}

}  // namespace
}  // namespace ZELK::Updater
