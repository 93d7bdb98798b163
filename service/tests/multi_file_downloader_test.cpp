#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/error_catalogue.h"
#include "core/sha1.h"
#include "devserver_game.h"
#include "service/multi_file_downloader.h"

namespace ZELK::Service {
namespace {

namespace fs = std::filesystem;
using Testing::DevServerGame;

class DownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& item : game_.files("1.0.2")) {
            items_.push_back(item);
            entries_.emplace_back(item, 1);
        }
        ASSERT_GE(entries_.size(), 3u);
        largest_ = *std::max_element(items_.begin(), items_.end(),
                                     [](auto& a, auto& b) { return a.fileSize < b.fileSize; });
    }

    std::string root() const { return (dir_ / "game").string(); }

    void expectAllInPlace() const {
        for (const auto& item : items_) {
            EXPECT_EQ(Core::SHA1::fromFile(root() + "/" + item.path), item.fileHash) << item.path;
        }
    }

    DevServerGame game_;
    TestSupport::TempDir dir_{"dl"};
    std::vector<Protocol::LauncherFileItem> items_;
    std::vector<DownloadFileEntry> entries_;
    Protocol::LauncherFileItem largest_;
    std::shared_ptr<FileDownloadPercentageCalculator> calculator_ = std::make_shared<FileDownloadPercentageCalculator>();
};

TEST_F(DownloaderTest, DownloadsEveryFileOnceAndKeepsFilesThatAreRight) {
    MultiFileDownloader downloader(root(), entries_, calculator_);
    EXPECT_EQ(downloader.start().get(), MultiFileDownloader::Completed);
    EXPECT_FALSE(downloader.hasPendingFiles());
    expectAllInPlace();
    EXPECT_EQ(calculator_->getPercentText(), "100");
    EXPECT_EQ(game_.requestsTo("/files/").size(), items_.size());

    // A second install over the same folder fetches nothing.
    game_.server->clearRequests();
    MultiFileDownloader again(root(), entries_, std::make_shared<FileDownloadPercentageCalculator>());
    EXPECT_EQ(again.start().get(), MultiFileDownloader::Completed);
    EXPECT_TRUE(game_.requestsTo("/files/").empty());
}

// Every fault mode of the server: a single fault is retried away; a fault
// that never ends fails the run with its catalogue text, removes the broken
// file, and a later run completes the install.
TEST_F(DownloaderTest, ServerFaultsAreRetriedThenReportedWithNothingLost) {
    struct Case {
        std::string mode;
        std::string expectedPrefix;  // the run's error text begins with this
    };
    const auto text = [](int id) { return Core::launcherErrorMessages.at({1, id}); };
    const std::vector<Case> cases = {
        {R"("mode":"404")", text(26) + " - 404"},
        {R"("mode":"500")", text(26) + " - 500"},
        {R"("mode":"wrong_bytes")", text(13)},
        {R"("mode":"truncate","bytes":10)", text(27) + " - "},
        {R"("mode":"drop")", text(27) + " - "},
    };
    const std::string target = "/files/" + largest_.downloadUrl.substr(largest_.downloadUrl.find("/files/") + 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        fs::remove_all(dir_ / "game");

        game_.server->setFaults(R"([{"path":")" + target + R"(",)" + c.mode + R"(,"count":1}])");
        MultiFileDownloader once(root(), entries_, calculator_);
        EXPECT_EQ(once.start().get(), MultiFileDownloader::Completed);
        expectAllInPlace();

        fs::remove_all(dir_ / "game");
        game_.server->clearRequests();
        game_.server->setFaults(R"([{"path":")" + target + R"(",)" + c.mode + "}]");
        MultiFileDownloader always(root(), entries_, calculator_);
        EXPECT_EQ(always.start().get(), MultiFileDownloader::Failed);
        EXPECT_EQ(always.getErrorMessage().rfind(c.expectedPrefix, 0), 0u) << always.getErrorMessage();
        EXPECT_EQ(game_.requestsTo(target).size(), 3u);
        EXPECT_FALSE(fs::exists(root() + "/" + largest_.path));
        EXPECT_TRUE(always.hasPendingFiles());

        game_.server->clearFaults();
        EXPECT_EQ(always.start().get(), MultiFileDownloader::Completed);
        expectAllInPlace();
    }
}

TEST_F(DownloaderTest, AStoppedRunKeepsItsPartialFileAndTheNextRunContinuesIt) {
    const std::string target = "/files/" + largest_.downloadUrl.substr(largest_.downloadUrl.find("/files/") + 7);
    game_.server->setFaults(R"([{"path":")" + target + R"(","mode":"slow","bytesPerSecond":20000}])");
    MultiFileDownloader downloader(root(), entries_, calculator_);
    auto result = downloader.start();
    const std::string partial = root() + "/" + largest_.path;
    for (int i = 0; i < 300 && !(fs::exists(partial) && fs::file_size(partial) > 0); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    downloader.stop();
    EXPECT_EQ(result.get(), MultiFileDownloader::Stopped);
    ASSERT_TRUE(fs::exists(partial));
    const auto kept = fs::file_size(partial);

    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, largest_.fileSize);

    game_.server->clearFaults();
    game_.server->clearRequests();
    EXPECT_EQ(downloader.start().get(), MultiFileDownloader::Completed);
    expectAllInPlace();
    auto fetched = game_.requestsTo(target);
    ASSERT_FALSE(fetched.empty());
    EXPECT_EQ(fetched.back().range, "bytes=" + std::to_string(kept) + "-" + std::to_string(largest_.fileSize - 1));

}

TEST_F(DownloaderTest, AFreshDownloaderAfterAKillFetchesOnlyWhatIsMissing) {
    // What a killed install leaves: some files whole, one cut short.
    MultiFileDownloader first(root(), entries_, calculator_);
    ASSERT_EQ(first.start().get(), MultiFileDownloader::Completed);
    const std::string cut = root() + "/" + largest_.path;
    const std::string bytes = TestSupport::readFile(cut);
    TestSupport::writeFile(cut, bytes.substr(0, bytes.size() / 3));

    game_.server->clearRequests();
    MultiFileDownloader second(root(), entries_, std::make_shared<FileDownloadPercentageCalculator>());
    EXPECT_EQ(second.start().get(), MultiFileDownloader::Completed);
    expectAllInPlace();
    auto fetched = game_.requestsTo("/files/");
    ASSERT_FALSE(fetched.empty());
    for (const auto& r : fetched) EXPECT_NE(r.path.find(largest_.path), std::string::npos) << r.path;
    EXPECT_FALSE(fetched.back().range.empty());
}

}  // namespace
}  // namespace ZELK::Service
