/*
 * Tests how the dev server serves files under /files/: HEAD headers, single byte ranges, paths
 * that try to leave the files folder, and keep-alive reuse. The single ranges include suffix, open
 * and clamped ranges, and 416 for a start at or past the end. Keep-alive is checked by sending a
 * HEAD, a ranged GET, a POST and a GET over one connection. Every served body is compared with the
 * same file read from the fixture's source folder.
 */
#include "devserver_fixture.h"

namespace ZELK::DevServer::TestHelpers {
namespace {

class FileServingTest : public DevServerTest {
protected:
    // 5,000 bytes of the fixture's 1.0.10 game program.
    const std::string path = "/files/apps/500/1.0.10/bin/game";
    // The file's bytes as they are on disk, to compare served bodies and lengths against.
    std::string whole() const { return ZELK::TestSupport::readFile(sourceDir() / "apps/500/1.0.10/bin/game"); }
};

TEST_F(FileServingTest, HeadAnnouncesRangesAndLengthWithoutABody) {
    Fetched f = get(path, {.method = "HEAD"});
    EXPECT_EQ(f.status, 200);
    EXPECT_EQ(f.headers["accept-ranges"], "bytes");
    // Content-Length gives the full file size even though a HEAD answer carries no body.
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
    // Each case gives the expected slice as a first byte and a length. "bytes=-3" is a suffix
    // range: first = size - 3, length 3. Malformed, multiple or non-byte ranges fall back to the
    // whole file with 200.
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
        // Every case expects an answer, so a transport error stops the test before the body is
        // compared.
        ASSERT_EQ(f.result, CURLE_OK) << c.range;
        EXPECT_EQ(f.status, c.status) << c.range;
        if (c.status == 416) {
            EXPECT_EQ(f.headers["content-range"], "bytes */" + std::to_string(size)) << c.range;
            continue;
        }
        // For 200 cases first is 0 and length is size, so this compares the whole file.
        EXPECT_EQ(f.body, all.substr(c.first, c.length)) << c.range;
        if (c.status == 206) {
            // Content-Range gives inclusive ends: "bytes=0-4" expects "bytes 0-4/size", and the
            // clamped "bytes=10-999999" expects "bytes 10-(size-1)/size".
            EXPECT_EQ(f.headers["content-range"], "bytes " + std::to_string(c.first) + "-" +
                                                       std::to_string(c.first + c.length - 1) + "/" +
                                                       std::to_string(size))
                << c.range;
        }
    }
}

TEST_F(FileServingTest, PathsOutsideTheFilesFolderAreRefused) {
    // Plain and percent-encoded dot segments, encoded slashes, a folder, a missing file, and an
    // encoded NUL after a real file name.
    for (const std::string bad : {"/files/../catalog.json", "/files/%2e%2e/catalog.json",
                                  "/files/apps/..%2f..%2fcatalog.json", "/files/apps/500", "/files/nothing/here",
                                  "/files/apps/500/1.0.10/bin/game%00"}) {
        // pathAsIs sends each path exactly as written, so the dot segments reach the server
        // unchanged.
        Fetched f = get(bad, {.pathAsIs = true});
        // Either refusal code is accepted.
        EXPECT_TRUE(f.status == 400 || f.status == 404) << bad << " gave " << f.status;
        // Catalog text contains "launcher", so finding it in the body would mean catalog.json
        // leaked through.
        EXPECT_EQ(f.body.find("launcher"), std::string::npos) << bad;
    }
}

}  // namespace
}  // namespace ZELK::DevServer::TestHelpers

namespace ZELK::DevServer::TestHelpers {
namespace {

// curl write callback: appends size * count bytes to the std::string given as CURLOPT_WRITEDATA.
// It returns that same count, because any smaller value makes curl abort the transfer.
size_t appendTo(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// A HEAD answer that carried a body, or a request body left unread, would
// corrupt the next answer on the same connection.
TEST_F(FileServingTest, OneConnectionCarriesSeveralRequests) {
    // One easy handle for every step, so curl can keep its connection between performs.
    CURL* curl = curl_easy_init();
    std::string body;
    const std::string ca = server->caFile().string();
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendTo);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    struct Step {
        std::string method, path, range, upload;
        long status;
        std::string expected;
    };
    const std::string all = whole();
    const std::vector<Step> steps = {
        {"HEAD", path, "", "", 200, ""},
        {"GET", path, "bytes=10-19", "", 206, all.substr(10, 10)},
        {"POST", "/log/download", "", R"({"status":4})", 200, "{}"},
        {"HEAD", path, "", "", 200, ""},
        {"GET", path, "", "", 200, all},
    };
    long connects = 0;
    for (const auto& s : steps) {
        body.clear();
        const std::string url = server->baseUrl() + s.path;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);  // resets NOBODY and POST, so it goes first
        if (s.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        if (s.method == "POST") {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, s.upload.c_str());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(s.upload.size()));
        }
        // CURLOPT_RANGE takes the range without the "bytes=" prefix, which substr(6) strips.
        // nullptr clears a range left over from an earlier step.
        curl_easy_setopt(curl, CURLOPT_RANGE, s.range.empty() ? nullptr : s.range.substr(6).c_str());
        ASSERT_EQ(curl_easy_perform(curl), CURLE_OK) << s.method << " " << s.path;
        long status = 0, newConnections = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // CURLINFO_NUM_CONNECTS counts the new connections the last transfer opened. Summed over
        // all five steps, 1 means they all shared the first connection.
        curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &newConnections);
        connects += newConnections;
        EXPECT_EQ(status, s.status) << s.method << " " << s.path;
        // The size check first gives a short message before the full comparison, which could be a
        // whole file.
        EXPECT_EQ(body.size(), s.expected.size()) << s.method << " " << s.path;
        EXPECT_TRUE(body == s.expected) << s.method << " " << s.path;
    }
    curl_easy_cleanup(curl);
    EXPECT_EQ(connects, 1);
}

}  // namespace
}  // namespace ZELK::DevServer::TestHelpers
