/*
 * Tests FileUtil's reading, writing, removal and path queries on files inside a TempDir. Writes
 * take a mode that decides what happens to a missing or existing file. A replacement goes through
 * a temporary "<name>.part-<pid>-<n>" file and a rename, so a failed write keeps the old content.
 * Failures are reported in a std::error_code, or in an int errno value for the int forms, and a
 * write started with a pending error does nothing. FileSizeLimit makes writes fail on purpose, and
 * entries lists a folder afterwards so that leftover temporary files are caught. Sweeps remove the
 * temporary files of ended writers, and the data folder follows XDG_DATA_HOME.
 */
#include "core/file_util.h"

#include <csignal>
#include <filesystem>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/base_dirs.h"
#include "testsupport/isolated_env.h"

namespace fs = std::filesystem;

namespace ZELK::Core {
namespace {

using TestSupport::readFile;
using TestSupport::TempDir;
using TestSupport::writeFile;

// Every entry name in `dir`, to catch temporary files left behind.
std::vector<std::string> entries(const fs::path& dir) {
    // Names are sorted so comparisons with expected lists do not depend on directory order.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Makes every write past `limit` bytes of a file fail with EFBIG while it
// lives (works for root too, unlike permission bits).
class FileSizeLimit {
public:
    // The old limit is kept so the destructor can put it back. SIGXFSZ is ignored because its
    // default action ends the process; ignored, the oversized write fails with EFBIG instead.
    explicit FileSizeLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        // Only the soft limit is lowered, and the hard limit is untouched, so raising it back
        // later is allowed without privileges.
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // The file-size limit is lifted first, then the previous SIGXFSZ handler is restored.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST(FileUtilReadTest, ReadsRawBytes) {
    TempDir dir;
    // The cases are an empty file, bytes with NUL, CR and LF that must come back untranslated, and
    // a 200000-byte file.
    const std::string cases[] = {"", std::string("\x00\x0d\x0a", 3), std::string(200000, 'q')};
    for (const std::string& content : cases) {
        writeFile(dir / "f", content);
        std::error_code ec;
        EXPECT_EQ(FileUtil::readFile(dir / "f", ec), content);
        EXPECT_FALSE(ec);
        const std::vector<char> bytes = FileUtil::readFileBytes(dir / "f", ec);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
        EXPECT_FALSE(ec);
    }
}

TEST(FileUtilReadTest, MissingOrNonRegularPathReportsNoSuchFile) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    // A folder is reported like a missing file, as no_such_file_or_directory, and reads as empty
    // text.
    for (const fs::path& p : {dir / "absent", dir / "sub"}) {
        std::error_code ec;
        EXPECT_EQ(FileUtil::readFile(p, ec), "");
        EXPECT_EQ(ec, std::errc::no_such_file_or_directory) << p;
    }
}

TEST(FileUtilWriteTest, ModesOnMissingAndExistingFiles) {
    struct Case {
        const char* name;
        int mode;
        bool exists;
        std::error_code error;
        const char* after;  // content afterwards; nullptr: no file
    };
    const std::error_code none;
    // ExistingOnly and Append fail on a missing file and create nothing; NewOnly fails on an
    // existing file and keeps it; the unknown mode 4 acts like CreateOrTruncate.
    const Case cases[] = {
        {"create on missing", FileUtil::CreateOrTruncate, false, none, "new"},
        {"create on existing", FileUtil::CreateOrTruncate, true, none, "new"},
        {"existing-only on missing", FileUtil::ExistingOnly, false,
         std::make_error_code(std::errc::no_such_file_or_directory), nullptr},
        {"existing-only on existing", FileUtil::ExistingOnly, true, none, "new"},
        {"new-only on missing", FileUtil::NewOnly, false, none, "new"},
        {"new-only on existing", FileUtil::NewOnly, true, std::make_error_code(std::errc::file_exists), "old content"},
        {"append on missing", FileUtil::Append, false, std::make_error_code(std::errc::no_such_file_or_directory),
         nullptr},
        {"append on existing", FileUtil::Append, true, none, "old contentnew"},
        {"unknown mode on missing", 4, false, none, "new"},
        {"unknown mode on existing", 4, true, none, "new"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh folder, so files from one case cannot affect the next.
        TempDir dir;
        const fs::path file = dir / "f.bin";
        if (c.exists) writeFile(file, "old content");
        std::error_code ec;
        FileUtil::writeFile(file, "new", 3, static_cast<FileUtil::WriteMode>(c.mode), ec);
        EXPECT_EQ(ec, c.error) << c.name;
        if (c.after == nullptr) {
            EXPECT_FALSE(fs::exists(file)) << c.name;
        } else {
            EXPECT_EQ(readFile(file), c.after) << c.name;
        }
        // After every case the folder may hold only the target file, never a leftover temporary
        // part.
        const std::vector<std::string> expected = c.after ? std::vector<std::string>{"f.bin"} : std::vector<std::string>{};
        EXPECT_EQ(entries(dir.path()), expected) << c.name << ": stray files";
    }
}

TEST(FileUtilWriteTest, OverloadsWriteExactBytes) {
    TempDir dir;
    std::error_code ec;
    // The overload without a mode creates the file and writes all 3 bytes, newline included.
    FileUtil::writeFile(dir / "a", "a\nb", 3, ec);
    EXPECT_EQ(readFile(dir / "a"), "a\nb");
    FileUtil::writeFile(dir / "b", std::vector<char>{'x', '\0', 'y'}, FileUtil::CreateOrTruncate, ec);
    EXPECT_EQ(readFile(dir / "b"), std::string("x\0y", 3));
    // Two appends add 'z' and then '!' after the existing three bytes, giving the five bytes
    // checked below.
    FileUtil::writeFile(dir / "b", std::vector<char>{'z'}, FileUtil::Append, ec);
    FileUtil::writeFile(dir / "b", std::vector<char>{'!'}, FileUtil::Append, ec);
    EXPECT_EQ(readFile(dir / "b"), std::string("x\0yz!", 5));
    // A single check suffices, because once ec is set the later calls write nothing and it stays
    // set.
    EXPECT_FALSE(ec);
    EXPECT_EQ(FileUtil::getFileSize(dir / "a"), 3);
}

TEST(FileUtilWriteTest, PendingErrorWritesNothing) {
    TempDir dir;
    // A pending error makes writeFile do nothing: no file is created and ec keeps its value.
    std::error_code ec = std::make_error_code(std::errc::permission_denied);
    FileUtil::writeFile(dir / "f", "x", 1, ec);
    EXPECT_EQ(ec, std::errc::permission_denied);
    EXPECT_FALSE(fs::exists(dir / "f"));
}

TEST(FileUtilWriteTest, UnwritablePlacesReportStreamError) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    // A missing parent folder and a folder at the path both report io_errc::stream rather than an
    // errno code.
    for (const fs::path& p : {dir / "missing-folder/f", dir / "sub"}) {
        std::error_code ec;
        FileUtil::writeFile(p, "x", 1, ec);
        EXPECT_EQ(ec, std::io_errc::stream) << p;
    }
    // The folder in the way survives and no temporary file is left beside it.
    EXPECT_TRUE(fs::is_directory(dir / "sub"));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"sub"});
}

