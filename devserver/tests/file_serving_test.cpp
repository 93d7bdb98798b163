#include "devserver_fixture.h"

namespace ZELK::DevServer::TestHelpers {
namespace {

class FileServingTest : public DevServerTest {
protected:
    // 5,000 bytes of the fixture's 1.0.10 game program.
    const std::string path = "/files/apps/500/1.0.10/bin/game";
    std::string whole() const { return ZELK::TestSupport::readFile(sourceDir() / "apps/500/1.0.10/bin/game"); }
};

TEST_F(FileServingTest, HeadAnnouncesRangesAndLengthWithoutABody) {
    Fetched f = get(path, {.method = "HEAD"});
    EXPECT_EQ(f.status, 200);
    EXPECT_EQ(f.headers["accept-ranges"], "bytes");
    EXPECT_EQ(f.headers["content-length"], std::to_string(whole().size()));
    EXPECT_TRUE(f.body.empty());
}

TEST_F(FileServingTest, RangesAnswerExactlyTheAskedBytes) {
    const std::string all = whole();
    const long long size = static_cast<long long>(all.size());
    struct Case {
        std::string range;
        long status;
        long long first;  // expected slice, when status is 206
        long long length;
    };
    const Case cases[] = {
        {"", 200, 0, size},
        {"bytes=0-4", 206, 0, 5},
        {"bytes=1000-", 206, 1000, size - 1000},
        {"bytes=" + std::to_string(size - 1) + "-" + std::to_string(size - 1), 206, size - 1, 1},
        {"bytes=-3", 206, size - 3, 3},
        {"bytes=10-999999", 206, 10, size - 10},  // end clamped to the file
        {"bytes=" + std::to_string(size) + "-", 416, 0, 0},  // a finished partial file resumed
        {"bytes=" + std::to_string(size) + "-" + std::to_string(size - 1), 416, 0, 0},
        {"bytes=" + std::to_string(size + 100) + "-", 416, 0, 0},
        {"bytes=9-3", 200, 0, size},       // malformed ranges are ignored
        {"bytes=0-1,5-6", 200, 0, size},   // several ranges are not offered
        {"items=0-4", 200, 0, size},
    };
    for (const auto& c : cases) {
        Fetched f = get(path, {.range = c.range});
        ASSERT_EQ(f.result, CURLE_OK) << c.range;
        EXPECT_EQ(f.status, c.status) << c.range;
        if (c.status == 416) {
            EXPECT_EQ(f.headers["content-range"], "bytes */" + std::to_string(size)) << c.range;
            continue;
        }
        EXPECT_EQ(f.body, all.substr(c.first, c.length)) << c.range;
        if (c.status == 206) {
            EXPECT_EQ(f.headers["content-range"], "bytes " + std::to_string(c.first) + "-" +
                                                       std::to_string(c.first + c.length - 1) + "/" +
                                                       std::to_string(size))
                << c.range;
        }
    }
}

TEST_F(FileServingTest, PathsOutsideTheFilesFolderAreRefused) {
    for (const std::string bad : {"/files/../catalog.json", "/files/%2e%2e/catalog.json",
                                  "/files/apps/..%2f..%2fcatalog.json", "/files/apps/500", "/files/nothing/here",
                                  "/files/apps/500/1.0.10/bin/game%00"}) {
        Fetched f = get(bad, {.pathAsIs = true});
        EXPECT_TRUE(f.status == 400 || f.status == 404) << bad << " gave " << f.status;
        EXPECT_EQ(f.body.find("launcher"), std::string::npos) << bad;
    }
}

}  // namespace
}  // namespace ZELK::DevServer::TestHelpers
