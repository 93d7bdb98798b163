#include "service/game_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "devserver_game.h"
#include "service/single_file_download.h"
#include "text_digest.h"

namespace ZELK::Service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Testing::DevServerGame;

// Every file answer stalls, so a transfer runs until it is cancelled.
constexpr const char* kStallFiles = R"([{"path":"/files/*","mode":"stall","seconds":60}])";

// What the run's body works on when the stop comes.
enum class Work {
    Nothing,         // the body has already ended
    Download,        // a multi-file download, transfers in flight
    RestoreInPatch,  // a patcher whose restore callback fetches the file again
    NotStartedYet,   // the stop comes before the body starts its worker
};

struct StopCase {
    const char* name;
    Work work;
};

class RunStop : public ::testing::TestWithParam<StopCase> {
protected:
    // Polls `done` up to 10 s.
    static bool eventually(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    // Requests for files so far, whatever their method (a resumed transfer
    // asks for the size first).
    bool fileRequested() const {
        for (const auto& r : game_.server->requests()) {
            if (r.path.rfind("/files/", 0) == 0) return true;
        }
        return false;
    }

    DevServerGame game_{kStallFiles};
    TestSupport::TempDir dir_{"run"};
};

// A stop ends the run promptly wherever its body is, and the body never
// reports a completed job that was stopped.
TEST_P(RunStop, CancelThenWaitReturnsOnceTheBodyHasEnded) {
    const StopCase& c = GetParam();
    const std::string root = (dir_ / "game").string();
    const auto files = game_.files("1.0.2");
    ASSERT_FALSE(files.empty());

    auto run = std::make_shared<GameRun>(GameRun::Kind::Install, nullptr);
    std::promise<void> go;  // the body's worker starts after this
    std::shared_future<void> goSignal = go.get_future().share();
    std::atomic<bool> restoreEntered{false};
    std::atomic<int> outcome{-1};

    std::thread body([&, run] {
        GameRun::Body scope(run);
        if (c.work == Work::Nothing) return;
        goSignal.wait();
        if (c.work == Work::Download || c.work == Work::NotStartedYet) {
            std::vector<DownloadFileEntry> entries;
            for (const auto& item : files) entries.emplace_back(item, 1);
            auto downloader = std::make_shared<MultiFileDownloader>(
                root, entries, std::make_shared<FileDownloadPercentageCalculator>());
            outcome = run->runDownloader(downloader);
            return;
        }
        // An installed file that is not what the patch expects: the patcher
        // asks for a restore, which downloads the file on this run's token.
        const auto& item = files.front();
        fs::create_directories((dir_ / "game" / item.path).parent_path());
        // As long as the listed file, so the restore fetches it whole.
        TestSupport::writeFile(dir_ / "game" / item.path, std::string(item.fileSize, 'x'));
        PatchFileEntry entry(Modify, item.path, item.fileHash, item.fileSize, "");
        entry.expectedHash = Testing::sha1Of("the original");
        auto patcher = std::make_shared<MultiFilePatcher>(root, (dir_ / "work").string() + "/",
                                                          std::vector<PatchFileEntry>{entry},
                                                          std::make_shared<FilePatchPercentageCalculator>(100),
                                                          "1.0.1", "1.0.2");
        GameRun* owner = run.get();
        patcher->setRestoreCallback([&, owner](const std::string&, const std::string& path) {
            restoreEntered = true;
            std::string errorText;
            return downloadSingleFile(root, path, item.fileHash, item.fileSize, item.downloadUrl, false,
                                      owner->token(), errorText);
        });
        outcome = run->runPatcher(patcher);
    });

    switch (c.work) {
    case Work::Nothing:
        EXPECT_TRUE(eventually([&] { return run->finished(); }));
        break;
    case Work::NotStartedYet:
        break;
    case Work::Download:
        go.set_value();
        EXPECT_TRUE(eventually([&] { return fileRequested(); })) << "nothing was fetched";
        break;
    case Work::RestoreInPatch:
        go.set_value();
        EXPECT_TRUE(eventually([&] { return restoreEntered.load(); })) << "no restore was asked for";
        EXPECT_TRUE(eventually([&] { return fileRequested(); })) << "the restore fetched nothing";
        break;
    }

    run->cancel();
    if (c.work == Work::NotStartedYet) go.set_value();
    EXPECT_TRUE(run->waitFor(10s)) << "the stop did not end the run";
    body.join();
    EXPECT_TRUE(run->finished());
    EXPECT_TRUE(run->cancelled());

    switch (c.work) {
    case Work::Nothing:
        EXPECT_EQ(outcome.load(), -1);
        break;
    case Work::NotStartedYet:
        EXPECT_EQ(outcome.load(), MultiFileDownloader::Stopped);
        EXPECT_FALSE(fileRequested()) << "a cancelled run started its worker";
        break;
    case Work::Download:
        EXPECT_EQ(outcome.load(), MultiFileDownloader::Stopped);
        break;
    case Work::RestoreInPatch:
        EXPECT_NE(outcome.load(), MultiFilePatcher::Completed);
        EXPECT_NE(outcome.load(), -1);
        break;
    }
    // A second stop of the same run returns at once.
    run->cancel();
    EXPECT_TRUE(run->waitFor(0ms));
}

INSTANTIATE_TEST_SUITE_P(Cases, RunStop,
                         ::testing::Values(StopCase{"NothingRuns", Work::Nothing},
                                           StopCase{"DuringDownload", Work::Download},
                                           StopCase{"DuringRestoreInAPatch", Work::RestoreInPatch},
                                           StopCase{"BeforeTheWorkerStarts", Work::NotStartedYet}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ZELK::Service