TEST(FileUtilWriteTest, FailedReplaceKeepsOldContent) {
    // Both modes that replace an existing file are checked.
    for (int mode : {FileUtil::CreateOrTruncate, FileUtil::ExistingOnly}) {
        TempDir dir;
        writeFile(dir / "record", "old");
        std::error_code ec;
        {
            // The 16-byte limit is below the 64 bytes written, so the write fails. The limit is
            // lifted at the end of the block, before the checks.
            FileSizeLimit limit(16);
            FileUtil::writeFile(dir / "record", std::string(64, 'n').data(), 64,
                                static_cast<FileUtil::WriteMode>(mode), ec);
        }
        EXPECT_EQ(ec, std::io_errc::stream) << mode;
        // The failure came before the rename, so the old content stays and the temporary file is
        // gone.
        EXPECT_EQ(readFile(dir / "record"), "old") << mode;
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"record"}) << mode;
    }
}

TEST(FileUtilWriteTest, ReplaceSaysWhichStepFailed) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    writeFile(dir / "folder" / "inside", "x");
    struct Case {
        const char* what;
        fs::path path;
        std::size_t sizeLimit;  // 0: none
        // replaceFile reports the step that failed, or None when the file was written.
        FileUtil::WriteStep step;
    } cases[] = {
        {"written", dir / "record", 0, FileUtil::WriteStep::None},
        {"no folder", dir / "missing" / "record", 0, FileUtil::WriteStep::Open},
        {"bytes refused", dir / "record", 16, FileUtil::WriteStep::Write},
        {"a folder in the way", dir / "folder", 0, FileUtil::WriteStep::Close},
    };
    // Expected steps: a missing folder fails at Open, the size limit at Write, and a folder at the
    // target path at Close.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        FileUtil::WriteStep step;
        {
            // The optional holds a limit only when the case sets one; it is destroyed at the end
            // of the block.
            std::optional<FileSizeLimit> limit;
            if (c.sizeLimit) limit.emplace(c.sizeLimit);
            step = FileUtil::replaceFile(c.path, std::string(64, 'n').data(), 64, ec);
        }
        EXPECT_EQ(step, c.step);
        // ec is set exactly when the step is not None.
        EXPECT_EQ(bool(ec), c.step != FileUtil::WriteStep::None);
    }
    // Only the first case wrote the record; the later "bytes refused" case left its 64 bytes
    // intact.
    EXPECT_EQ(readFile(dir / "record"), std::string(64, 'n'));
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"folder", "record"})) << "no temporary file stays";
}

