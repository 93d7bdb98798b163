#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/error_catalogue.h"
#include "core/sha1.h"
#include "devserver_game.h"
#include "protocol/tests/support/test_http_server.h"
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
    uint64_t listed = 0;
    for (const auto& item : items_) listed += item.fileSize;
    EXPECT_EQ(downloader.placedBytes(), listed);

    // A second install over the same folder fetches nothing.
    game_.server->clearRequests();
    MultiFileDownloader again(root(), entries_, std::make_shared<FileDownloadPercentageCalculator>());
    EXPECT_EQ(again.start().get(), MultiFileDownloader::Completed);
    EXPECT_TRUE(game_.requestsTo("/files/").empty());
    EXPECT_EQ(again.placedBytes(), 0u);
}

// A list many times longer than the workers: every entry is taken once, in
// turn, and the run ends once all are in place.
TEST_F(DownloaderTest, AListManyTimesLongerThanTheWorkersIsFetchedOncePerFile) {
    std::vector<DownloadFileEntry> many;
    const std::size_t count = 4 * MultiFileDownloader::poolSize() + 3;
    for (std::size_t i = 0; i < count; ++i) {
        DownloadFileEntry entry(items_[i % items_.size()], 1);
        entry.path = "copy" + std::to_string(i) + "/" + entry.path;
        many.push_back(std::move(entry));
    }
    MultiFileDownloader downloader(root(), many, calculator_);
    EXPECT_EQ(downloader.start().get(), MultiFileDownloader::Completed);
    EXPECT_FALSE(downloader.hasPendingFiles());
    EXPECT_EQ(calculator_->getPercentText(), "100");
    EXPECT_EQ(game_.requestsTo("/files/").size(), count);
    for (const DownloadFileEntry& entry : many) {
        EXPECT_EQ(Core::SHA1::fromFile(root() + "/" + entry.path), entry.fileHash) << entry.path;
    }
}

// Every fault mode of the server: a single fault is retried away; a fault
// that never ends fails the run with its catalogue text, removes the broken
// file, and a later run completes the install.
TEST_F(DownloaderTest, ServerFaultsAreRetriedThenReportedWithNothingLost) {
    struct Case {
        std::string mode;
        std::string expectedPrefix;  // the run's error text begins with this
        // A request sent on a reused connection that closes unanswered is
        // sent once more by the HTTP client on a fresh one: up to once per
        // attempt.
        unsigned resent = 0;
    };
    const auto text = [](int id) { return Core::launcherErrorMessages.at({1, id}); };
    const std::vector<Case> cases = {
        {R"("mode":"404")", text(26) + " - 404"},
        {R"("mode":"500")", text(26) + " - 500"},
        {R"("mode":"wrong_bytes")", text(13)},
        {R"("mode":"truncate","bytes":10)", text(27) + " - "},
        {R"("mode":"drop")", text(27) + " - ", 3},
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
        EXPECT_GE(game_.requestsTo(target).size(), 3u);
        EXPECT_LE(game_.requestsTo(target).size(), 3u + c.resent);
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
    const std::string partial = root() + "/" + largest_.path + ".part";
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
    EXPECT_FALSE(fs::exists(partial));
}

// Links planted inside the game folder, pointing out of it: the install
// never writes, resumes or reads through them. A link in a folder's place
// fails the file with the list's code; a link at a file's (or its part
// file's) place is replaced by the real file.
TEST_F(DownloaderTest, LinksPlantedInTheGameFolderAreNeverFollowed) {
    const auto nested = std::find_if(items_.begin(), items_.end(),
                                     [](const auto& item) { return item.path.find('/') != std::string::npos; });
    ASSERT_NE(nested, items_.end());
    const std::string folder = nested->path.substr(0, nested->path.find('/'));
    struct Case {
        std::string name;
        std::string linkAt;  // below the game folder
        bool fails;
    };
    const std::vector<Case> cases = {
        {"folder", folder, true},
        {"file", largest_.path, false},
        {"part file", largest_.path + ".part", false},
    };
    const std::string outsideText = "outside, must stay";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_ / "game");
        fs::remove_all(dir_ / "outside");
        fs::create_directories(dir_ / "outside");
        TestSupport::writeFile(dir_ / "outside" / "victim", outsideText);
        const fs::path link = dir_ / "game" / c.linkAt;
        fs::create_directories(link.parent_path());
        const bool toFolder = c.linkAt == folder;
        fs::create_symlink(toFolder ? dir_ / "outside" : dir_ / "outside" / "victim", link);

        MultiFileDownloader downloader(root(), entries_, calculator_);
        const auto result = downloader.start().get();
        EXPECT_EQ(TestSupport::readFile(dir_ / "outside" / "victim"), outsideText);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "outside"), fs::directory_iterator()), 1);
        if (c.fails) {
            EXPECT_EQ(result, MultiFileDownloader::Failed);
            EXPECT_EQ(downloader.getErrorMessage(), Core::launcherErrorMessages.at({1, 24}) + " - -100");
            EXPECT_TRUE(fs::is_symlink(link));
        } else {
            EXPECT_EQ(result, MultiFileDownloader::Completed);
            EXPECT_FALSE(fs::is_symlink(root() + "/" + largest_.path));
            expectAllInPlace();
        }
    }
}

