/*
 * Tests HTTPFileDownload against a local test server that serves one patterned file with HEAD,
 * byte ranges and switchable faults. Each test builds a FileServer and points a download at a file
 * in a temporary directory. An Observed records the progress and completion callbacks. The test
 * then runs start() and checks the bytes on disk, the statuses reported and the requests the
 * server recorded. The resume cases show that a HEAD probe goes out only when resuming over an
 * existing file, and that a Range header is sent only when the server advertises bytes and the
 * local file is shorter than the resource. Later tests cover cancel, timeouts, throwing callbacks,
 * huge announced lengths and a write failure under a file size limit in a child process.
 */
#include "protocol/http_file_download.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include "protocol/data_task_proc.h"
#include "protocol/http_client.h"
#include "protocol/tests/support/test_http_server.h"
#include "testsupport/isolated_env.h"

namespace ZELK::Core {
namespace {

using ProtocolTest::patternedBytes;
using ProtocolTest::RecordedRequest;
using ProtocolTest::Reply;
using ProtocolTest::TestHttpServer;
using TestSupport::readFile;
using TestSupport::writeFile;

// Serves one file with HEAD and byte ranges, with switchable faults.
struct FileServer {
    // The default 5000-byte length is what the expected ranges below rely on, e.g.
    // "bytes=1000-4999" after a 1000-byte partial file.
    std::string content = patternedBytes(5000);
    std::string acceptRanges = "bytes";
    // When false, Range headers are ignored and GET gets 200 with the whole body, as if the server
    // did not support ranges.
    bool honourRange = true;
    // The served range always gets status 206 whatever this holds; only the value 416 changes
    // behaviour.
    int rangeStatus = 206;  // 416 to refuse ranges
    // Any value other than 200 makes answer() return an HTML error page for every method, before
    // ranges or faults are looked at.
    int status = 200;
    // False drops Content-Length from every answer, which ProgressWithoutLengthStaysZero uses to
    // make the total unknown.
    bool sendLength = true;
    // Mode and the partial and trickle sizes are copied onto every reply, HEAD included.
    Reply::Mode mode = Reply::Mode::Normal;
    size_t partialBytes = 0;
    size_t trickleBytes = 0;
    int trickleMillis = 0;
    std::string getLength;  // a Content-Length for GET answers in place of the true one
    // Declared last so it is built after every field its handler reads (members initialise in
    // declaration order) and destroyed before them; each request is answered by answer() on this
    // object.
    TestHttpServer server{[this](const RecordedRequest& r) { return answer(r); }};

    Reply answer(const RecordedRequest& r) {
        if (status != 200) return Reply::text(status, "<html>error page</html>", "Error");
        Reply reply = Reply::text(200, content);
        reply.sendContentLength = sendLength;
        if (!acceptRanges.empty()) reply.header("Accept-Ranges", acceptRanges);
        std::string range = r.header("range");
        if (r.method == "GET" && !range.empty() && honourRange) {
            if (rangeStatus == 416) return Reply::text(416, "", "Range Not Satisfiable");
            // For "bytes=1000-4999", substr(6) skips "bytes=" and stoul stops at '-', giving 1000.
            size_t from = std::stoul(range.substr(6));
            // The text after '-' gives the inclusive end, 4999 in the example.
            size_t to = std::stoul(range.substr(range.find('-') + 1));
            reply.status = 206;
            reply.reason = "Partial Content";
            // The end is inclusive, so 4999 - 1000 + 1 = 4000 bytes are served.
            reply.body = content.substr(from, to - from + 1);
        }
        reply.mode = mode;
        reply.partialBytes = partialBytes;
        reply.trickleBytes = trickleBytes;
        reply.trickleMillis = trickleMillis;
        // Only GET answers get the forced Content-Length text, which need not match the body or
        // even fit in 64 bits; HEAD keeps the true length.
        if (r.method == "GET" && !getLength.empty()) {
            reply.sendContentLength = false;
            reply.header("Content-Length", getLength);
        }
        return reply;
    }
    std::string url() const { return server.baseUrl() + "/files/game.pak"; }
};

// Collects callback values under one mutex; only progress reports notify, so a test can block
// until the transfer has begun.
struct Observed {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<float> progress;
    std::vector<int> completions;