TEST(FileUtilWriteTest, FailedNewFileLeavesNothing) {
    TempDir dir;
    std::error_code ec;
    {
        FileSizeLimit limit(16);
        // When NewOnly fails partway, its partial file is removed rather than left half-written.
        FileUtil::writeFile(dir / "fresh", std::string(64, 'n').data(), 64, FileUtil::NewOnly, ec);
    }
    EXPECT_EQ(ec, std::io_errc::stream);
    EXPECT_FALSE(fs::exists(dir / "fresh"));
}

TEST(FileUtilWriteTest, ReplaceKeepsPermissionsAndWritesThroughLinks) {
    TempDir dir;
    writeFile(dir / "target", "old");
    // The target has mode 0600, so the replacement must carry these permissions over.
    fs::permissions(dir / "target", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(dir / "target", dir / "link");
    std::error_code ec;
    // Writing through the link replaces the target's content, while the link itself stays a
    // symlink.
    FileUtil::writeFile(dir / "link", "new", 3, FileUtil::ExistingOnly, ec);
    EXPECT_FALSE(ec);
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(readFile(dir / "target"), "new");
    EXPECT_EQ(fs::status(dir / "target").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// A writer killed between its temporary file and the rename leaves
// "<name>.part-<pid>-<n>"; the next replacement of that file removes it
// when its process is gone, and touches nothing else.
TEST(FileUtilWriteTest, ReplaceRemovesTemporaryFilesOfKilledWriters) {
    TestSupport::TempDir dir("parts");
    // The child exits at once and is reaped, which gives a pid whose process has ended.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone);
    const std::string self = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool removed;
    };
    // Only "record.part-<pid>-<n>" with the ended pid is removed. A part of this process, another
    // base name, a pid that is not a number and a missing counter are all kept.
    const std::vector<Case> cases = {
        {"record.part-" + dead + "-3", true},
        {"record.part-" + self + "-99", false},  // a writer of this process may still be at work
        {"other.part-" + dead + "-1", false},
        {"record.part-x-1", false},
        {"record.part-" + dead, false},
    };
    for (const Case& c : cases) TestSupport::writeFile(dir / c.name, "half");
    std::error_code ec;
    // Success is reported as WriteStep::None, and the sweep runs as part of this replacement.
    ASSERT_EQ(FileUtil::replaceFile(dir / "record", "whole", 5, ec), FileUtil::WriteStep::None);
    EXPECT_EQ(TestSupport::readFile(dir / "record"), "whole");
    for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
}

// A run that writes nothing into a folder this time still clears what killed
// writers of earlier runs left there: the folder sweep removes the temporary
// names of ended processes whose file name ends as asked, and nothing of a
// live writer, another process's included.
TEST(FileUtilWriteTest, FolderSweepRemovesOnlyTemporaryFilesOfEndedWriters) {
    TestSupport::TempDir dir("sweep");
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    // The second child blocks reading this pipe and stays alive until the test closes the write
    // end, when read sees end of file.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t live = ::fork();
    if (live == 0) {
        ::close(ready[1]);
        char byte;
        (void)::read(ready[0], &byte, 1);  // lives until the test closes its end
        ::_exit(0);
    }
    ::close(ready[0]);
    const std::string dead = std::to_string(gone);
    struct Case {
        std::string name;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"Game.url.desktop.part-" + dead + "-0", true},
        {"Game.lnk.desktop.part-" + dead + "-12", true},
        {"Game.url.desktop.part-" + std::to_string(live) + "-0", false},     // another writer still at work
        {"Game.url.desktop.part-" + std::to_string(::getpid()) + "-4", false},  // this process's own
        {"notes.txt.part-" + dead + "-1", false},                            // not a name the sweep was asked for
        {"Game.url.desktop", false},
        {"Game.url.desktop.part-" + dead, false},
        {".desktop.part-" + dead + "-1", false},
    };
    for (const Case& c : cases) TestSupport::writeFile(dir / c.name, "half");
    // A part file in a subfolder checks that the sweep does not descend.
    TestSupport::writeFile(dir / "inner" / ("Game.url.desktop.part-" + dead + "-0"), "half");

    // With the suffix ".desktop", only base names ending in it and holding more than the suffix
    // qualify, so two of the ended writer's parts are removed.
    EXPECT_EQ(FileUtil::removeEndedWritersParts(dir.path(), ".desktop"), 2u);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::exists(dir / "inner" / ("Game.url.desktop.part-" + dead + "-0")));  // only the folder itself
    EXPECT_EQ(FileUtil::removeEndedWritersParts(dir.path()), 2u);  // any name: notes.txt's and .desktop's too
    EXPECT_FALSE(fs::exists(dir / ("notes.txt.part-" + dead + "-1")));
    EXPECT_TRUE(fs::exists(dir / ("Game.url.desktop.part-" + std::to_string(live) + "-0")));
    // A missing folder gives a count of 0 rather than an error.
    EXPECT_EQ(FileUtil::removeEndedWritersParts(dir / "missing"), 0u);

    ::close(ready[1]);
    ::waitpid(live, nullptr, 0);
}