// A body that runs past the listed size, with or without announcing it, is
// cut off there: the file fails as a wrong size after three attempts, and
// nothing longer than the listed size is ever written.
TEST_F(DownloaderTest, ABodyLongerThanListedIsCutOffAndFails) {
    struct Case {
        std::string name;
        bool announce;
    };
    for (const Case& c : {Case{"endless body", false}, Case{"announced longer", true}}) {
        SCOPED_TRACE(c.name);
        ProtocolTest::TestHttpServer endless([&](const ProtocolTest::RecordedRequest&) {
            ProtocolTest::Reply reply = ProtocolTest::Reply::text(200, std::string(8 << 20, 'x'));
            reply.sendContentLength = c.announce;
            reply.mode = ProtocolTest::Reply::Mode::Trickle;
            reply.trickleBytes = 4 << 10;
            reply.trickleMillis = 5;  // 10 s for the whole body, per attempt: beyond the wait below
            return reply;
        });
        fs::remove_all(dir_ / "game");
        DownloadFileEntry entry;
        entry.path = "data/long.bin";
        entry.fileSize = 1000;
        entry.fileHash = std::string(40, '0');
        entry.downloadUrl = endless.baseUrl() + "/files/long.bin";
        MultiFileDownloader downloader(root(), {entry}, calculator_);
        auto result = downloader.start();
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(result.get(), MultiFileDownloader::Failed);
        EXPECT_EQ(downloader.getErrorMessage(), Core::launcherErrorMessages.at({1, 13}));
        EXPECT_EQ(endless.requests().size(), 3u);
        EXPECT_FALSE(fs::exists(root() + "/data/long.bin"));
        EXPECT_FALSE(fs::exists(root() + "/data/long.bin.part"));
    }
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

// What killed runs leave beside the listed files goes with the next
// completed run; the player's own files and names the list does not own stay.
TEST_F(DownloaderTest, ACompletedRunRemovesWhatKilledRunsLeft) {
    struct Leftover {
        std::string name;
        bool removed;
    };
    const std::vector<Leftover> leftovers = {
        {largest_.path + ".part", true},
        {largest_.path + "_tmp0", true},
        {largest_.path + "_tmp12", true},
        {largest_.path + ".part-4242-7", true},
        {largest_.path + "_patch", true},
        {".zelk-0123456789abcdef.tmp", true},
        {"saves/slot1.dat", false},
        {"saves/slot1.dat.part", false},  // not a listed file's
        {largest_.path + "_tmpX", false},
        {largest_.path + ".part-x-1", false},
    };
    for (const Leftover& l : leftovers) TestSupport::writeFile(dir_ / "game" / l.name, "left over");
    MultiFileDownloader downloader(root(), entries_, calculator_);
    ASSERT_EQ(downloader.start().get(), MultiFileDownloader::Completed);
    expectAllInPlace();
    for (const Leftover& l : leftovers) EXPECT_EQ(fs::exists(dir_ / "game" / l.name), !l.removed) << l.name;
}

}  // namespace
}  // namespace ZELK::Service