    void attach(HTTPFileDownload& d) {
        d.setProgressCallback([this](const HTTPFileDownload*, float value) {
            std::lock_guard<std::mutex> lock(mutex);
            progress.push_back(value);
            changed.notify_all();
        });
        d.setCompletionCallback([this](const HTTPFileDownload*, HTTPStatus status) {
            std::lock_guard<std::mutex> lock(mutex);
            completions.push_back(status.getCode());
        });
    }
    // Returns false if no progress report arrives within 30 seconds.
    bool waitForProgress() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [this] { return !progress.empty(); });
    }
};

// Keeps the recorded requests of one method in the order the server saw them.
std::vector<RecordedRequest> methods(const FileServer& s, const std::string& method) {
    std::vector<RecordedRequest> out;
    for (const auto& r : s.server.requests()) {
        if (r.method == method) out.push_back(r);
    }
    return out;
}

// One starting point for a download: the local file, the resume flag, server faults and the
// requests expected in return.
struct ResumeCase {
    const char* name;
    std::string existing;  // "" = no file
    bool resume;
    std::function<void(FileServer&)> setUp;
    // Compared with the Range header of the single GET; header() gives "" when it is absent.
    const char* rangeSent;  // "" = none
    // Whether exactly one HEAD probe is expected, otherwise none.
    bool headSent;
};

TEST(HttpFileDownload, WritesTheWholeResourceWhateverTheStartingPoint) {
    // Only the two partial-file cases expect a Range, since a range needs Accept-Ranges "bytes"
    // and a local file shorter than the resource; equal or longer files and missing or "none"
    // Accept-Ranges still get a HEAD but then a plain full GET.
    std::vector<ResumeCase> cases = {
        {"fresh, no resume", "", false, nullptr, "", false},
        {"old file, no resume", std::string(7000, 'x'), false, nullptr, "", false},
        {"resume of a partial file", patternedBytes(5000).substr(0, 1000), true, nullptr, "bytes=1000-4999", true},
        {"resume without a file", "", true, nullptr, "", false},
        {"server ignores the range", patternedBytes(5000).substr(0, 1000), true,
         [](FileServer& s) { s.honourRange = false; }, "bytes=1000-4999", true},
        {"no Accept-Ranges", std::string(1000, 'x'), true, [](FileServer& s) { s.acceptRanges = ""; }, "", true},
        {"Accept-Ranges none", std::string(1000, 'x'), true, [](FileServer& s) { s.acceptRanges = "none"; }, "", true},
        {"local file as long as the resource", std::string(5000, 'x'), true, nullptr, "", true},
        {"local file longer than the resource", std::string(9000, 'x'), true, nullptr, "", true},
        {"empty resource over an old file", std::string(1000, 'x'), true, [](FileServer& s) { s.content = ""; }, "",
         true},
    };
    for (const ResumeCase& c : cases) {
        FileServer fs;
        if (c.setUp) c.setUp(fs);
        TestSupport::TempDir dir("dl");
        std::string target = (dir / "game.pak").string();
        // An empty existing string means no file is created.
        if (!c.existing.empty()) writeFile(target, c.existing);

        // The third argument is the resume flag.
        auto download = std::make_unique<HTTPFileDownload>(URL(fs.url()), target, c.resume);
        Observed observed;
        observed.attach(*download);
        EXPECT_EQ(download->start().get(), HTTPFileDownload::kSucceeded) << c.name;
        // After the reset no callback can run any more, so the Observed vectors are read below
        // without the lock.
        download.reset();  // drains the progress callbacks

        EXPECT_EQ(readFile(target), fs.content) << c.name;
        // 206 is expected only when a Range went out and the server honoured it; "server ignores
        // the range" gets 200 and the whole body must still replace the 1000 bytes on disk.
        EXPECT_EQ(observed.completions, (std::vector<int>{c.rangeSent[0] && fs.honourRange ? 206 : 200})) << c.name;
        // No progress claim is made for an empty resource.
        if (!fs.content.empty()) {
            ASSERT_FALSE(observed.progress.empty()) << c.name;
            EXPECT_FLOAT_EQ(observed.progress.back(), 1.0f) << c.name;
        }
        EXPECT_EQ(methods(fs, "HEAD").size(), c.headSent ? 1u : 0u) << c.name;
        auto gets = methods(fs, "GET");
        // Every case, with or without a probe, ends in exactly one GET.
        ASSERT_EQ(gets.size(), 1u) << c.name;
        EXPECT_EQ(gets[0].header("range"), c.rangeSent) << c.name;
    }
}