TEST(FileUtilRemoveTest, Modes) {
    TempDir dir;
    fs::create_directories(dir / "tree/inner");
    writeFile(dir / "tree/inner/f", "x");
    writeFile(dir / "single", "x");

    std::error_code ec;
    // Removing an absent path is not an error in Single mode.
    FileUtil::remove(dir / "absent", FileUtil::Single, ec);
    EXPECT_FALSE(ec);
    FileUtil::remove(dir / "single", FileUtil::Single, ec);
    EXPECT_FALSE(ec);
    EXPECT_FALSE(fs::exists(dir / "single"));

    FileUtil::remove(dir / "tree", FileUtil::Single, ec);
    EXPECT_EQ(ec, std::errc::directory_not_empty);
    EXPECT_TRUE(fs::exists(dir / "tree/inner/f"));

    // ec is cleared before each call so every check sees only that call's result.
    ec.clear();
    // RemoveMode 2 is neither Single nor Recursive; it reports invalid_argument and removes
    // nothing.
    FileUtil::remove(dir / "tree", static_cast<FileUtil::RemoveMode>(2), ec);
    EXPECT_EQ(ec, std::errc::invalid_argument);
    EXPECT_TRUE(fs::exists(dir / "tree/inner/f"));

    ec.clear();
    FileUtil::remove(dir / "tree", FileUtil::Recursive, ec);
    EXPECT_FALSE(ec);
    EXPECT_FALSE(fs::exists(dir / "tree"));
    // Recursive removal of a path that is already gone succeeds with no error.
    FileUtil::remove(dir / "tree", FileUtil::Recursive, ec);
    EXPECT_FALSE(ec);
}

