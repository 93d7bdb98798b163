/*
 * Checks HandOverRecovery::restoreMissingFiles against folder layouts built on disk. Each case
 * writes files or symlinks into a fresh temporary folder and runs recovery once. It then compares
 * the returned paths, made relative to the folder, with the expected list, and checks each
 * expected path for its content or its absence. The cases show that a name ending in _tmp gets its
 * stem restored as a copy only when nothing at all sits at the stem and the file lies within the
 * depth and folder limits. The kept _tmp copy always stays. A second call on the same folder must
 * return nothing.
 */
#include "core/handover_recovery.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/isolated_env.h"

namespace ZELK::Core {
namespace {

namespace fs = std::filesystem;
using TestSupport::readFile;
using TestSupport::writeFile;

// Install layouts that a kill during an older build's self-update leaves,
// and what the next start makes of them.
TEST(HandOverRecovery, RestoresNamesLeftWithOnlyTheirKeptCopy) {
    struct Case {
        const char* layout;
        std::vector<std::pair<std::string, std::string>> files;  // path, content; "->x" makes a link to x
        std::vector<std::pair<std::string, std::string>> expected;  // path, content; "" = absent
        // Paths relative to the folder, in the order restoreMissingFiles returns them; the whole
        // vector is compared, so order and count both matter.
        std::vector<std::string> restored;
    } cases[] = {
        {"updater moved aside, new one still staged",
         {{"Zelk_Updater_tmp", "old updater"}, {"tmpFolder/Zelk_Updater", "new updater"}},
         {{"Zelk_Updater", "old updater"}, {"Zelk_Updater_tmp", "old updater"},
          {"tmpFolder/Zelk_Updater", "new updater"}},
         {"Zelk_Updater"}},
        {"a file in a subfolder",
         {{"webviewsubprocess_1/engine.pak_tmp", "old pak"}},
         {{"webviewsubprocess_1/engine.pak", "old pak"}},
         {"webviewsubprocess_1/engine.pak"}},
        {"a finished replacement keeps both",
         {{"Zelk_Launcher", "new"}, {"Zelk_Launcher_tmp", "old"}},
         {{"Zelk_Launcher", "new"}, {"Zelk_Launcher_tmp", "old"}},
         {}},
        {"a dangling link at the name is a file of its own",
         {{"Agent_tmp", "old"}, {"Agent", "->nowhere"}},
         {{"Agent_tmp", "old"}},
         {}},
        {"a kept link is not followed",
         {{"outside", "secret"}, {"Program_tmp", "->outside"}},
         {{"Program", ""}},
         {}},
        {"the staging folder is the updater's",
         {{"tmpFolder/part_tmp", "x"}},
         {{"tmpFolder/part", ""}},
         {}},
        {"deeper than three levels is no program file",
         {{"a/b/c/d/file_tmp", "x"}},
         {{"a/b/c/d/file", ""}},
         {}},
        {"the bare suffix names nothing",
         {{"_tmp", "x"}},
         {{"_tmp", "x"}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        // Each case gets its own TempDir, so files from one layout never reach the next.
        TestSupport::TempDir folder("handover");
        for (const auto& [path, content] : c.files) {
            fs::create_directories((folder / path).parent_path());
            // rfind at position 0 matches only a prefix, so "->nowhere" becomes a symlink to
            // folder/nowhere, which need not exist; this is how dangling links are made.
            if (content.rfind("->", 0) == 0) {
                fs::create_symlink(folder / content.substr(2), folder / path);
            } else {
                writeFile(folder / path, content);
            }
        }
        std::vector<std::string> restored;
        // restoreMissingFiles returns paths under the folder; lexically_relative strips that
        // prefix without touching the disk, so "webviewsubprocess_1/engine.pak" compares as
        // written.
        for (const fs::path& name : HandOverRecovery::restoreMissingFiles(folder.path())) {
            restored.push_back(name.lexically_relative(folder.path()).string());
        }
        EXPECT_EQ(restored, c.restored);
        for (const auto& [path, content] : c.expected) {
            // An empty expected content means the path must be absent; symlink_status looks at a
            // link itself rather than its target, so a dangling link there would still count as
            // present.
            if (content.empty()) {
                EXPECT_FALSE(fs::exists(fs::symlink_status(folder / path))) << path;
            } else {
                EXPECT_EQ(readFile(folder / path), content) << path;
            }
        }
        // A second start finds nothing more to do.
        EXPECT_TRUE(HandOverRecovery::restoreMissingFiles(folder.path()).empty());
    }
}

TEST(HandOverRecovery, ARestoredProgramKeepsItsModeAndTheKeptCopyStays) {
    TestSupport::TempDir folder("handover");
    writeFile(folder / "Zelk_Updater_tmp", "#!/bin/sh\n");
    // The 0755 mode set on the kept copy is what the restored name must carry afterwards.
    fs::permissions(folder / "Zelk_Updater_tmp", fs::perms(0755));
    ASSERT_EQ(HandOverRecovery::restoreMissingFiles(folder.path()).size(), 1u);
    EXPECT_EQ(fs::status(folder / "Zelk_Updater").permissions(), fs::perms(0755));
    EXPECT_TRUE(fs::exists(folder / "Zelk_Updater_tmp"));
    // keptCopyOf maps a name to its _tmp sibling in the same folder.
    EXPECT_EQ(HandOverRecovery::keptCopyOf(folder / "Zelk_Updater"), folder / "Zelk_Updater_tmp");
}

}  // namespace
}  // namespace ZELK::Core