// Each case starts from a 1200-byte partial file with resume on, so the error answer would be
// appended if it reached the file; the file must stay as it was and the callback must get the
// error status.
TEST(HttpFileDownload, ErrorAnswersNeverReachTheFile) {
    struct Case {
        const char* name;
        std::function<void(FileServer&)> setUp;
        int status;
    };
    for (const Case& c : std::vector<Case>{
             {"error page", [](FileServer& s) { s.status = 404; }, 404},
             {"server error", [](FileServer& s) { s.status = 503; }, 503},
             {"range refused", [](FileServer& s) { s.rangeStatus = 416; }, 416},
         }) {
        FileServer fs;
        TestSupport::TempDir dir("dl");
        std::string target = (dir / "game.pak").string();
        std::string partial = fs.content.substr(0, 1200);
        writeFile(target, partial);
        c.setUp(fs);
        HTTPFileDownload download(URL(fs.url()), target, true);
        Observed observed;
        observed.attach(download);
        // An HTTP error is returned through the future as kHttpFailed, not thrown.
        EXPECT_EQ(download.start().get(), HTTPFileDownload::kHttpFailed) << c.name;
        EXPECT_EQ(readFile(target), partial) << c.name;
        EXPECT_EQ(observed.completions, std::vector<int>{c.status}) << c.name;
    }
}

// The server sends 1500 bytes and then stalls; short timeouts turn the stall into a 408 given to
// the completion callback, and the bytes that arrived stay on disk.
TEST(HttpFileDownload, StalledTransferEndsAs408AndKeepsWhatArrived) {
    FileServer fs;
    fs.mode = Reply::Mode::StallMidBody;
    fs.partialBytes = 1500;
    TestSupport::TempDir dir("dl");
    std::string target = (dir / "game.pak").string();
    HTTPFileDownload download(URL(fs.url()), target, true);
    download.setTimeouts(1, 1);
    Observed observed;
    observed.attach(download);
    EXPECT_EQ(download.start().get(), HTTPFileDownload::kHttpFailed);
    EXPECT_EQ(observed.completions, std::vector<int>{408});
    EXPECT_EQ(readFile(target), fs.content.substr(0, 1500));

    // The next start continues from there.
    fs.mode = Reply::Mode::Normal;
    // The same object is started again: it resumes from the 1500 bytes on disk, so the GET asks
    // for bytes=1500-4999.
    EXPECT_EQ(download.start().get(), HTTPFileDownload::kSucceeded);
    EXPECT_EQ(readFile(target), fs.content);
    EXPECT_EQ(methods(fs, "GET").back().header("range"), "bytes=1500-4999");
}

// The body stalls after 200000 of 400000 bytes, so the transfer is still running when the first
// progress report lets the test cancel.
TEST(HttpFileDownload, CancelStopsTheRunningTransfer) {
    FileServer fs;
    fs.content = patternedBytes(400000);
    fs.mode = Reply::Mode::StallMidBody;
    fs.partialBytes = 200000;
    TestSupport::TempDir dir("dl");
    std::string target = (dir / "big.pak").string();
    HTTPFileDownload download(URL(fs.url()), target, false);
    Observed observed;
    observed.attach(download);
    std::future<int> result = download.start();
    ASSERT_TRUE(observed.waitForProgress());
    download.cancel();  // returns once the job has ended
    // A zero wait checks readiness without blocking, showing cancel() has already ended the job.
    EXPECT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    try {
        // A cancel reaches the caller as an exception from the future and never as a completion
        // callback.
        result.get();
        FAIL() << "cancelled download reported success";
    } catch (const HTTPClientException& e) {
        EXPECT_EQ(e.getErrorCode(), 6);
        EXPECT_EQ(std::string(e.what()), "Network Error! Code: 42");
    }
    EXPECT_TRUE(observed.completions.empty());
}

