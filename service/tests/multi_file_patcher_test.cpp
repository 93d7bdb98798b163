#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "core/error_catalogue.h"
#include "core/sha1.h"
#include "platform/bsdiff/bsdiff.h"
#include "service/multi_file_patcher.h"
#include "testsupport/isolated_env.h"
#include "text_digest.h"

namespace ZELK::Service {
namespace {

namespace fs = std::filesystem;
using TestSupport::readFile;
using TestSupport::writeFile;

using Testing::sha1Of;

// An install folder, a work folder with patch files made by the project's
// own bsdiff, and the entries of one step.
class PatcherFixture : public ::testing::Test {
protected:
    std::string install() const { return (dir_ / "game").string(); }
    std::string work() const { return (dir_ / "work").string() + "/"; }

    // The installed file at `oldText` and a patch to `newText`.
    PatchFileEntry modify(const std::string& path, const std::string& oldText, const std::string& newText) {
        fs::create_directories((dir_ / "game" / path).parent_path());
        fs::create_directories((dir_ / "work" / path).parent_path());
        writeFile(dir_ / "game" / path, oldText);
        writeFile(dir_ / "src_new", newText);
        Platform::Misc::bsdiff(install() + "/" + path, (dir_ / "src_new").string(), work() + path + "_patch");
        PatchFileEntry entry(Modify, path, sha1Of(newText), static_cast<uint32_t>(newText.size()), "");
        entry.expectedHash = sha1Of(oldText);
        return entry;
    }

    MultiFilePatcher::PatchResult run(MultiFilePatcher& patcher) {
        return patcher.start().get();
    }