TEST(FileUtilIntErrorTest, FormsWithAnIntErrorReportTheSameFailures) {
    TempDir dir;
    fs::create_directories(dir / "tree/inner");
    writeFile(dir / "tree/inner/f", "x");

    // Starting at -1 makes a call that never sets the error fail the check for 0.
    int error = -1;
    FileUtil::writeFile(dir / "written", std::string("a\0b", 3), error);
    EXPECT_EQ(error, 0);
    error = -1;
    EXPECT_EQ(FileUtil::readFile(dir / "written", error), std::string("a\0b", 3));
    EXPECT_EQ(error, 0);

    struct ReadCase {
        const char* name;
        fs::path path;
    };
    for (const ReadCase& c : {ReadCase{"missing", dir / "absent"}, ReadCase{"folder", dir / "tree"}}) {
        error = 0;
        EXPECT_EQ(FileUtil::readFile(c.path, error), "") << c.name;
        // The int form reports ENOENT for a folder as well as for a missing file, matching the
        // error_code form.
        EXPECT_EQ(error, ENOENT) << c.name;
    }
    error = 0;
    FileUtil::writeFile(dir / "no/such/folder/f", std::string("x"), error);
    // Only a non-zero value is required for a missing folder chain, not a particular errno.
    EXPECT_NE(error, 0);

    struct RemoveCase {
        const char* name;
        fs::path path;
        int mode;
        int error;
        bool remains;
    };
    // Modes are plain ints here: 0 for Single, 1 for Recursive, 2 unknown. The expected errors are
    // errno values, 0 meaning success.
    for (const RemoveCase& c : {RemoveCase{"absent path", dir / "absent", 0, 0, false},
                                RemoveCase{"unknown mode", dir / "tree", 2, EINVAL, true},
                                RemoveCase{"full folder, single", dir / "tree", 0, ENOTEMPTY, true},
                                RemoveCase{"full folder, recursive", dir / "tree", 1, 0, false}}) {
        error = -1;
        FileUtil::remove(c.path, c.mode, error);
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(fs::exists(c.path), c.remains) << c.name;
    }
}

TEST(FileUtilDirectoryTest, CreateDirectories) {
    TempDir dir;
    std::error_code ec;
    // createDirectories returns true only when it created something. A second call returns false
    // with no error; a regular file in the path gives false and an error.
    EXPECT_TRUE(FileUtil::createDirectories(dir / "a/b/c", ec));
    EXPECT_FALSE(ec);
    EXPECT_FALSE(FileUtil::createDirectories(dir / "a/b/c", ec));
    EXPECT_FALSE(ec);
    writeFile(dir / "file", "x");
    EXPECT_FALSE(FileUtil::createDirectories(dir / "file/below", ec));
    EXPECT_TRUE(ec);
}

TEST(FileUtilQueryTest, RegularFileAndSize) {
    TempDir dir;
    writeFile(dir / "f", "12345");
    fs::create_directory(dir / "d");
    fs::create_symlink(dir / "f", dir / "link");
    fs::create_symlink(dir / "absent", dir / "dangling");
    EXPECT_TRUE(FileUtil::isRegularFile(dir / "f"));
    // isRegularFile follows symlinks, so a link to a file counts and a dangling link does not.
    EXPECT_TRUE(FileUtil::isRegularFile(dir / "link"));
    EXPECT_FALSE(FileUtil::isRegularFile(dir / "d"));
    EXPECT_FALSE(FileUtil::isRegularFile(dir / "absent"));
    EXPECT_FALSE(FileUtil::isRegularFile(dir / "dangling"));
    EXPECT_EQ(FileUtil::getFileSize(dir / "f"), 5);
    // getFileSize gives -1 for a missing path and for a folder.
    EXPECT_EQ(FileUtil::getFileSize(dir / "absent"), -1);
    EXPECT_EQ(FileUtil::getFileSize(dir / "d"), -1);
}

TEST(FileUtilQueryTest, ApplicationSupportPathFollowsXdgDataHome) {
    // Under the isolated test environment, the path equals that environment's data home.
    EXPECT_EQ(FileUtil::getApplicationSupportPath(), TestSupport::environment().dataHome());
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string restore = saved ? saved : "";
    // An absolute value is used as it is; a relative or empty value falls back to .local/share
    // under the home folder.
    const std::pair<const char*, fs::path> cases[] = {
        {"/srv/data", "/srv/data"},
        {"relative/data", BaseDirs::home() / ".local/share"},  // never working-folder relative
        {"", BaseDirs::home() / ".local/share"},
    };
    for (const auto& [value, expected] : cases) {
        ::setenv("XDG_DATA_HOME", value, 1);
        EXPECT_EQ(FileUtil::getApplicationSupportPath(), expected) << value;
    }
    ::setenv("XDG_DATA_HOME", restore.c_str(), 1);
}

}  // namespace
}  // namespace ZELK::Core