// Progress comes from the transfer's thread as the file grows, not per piece
// written: it climbs to the whole size in a few reports, and a cancel ends
// the reports with the transfer.
TEST(HttpFileDownload, ProgressReachesTheFileSizeAndEndsWithACancel) {
    // The size is three whole progress steps plus a tail, so the report bound below allows one per
    // whole step plus two.
    const int64_t size = 3 * DataTaskProc::kProgressStep + 12345;
    FileServer fs;
    fs.content = patternedBytes(static_cast<size_t>(size));
    TestSupport::TempDir dir("dl");
    const std::string target = (dir / "big.pak").string();
    {
        HTTPFileDownload download(URL(fs.url()), target, false);
        Observed observed;
        observed.attach(download);
        EXPECT_EQ(download.start().get(), HTTPFileDownload::kSucceeded);
        ASSERT_FALSE(observed.progress.empty());
        // Reports never go down.
        EXPECT_TRUE(std::is_sorted(observed.progress.begin(), observed.progress.end()));
        EXPECT_FLOAT_EQ(observed.progress.back(), 1.0f);
        EXPECT_LE(observed.progress.size(), static_cast<size_t>(size / DataTaskProc::kProgressStep) + 2);
        EXPECT_EQ(readFile(target), fs.content);
    }

    // Sends 64 << 10 = 65536 bytes at a time with 20 between pieces, so the body is still arriving
    // when cancel() runs.
    fs.mode = Reply::Mode::Trickle;  // the body keeps coming while the test cancels
    fs.trickleBytes = 64 << 10;
    fs.trickleMillis = 20;
    // Reuses the same target without resume, so the earlier complete file is not continued.
    HTTPFileDownload download(URL(fs.url()), target, false);
    Observed observed;
    observed.attach(download);
    std::future<int> result = download.start();
    ASSERT_TRUE(observed.waitForProgress());
    download.cancel();
    size_t reports = 0;
    {
        std::lock_guard<std::mutex> lock(observed.mutex);
        reports = observed.progress.size();
        EXPECT_LT(observed.progress.back(), 1.0f);
    }
    EXPECT_THROW(result.get(), HTTPClientException);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a stray report would land here
    std::lock_guard<std::mutex> lock(observed.mutex);
    // The count after the sleep must equal the snapshot, so no report came after cancel()
    // returned.
    EXPECT_EQ(observed.progress.size(), reports);
    EXPECT_TRUE(observed.completions.empty());
}

// Cancels before any start and repeated cancels after a finished one leave later starts
// unaffected.
TEST(HttpFileDownload, CancelWithNothingRunningDoesNotPoisonTheNextStart) {
    FileServer fs;
    TestSupport::TempDir dir("dl");
    std::string target = (dir / "game.pak").string();
    HTTPFileDownload download(URL(fs.url()), target, false);
    download.cancel();
    EXPECT_EQ(download.start().get(), HTTPFileDownload::kSucceeded);
    EXPECT_EQ(readFile(target), fs.content);
    download.cancel();
    download.cancel();
    EXPECT_EQ(download.start().get(), HTTPFileDownload::kSucceeded);
}