    TestSupport::TempDir dir_{"patch"};
    std::shared_ptr<FilePatchPercentageCalculator> calculator_ = std::make_shared<FilePatchPercentageCalculator>(100);
};

TEST_F(PatcherFixture, AStepPatchesRemovesAndVerifies) {
    std::vector<PatchFileEntry> entries;
    entries.push_back(modify("data/a.txt", "alpha version one", "alpha version two, longer"));
    entries.push_back(modify("b.txt", "already", "already"));  // already at its new state
    writeFile(dir_ / "game/old.txt", "gone soon");
    entries.emplace_back(Remove, "old.txt");
    writeFile(dir_ / "game/keep.txt", "kept");
    entries.emplace_back(Verify, "keep.txt", sha1Of("kept"), 40, "");

    MultiFilePatcher patcher(install(), work(), entries, calculator_, "1.0.0", "1.0.1");
    EXPECT_EQ(run(patcher), MultiFilePatcher::Completed);
    EXPECT_FALSE(patcher.hasPendingEntries());
    EXPECT_EQ(readFile(dir_ / "game/data/a.txt"), "alpha version two, longer");
    EXPECT_FALSE(fs::exists(dir_ / "game/old.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "work/data/a.txt_patch"));
    EXPECT_FALSE(fs::exists(dir_ / "game/data/a.txt_tmp0"));
    EXPECT_EQ(calculator_->getProcessedSize(), 40u);  // only the verified file counts
    // Only the file the step rewrote: not the one already at its new state.
    EXPECT_EQ(patcher.patchedBytes(), std::string("alpha version two, longer").size());
}

// The verified bytes move the figures while the step's patches run, not only
// after the last one: every worker busy with a patch (here each waits in the
// restore of a damaged file until some verified bytes have counted, or gives
// up after a while) still leaves the verify entries their turn.
TEST_F(PatcherFixture, VerifiedBytesCountWhilePatchesRun) {
    std::vector<PatchFileEntry> entries;
    for (int i = 0; i < 8; ++i) {  // the largest pool
        const std::string name = "m" + std::to_string(i) + ".txt";
        entries.push_back(modify(name, "before " + std::to_string(i), "after " + std::to_string(i)));
        writeFile(dir_ / "game" / name, "damaged");
    }
    for (int i = 0; i < 8; ++i) {
        const std::string name = "v" + std::to_string(i) + ".txt";
        writeFile(dir_ / "game" / name, "kept " + std::to_string(i));
        entries.emplace_back(Verify, name, sha1Of("kept " + std::to_string(i)), 6, "");
    }
    std::atomic<int> countedWhilePatching{0};
    MultiFilePatcher patcher(install(), work(), entries, calculator_, "1", "2");
    patcher.setRestoreCallback([&](const std::string&, const std::string& path) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (calculator_->getProcessedSize() == 0 && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (calculator_->getProcessedSize() > 0) ++countedWhilePatching;
        writeFile(dir_ / "game" / path, "before " + path.substr(1, 1));
        return true;
    });
    EXPECT_EQ(run(patcher), MultiFilePatcher::Completed);
    EXPECT_EQ(countedWhilePatching.load(), 8);
    EXPECT_EQ(calculator_->getProcessedSize(), 48u);  // each verified file exactly its listed size
    EXPECT_EQ(readFile(dir_ / "game/m7.txt"), "after 7");
}

// A verified file whose content is wrong and cannot be restored gives back
// the bytes it counted while it was read.
TEST_F(PatcherFixture, AVerifyThatFailsTakesItsBytesBack) {
    // The running sum itself, not the never-falling figures shown.
    struct Sum : IFileProcessingPercentageCalculator {
        std::atomic<uint64_t> processed{0};
        std::atomic<uint64_t> added{0};
        void reset() override {}
        void addProcessedSize(uint64_t delta) override {
            processed += delta;
            if (static_cast<int64_t>(delta) > 0) added += delta;
        }
        void addTotalSize(uint64_t) override {}
        void setBaseProcessedSize(uint64_t) override {}
        std::string getPercentText() override { return "0"; }
        uint64_t getProcessedSize() override { return processed; }
        uint64_t getTotalSize() override { return 0; }
    };
    auto sum = std::make_shared<Sum>();
    writeFile(dir_ / "game/v.txt", "not what the list says");
    MultiFilePatcher patcher(install(), work(), {PatchFileEntry(Verify, "v.txt", sha1Of("listed"), 6, "")}, sum, "1",
                             "2");
    patcher.setRestoreCallback([](const std::string&, const std::string&) { return false; });
    EXPECT_EQ(run(patcher), MultiFilePatcher::Failed);
    EXPECT_EQ(sum->added.load(), 22u);  // counted as it was read
    EXPECT_EQ(sum->processed.load(), 0u);
}

// Each broken patch fails the step with its catalogue text; the installed
// file is never lost.
TEST_F(PatcherFixture, FailuresKeepTheInstalledFileAndNameTheirError) {
    struct Case {
        const char* name;
        std::function<void(PatchFileEntry&)> spoil;
        std::string expectedError;
    };
    const std::vector<Case> cases = {
        {"a patch that would make more than the listed size",
         [](PatchFileEntry& e) { e.fileSize = 3; },
         Core::launcherErrorMessages.at({1, 37}) + " - 6"},
        {"a patched file with another hash", [](PatchFileEntry& e) { e.fileHash = sha1Of("other"); },
         Core::launcherErrorMessages.at({1, 38})},
        {"a patch file that is not a patch",
         [this](PatchFileEntry&) { writeFile(dir_ / "work/f.txt_patch", "not a patch"); },
         ""},  // any catalogue text of the patch failure
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatchFileEntry entry = modify("f.txt", "the old content", "the new content!");
        c.spoil(entry);
        MultiFilePatcher patcher(install(), work(), {entry}, calculator_, "1", "2");
        EXPECT_EQ(run(patcher), MultiFilePatcher::Failed);
        EXPECT_EQ(readFile(dir_ / "game/f.txt"), "the old content");
        if (!c.expectedError.empty()) {
            EXPECT_EQ(patcher.getFirstError(), c.expectedError);
        } else {
            EXPECT_EQ(patcher.getFirstError().rfind(Core::launcherErrorMessages.at({1, 37}), 0), 0u);
        }
        EXPECT_TRUE(patcher.hasPendingEntries());
    }
}

TEST_F(PatcherFixture, AFileInNeitherStateGoesToTheRestoreCallbackWithTheRightVersion) {
    PatchFileEntry entry = modify("m.txt", "expected old", "wanted new text");
    writeFile(dir_ / "game/m.txt", "damaged");
    writeFile(dir_ / "game/v.txt", "damaged too");
    PatchFileEntry verify(Verify, "v.txt", sha1Of("verified"), 8, "");

    std::mutex callsMutex;
    std::vector<std::pair<std::string, std::string>> calls;
    bool repair = false;
    auto callback = [&](const std::string& version, const std::string& path) {
        std::lock_guard<std::mutex> lock(callsMutex);
        calls.emplace_back(version, path);
        if (!repair) return false;
        writeFile(dir_ / "game" / path, path == "m.txt" ? "expected old" : "verified");
        return true;
    };

    {
        MultiFilePatcher patcher(install(), work(), {entry}, calculator_, "1.0.0", "1.0.1");
        patcher.setRestoreCallback(callback);
        EXPECT_EQ(run(patcher), MultiFilePatcher::Failed);
        EXPECT_EQ(patcher.getFirstError(), "");  // the restorer reports its own error
        EXPECT_EQ(readFile(dir_ / "game/m.txt"), "damaged");
    }
    repair = true;
    MultiFilePatcher patcher(install(), work(), {entry, verify}, calculator_, "1.0.0", "1.0.1");
    patcher.setRestoreCallback(callback);
    EXPECT_EQ(run(patcher), MultiFilePatcher::Completed);
    EXPECT_EQ(readFile(dir_ / "game/m.txt"), "wanted new text");
    std::sort(calls.begin(), calls.end());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"1.0.0", "m.txt"}, {"1.0.0", "m.txt"}, {"1.0.1", "v.txt"}};
    EXPECT_EQ(calls, expected);
}

TEST_F(PatcherFixture, AnEntryThatThrowsFailsTheStepInsteadOfCompletingIt) {
    PatchFileEntry entry = modify("t.txt", "old", "new");
    writeFile(dir_ / "game/t.txt", "neither");
    MultiFilePatcher patcher(install(), work(), {entry}, calculator_, "1", "2");
    patcher.setRestoreCallback([](const std::string&, const std::string&) -> bool {
        throw std::runtime_error("restore broke");
    });
    EXPECT_EQ(run(patcher), MultiFilePatcher::Failed);
    EXPECT_EQ(patcher.getFirstError(), Core::launcherErrorMessages.at({1, 37}));
    EXPECT_TRUE(patcher.hasPendingEntries());
}

TEST_F(PatcherFixture, AStoppedStepResumesWithItsPendingEntries) {
    std::vector<PatchFileEntry> entries;
    for (int i = 0; i < 6; ++i) {
        entries.push_back(modify("s" + std::to_string(i) + ".txt", "before " + std::to_string(i),
                                 "after " + std::to_string(i)));
    }
    std::atomic<bool> release{false};
    MultiFilePatcher* self = nullptr;
    MultiFilePatcher patcher(install(), work(), entries, calculator_, "1", "2");
    self = &patcher;
    // The first restore call stops the run; later runs repair nothing.
    writeFile(dir_ / "game/s0.txt", "damaged");
    patcher.setRestoreCallback([&](const std::string&, const std::string& path) {
        if (!release.exchange(true)) self->stop();
        writeFile(dir_ / "game" / path, "before 0");
        return true;
    });
    EXPECT_EQ(run(patcher), MultiFilePatcher::Stopped);
    EXPECT_TRUE(patcher.hasPendingEntries());
    EXPECT_EQ(run(patcher), MultiFilePatcher::Completed);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(readFile(dir_ / "game" / ("s" + std::to_string(i) + ".txt")), "after " + std::to_string(i));
    }
    EXPECT_EQ(run(patcher), MultiFilePatcher::Completed);  // nothing pending
}

// A link planted in the game folder, pointing out of it: no entry type reads,
// patches or removes through it; the step fails with the list's code.
TEST_F(PatcherFixture, ALinkInTheGameFolderIsNeverFollowed) {
    const std::string outsideText = "outside, must stay";
    struct Case {
        std::string name;
        std::function<PatchFileEntry()> entry;
    };
    const std::vector<Case> cases = {
        {"remove", [] { return PatchFileEntry(Remove, "link/victim.txt"); }},
        {"verify", [&] { return PatchFileEntry(Verify, "link/victim.txt", sha1Of(outsideText), 18, ""); }},
        {"modify",
         [&] {
             PatchFileEntry e = modify("real/victim.txt", outsideText, "patched through a link");
             e.path = "link/victim.txt";
             fs::create_directories(dir_ / "work" / "link");
             fs::rename(work() + "real/victim.txt_patch", work() + "link/victim.txt_patch");
             return e;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_ / "game");
        fs::remove_all(dir_ / "outside");
        fs::create_directories(dir_ / "outside");
        writeFile(dir_ / "outside" / "victim.txt", outsideText);
        fs::create_directories(dir_ / "game");
        const PatchFileEntry entry = c.entry();
        fs::create_directory_symlink(dir_ / "outside", dir_ / "game" / "link");

        MultiFilePatcher patcher(install(), work(), {entry}, calculator_, "1.0.0", "1.0.1");
        patcher.setRestoreCallback([](const std::string&, const std::string&) { return true; });
        EXPECT_EQ(run(patcher), MultiFilePatcher::Failed);
        EXPECT_EQ(patcher.getFirstError(), Core::launcherErrorMessages.at({1, 24}) + " - -100");
        EXPECT_EQ(readFile(dir_ / "outside" / "victim.txt"), outsideText);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "outside"), fs::directory_iterator()), 1);
    }
}

