/*
 * Tests the file-placement helpers on real temporary folders. They cover moving a file aside to
 * the first free "_tmpN" name, placing a new file with the old one restored on failure, and
 * setting execute bits from read bits. They also cover replacing a program so that its name is
 * never missing, and moving the staged files a list names into a program folder. Each test builds
 * its files with writeFile and checks content with readFile.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "service/file_placement.h"
#include "service/update_file_rules.h"
#include "testsupport/isolated_env.h"

namespace ZELK::Service {
namespace {

namespace fs = std::filesystem;
using TestSupport::readFile;
using TestSupport::writeFile;

TEST(FilePlacement, MoveAsideTakesTheFirstFreeNameAndOverwritesNothing) {
    TestSupport::TempDir dir("aside");
    writeFile(dir / "a.bin", "current");
    writeFile(dir / "a.bin_tmp0", "older copy");
    // "_tmp0" is already taken, so a.bin goes to "_tmp1" and the older copy is untouched.
    EXPECT_EQ(moveFileAside(dir.path().string(), "a.bin"), (dir / "a.bin_tmp1").string());
    EXPECT_EQ(readFile(dir / "a.bin_tmp0"), "older copy");
    EXPECT_EQ(readFile(dir / "a.bin_tmp1"), "current");
    EXPECT_FALSE(fs::exists(dir / "a.bin"));

    // Nothing there: nothing moved.
    EXPECT_EQ(moveFileAside(dir.path().string(), "missing.bin"), "");

    // Every name taken: the file stays where it is.
    writeFile(dir / "b.bin", "keep");
    // Takes b.bin_tmp0 through b.bin_tmp999; with all 1000 taken the move fails with an error code
    // and b.bin stays.
    for (int n = 0; n < 1000; ++n) writeFile(dir / ("b.bin_tmp" + std::to_string(n)), "x");
    std::error_code ec;
    EXPECT_EQ(moveFileAside(dir.path().string(), "b.bin", ec), "");
    EXPECT_TRUE(ec);
    EXPECT_EQ(readFile(dir / "b.bin"), "keep");
}

TEST(FilePlacement, PlaceFileReplacesOrKeepsTheOldFileWhole) {
    TestSupport::TempDir dir("place");
    fs::create_directories(dir / "data");
    writeFile(dir / "data/f.txt", "old");
    writeFile(dir / "new.txt", "new");
    // placeFile returns an error_code, so false means success.
    EXPECT_FALSE(placeFile((dir / "new.txt").string(), dir.path().string(), "data/f.txt"));
    EXPECT_EQ(readFile(dir / "data/f.txt"), "new");
    // The aside copy is removed once the new file is in.
    EXPECT_FALSE(fs::exists(dir / "data/f.txt_tmp0"));

    // The new file cannot be renamed in (it is missing): the old one is back.
    std::error_code ec = placeFile((dir / "gone.txt").string(), dir.path().string(), "data/f.txt");
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    EXPECT_EQ(readFile(dir / "data/f.txt"), "new");
    EXPECT_FALSE(fs::exists(dir / "data/f.txt_tmp0"));
}

TEST(FilePlacement, MakeExecutableFollowsTheReadBits) {
    TestSupport::TempDir dir("mode");
    writeFile(dir / "game", "#!/bin/sh\n");
    // Mode 0640 in, 0750 expected: execute is added for owner and group, whose read bits are set,
    // and not for others.
    fs::permissions(dir / "game", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(makeExecutable((dir / "game").string()));
    EXPECT_EQ(fs::status(dir / "game").permissions(),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_FALSE(makeExecutable((dir / "missing").string()));
}

// A program replaced while another thread keeps looking for it: the name
// is never missing (a kill at any moment leaves a program under it), and
// the old copy stays at its kept name.
TEST(FilePlacement, ReplacingKeepsAProgramUnderTheNameAtEveryMoment) {
    TestSupport::TempDir dir("keep");
    const fs::path target = dir / "Zelk_Updater";
    const fs::path kept = dir / "Zelk_Updater_tmp";
    writeFile(target, "version 0");
    std::atomic<bool> done{false};
    std::atomic<int> missing{0};
    // Any failed stat counts a moment when the name was missing; the loop spins until done.
    std::thread watcher([&] {
        while (!done) {
            struct stat info {};
            if (::stat(target.c_str(), &info) != 0) ++missing;
        }
    });
    // 2000 replacements give the watcher many chances to catch a gap.
    for (int i = 1; i <= 2000; ++i) {
        writeFile(dir / "staged", "version " + std::to_string(i));
        ASSERT_FALSE(replaceKeepingCopy(dir / "staged", target, kept)) << i;
    }
    done = true;
    watcher.join();
    EXPECT_EQ(missing.load(), 0);
    EXPECT_EQ(readFile(target), "version 2000");
    // Each replacement keeps the previous program, so after version 2000 the kept name holds 1999.
    EXPECT_EQ(readFile(kept), "version 1999");
    EXPECT_FALSE(fs::exists(dir / "staged"));

    // The new file cannot be renamed in: the old one stands as before.
    EXPECT_TRUE(replaceKeepingCopy(dir / "gone", target, kept));
    EXPECT_EQ(readFile(target), "version 2000");
}

TEST(FilePlacement, StagedFilesTheListNamesGoInPlaceWithTheirOldCopiesKept) {
    TestSupport::TempDir dir("staged");
    const fs::path staging = dir / "staging";
    const fs::path program = dir / "program";
    writeFile(program / "Zelk_Launcher", "old launcher");
    writeFile(program / "locales/en.pak", "old en");
    writeFile(staging / "Zelk_Launcher", "new launcher");
    writeFile(staging / "locales/en.pak", "new en");
    writeFile(staging / "locales/fr.pak", "new fr");  // added by this version
    writeFile(staging / "stray.bin", "not listed");

    const StagedMoveCount count =
        moveStagedFiles(staging, program, {"Zelk_Launcher", "locales/en.pak", "locales/fr.pak", "not/staged.bin"});
    // staged counts all four listed names, while moved is 3 because "not/staged.bin" has no staged
    // file. Its absence is not counted as failed, and no "not" folder is made in program.
    EXPECT_EQ(count.staged, 4u);
    EXPECT_EQ(count.moved, 3u);
    EXPECT_EQ(count.failed, 0u);
    EXPECT_EQ(readFile(program / "Zelk_Launcher"), "new launcher");
    EXPECT_EQ(readFile(program / "Zelk_Launcher_tmp"), "old launcher");
    EXPECT_EQ(readFile(program / "locales/en.pak"), "new en");
    EXPECT_EQ(readFile(program / "locales/en.pak_tmp"), "old en");
    EXPECT_EQ(readFile(program / "locales/fr.pak"), "new fr");
    EXPECT_FALSE(fs::exists(program / "stray.bin"));
    // Unlisted staged files stay in the staging folder.
    EXPECT_EQ(readFile(staging / "stray.bin"), "not listed");  // goes with the staging folder
    EXPECT_FALSE(fs::exists(program / "not"));
}

}  // namespace
}  // namespace ZELK::Service