TEST(HttpFileDownload, CancelDuringTheHeadProbeAbortsTheTransferThatFollows) {
    // The owner stops (cancel on its own thread) while start() still waits for
    // the HEAD answer: the transfer that start() then queues must not run on.
    FileServer fs;
    // The stall after 1000 bytes means a GET that escaped the cancel would hang instead of
    // finishing.
    fs.content = patternedBytes(400000);
    fs.mode = Reply::Mode::StallMidBody;
    fs.partialBytes = 1000;
    std::mutex mutex;
    std::condition_variable changed;
    bool headArrived = false;
    bool cancelling = false;
    // A separate server wraps fs.answer so the HEAD answer can be held back until the canceller
    // has set cancelling.
    TestHttpServer server([&](const RecordedRequest& r) {
        if (r.method == "HEAD") {
            std::unique_lock<std::mutex> lock(mutex);
            headArrived = true;
            changed.notify_all();
            changed.wait(lock, [&] { return cancelling; });
        }
        return fs.answer(r);
    });
    TestSupport::TempDir dir("dl");
    std::string target = (dir / "game.pak").string();
    // A 500-byte partial file with resume on is what makes start() send the HEAD probe first.
    writeFile(target, fs.content.substr(0, 500));
    HTTPFileDownload download(URL(server.baseUrl() + "/files/game.pak"), target, true);
    download.setTimeouts(30, 30);  // a lost cancel would stall, not fail fast

    std::future<int> result;
    // start() runs on its own thread because it blocks while the HEAD answer is held.
    std::thread starter([&] { result = download.start(); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // EXPECT, not ASSERT: the threads below must still be joined.
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return headArrived; }));
    }
    // cancelling is set and notified before cancel() so the held HEAD answer is released; cancel()
    // then runs while start() is finishing the probe.
    std::thread canceller([&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            cancelling = true;
            changed.notify_all();
        }
        download.cancel();
    });
    canceller.join();
    starter.join();
    // After both joins, start() must have produced a future that already holds the cancellation
    // exception.
    ASSERT_TRUE(result.valid());
    EXPECT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_THROW(result.get(), HTTPClientException);
}

// Without Content-Length the total is unknown: every report stays 0 while the file still arrives
// whole.
TEST(HttpFileDownload, ProgressWithoutLengthStaysZero) {
    FileServer fs;
    fs.sendLength = false;
    TestSupport::TempDir dir("dl");
    std::string target = (dir / "game.pak").string();
    auto download = std::make_unique<HTTPFileDownload>(URL(fs.url()), target, false);
    Observed observed;
    observed.attach(*download);
    EXPECT_EQ(download->start().get(), HTTPFileDownload::kSucceeded);
    download.reset();
    EXPECT_EQ(readFile(target), fs.content);
    ASSERT_FALSE(observed.progress.empty());
    for (float p : observed.progress) EXPECT_EQ(p, 0.0f);
}

// A resumed download whose answer announces a length near 2^63: the total
// of that length and the part already on disk stays in range, so progress
// never leaves 0..1.
TEST(HttpFileDownload, HugeAnnouncedLengthOnAResumedDownloadKeepsProgressInRange) {
    // The resume starts from 1000 bytes on disk; adding them to 9223372036854775807 (2^63 - 1)
    // would leave the int64 range, and the last value does not fit 64 bits at all.
    for (const char* length : {"9223372036854775000", "9223372036854775807", "99999999999999999999"}) {
        FileServer fs;
        fs.getLength = length;
        TestSupport::TempDir dir("dl");
        const std::string target = (dir / "game.pak").string();
        writeFile(target, fs.content.substr(0, 1000));
        auto download = std::make_unique<HTTPFileDownload>(URL(fs.url()), target, true);
        Observed observed;
        observed.attach(*download);
        // The outcome is ignored; only the range of the progress values is checked.
        try {
            download->start().get();
        } catch (const std::exception&) {
            // the body ends long before the announced length
        }
        download.reset();
        ASSERT_FALSE(observed.progress.empty()) << length;
        for (float p : observed.progress) {
            EXPECT_GE(p, 0.0f) << length;
            EXPECT_LE(p, 1.0f) << length;
        }
    }
}