// A completed step removes what killed runs left in the work and game
// folders: the patch file of an entry patched before the kill, the patch
// routine's temporary output, a moved-aside copy.
TEST_F(PatcherFixture, ACompletedStepRemovesWhatKilledRunsLeft) {
    PatchFileEntry done = modify("data/done.txt", "done before", "done before");  // already at its new state
    PatchFileEntry next = modify("data/next.txt", "next old", "next new");
    writeFile(dir_ / "work/data/.zelk-00112233aabbccdd.tmp", "half a patch");
    writeFile(dir_ / "game/data/next.txt_tmp0", "moved aside");
    writeFile(dir_ / "game/data/notes.txt", "the player's");
    MultiFilePatcher patcher(install(), work(), {done, next}, calculator_, "1", "2");
    EXPECT_EQ(run(patcher), MultiFilePatcher::Completed);
    EXPECT_EQ(readFile(dir_ / "game/data/next.txt"), "next new");
    for (const char* gone : {"work/data/done.txt_patch", "work/data/.zelk-00112233aabbccdd.tmp",
                             "game/data/next.txt_tmp0"}) {
        EXPECT_FALSE(fs::exists(dir_ / gone)) << gone;
    }
    EXPECT_TRUE(fs::exists(dir_ / "game/data/notes.txt"));
}

}  // namespace
}  // namespace ZELK::Service