// Three failure routes: an exception from the completion callback comes back from get(), an
// unopenable target throws from start() itself, and a refused connection comes back from get().
TEST(HttpFileDownload, FailuresReachTheCaller) {
    FileServer fs;
    TestSupport::TempDir dir("dl");

    HTTPFileDownload throwing(URL(fs.url()), (dir / "a.pak").string(), false);
    throwing.setCompletionCallback([](const HTTPFileDownload*, HTTPStatus) { throw std::runtime_error("hash mismatch"); });
    try {
        throwing.start().get();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "hash mismatch");
    }

    HTTPFileDownload unopenable(URL(fs.url()), (dir / "missing/folder/a.pak").string(), false);
    try {
        // start() throws before returning any future, so get() is never reached.
        unopenable.start();
        FAIL();
    } catch (const std::ios_base::failure& e) {
        EXPECT_NE(std::string(e.what()).find("failed to open file"), std::string::npos);
    }

    // Nothing listens on port 1 on the loopback address, so the connection is refused.
    HTTPFileDownload refused(URL("http://127.0.0.1:1/x"), (dir / "b.pak").string(), false);
    EXPECT_THROW(refused.start().get(), HTTPClientException);
}

TEST(HttpFileDownload, ThrowingProgressCallbackDoesNotStopTheTransfer) {
    FileServer fs;
    fs.content = patternedBytes(300000);
    TestSupport::TempDir dir("dl");
    std::string target = (dir / "game.pak").string();
    auto download = std::make_unique<HTTPFileDownload>(URL(fs.url()), target, false);
    // Atomic because reports come from the transfer's thread.
    std::atomic<int> reports{0};
    download->setProgressCallback([&](const HTTPFileDownload*, float) {
        ++reports;
        // Every report throws, yet the transfer must complete and write the whole file.
        throw std::runtime_error("progress view gone");
    });
    EXPECT_EQ(download->start().get(), HTTPFileDownload::kSucceeded);
    download.reset();
    EXPECT_GT(reports.load(), 0);
    EXPECT_EQ(readFile(target), fs.content);
}

TEST(HttpFileDownload, SecondStartWhileRunningIsRefused) {
    FileServer fs;
    fs.mode = Reply::Mode::StallMidBody;
    // Stalling after 10 bytes keeps the first transfer running while the second start() is tried.
    fs.partialBytes = 10;
    TestSupport::TempDir dir("dl");
    HTTPFileDownload download(URL(fs.url()), (dir / "a.pak").string(), false);
    Observed observed;
    observed.attach(download);
    std::future<int> first = download.start();
    // A second start() on a running download throws logic_error at once instead of queueing.
    EXPECT_THROW(download.start(), std::logic_error);
    ASSERT_TRUE(observed.waitForProgress());
    download.cancel();
    EXPECT_THROW(first.get(), HTTPClientException);
}

}  // namespace
}  // namespace ZELK::Core

namespace ZELK::Core {
namespace {

// Runs a download while the process may not grow files past 1000 bytes
// (as on a full disk), in a child process of its own.
int downloadUnderSizeLimit(const std::string& url, const std::string& target) {
    // SIGXFSZ is ignored so a write past RLIMIT_FSIZE fails with an error instead of killing the
    // process; soft and hard limits are both 1000 bytes, below the 5000-byte body.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    HTTPFileDownload download{URL(url), target, false};
    try {
        download.start().get();
    } catch (const std::ios_base::failure& e) {
        // Exit code 0 only for the expected write failure; 2 for another stream failure, 3 for any
        // other exception, 1 if the download finished.
        return std::string(e.what()).find("failed to write file") != std::string::npos ? 0 : 2;
    } catch (...) {
        return 3;
    }
    return 1;
}

TEST(HttpFileDownloadDeathTest, WriteFailureEndsTheTransfer) {
    // The threadsafe style runs the child by re-executing the test, so the size limit and signal
    // setting apply only to that child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FileServer fs;
    TestSupport::TempDir dir("dl");
    std::string target = (dir / "full.pak").string();
    // The helper's return value becomes the child's exit code, and only 0 passes.
    EXPECT_EXIT(std::exit(downloadUnderSizeLimit(fs.url(), target)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ZELK::Core
