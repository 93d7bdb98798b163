/*
 * Runs fetchWithAttempts against a local HTTP server whose answer to each request is scripted. For
 * every case, and for each of the two callers (game and updater), it checks the outcome, the Range
 * header of each request, the failure each attempt reports, the catalogue text each caller builds,
 * the summed progress, and what is left in the target and its ".part". The handler picks the
 * scripted answer by request index, and answer() shapes the reply from the request's Range header.
 * Each case and caller pair gets a fresh server and temporary folder.
 */
#include "service/download_attempt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "core/error_catalogue.h"
#include "protocol/tests/support/test_http_server.h"
#include "testsupport/isolated_env.h"
#include "text_digest.h"

namespace ZELK::Service {

// Indexes the array by the enumerator's value, so the names follow the enum's declaration order;
// gtest prints them in failure messages.
void PrintTo(AttemptsOutcome outcome, std::ostream* os) {
    static const char* const names[] = {"Placed", "Stopped", "Failed"};
    *os << names[static_cast<int>(outcome)];
}

void PrintTo(FetchFailure failure, std::ostream* os) {
    static const char* const names[] = {"None", "Stopped", "Status", "Hash", "WrongSize",
                                        "Io",   "Network", "Other",  "UnsafePath"};
    *os << names[static_cast<int>(failure)];
}

namespace {

namespace fs = std::filesystem;
using ProtocolTest::RecordedRequest;
using ProtocolTest::Reply;
using ProtocolTest::TestHttpServer;
using TestSupport::readFile;
using TestSupport::writeFile;

// 64 << 10 is 65536 bytes; its SHA-1 is the expected hash for every fetch.
const std::string kContent = ProtocolTest::patternedBytes(64 << 10);
// Below the content size, so a dropped answer leaves a 20000-byte part; the retry then asks
// "bytes=20000-65535".
constexpr size_t kCut = 20000;  // where a dropped answer ends

// What the server does with one request (by its index from 0).
enum class Answer {
    Right,      // the content, or the asked range of it as 206
    WrongBytes, // as many bytes, of the wrong content
    Refuse416,  // 416 to a ranged request (the whole content to one without a range)
    Drop,       // announces the rest but ends the connection after kCut bytes of the content
    Status500,
    Stall,      // sends the first bytes, then nothing
};

Reply answer(Answer kind, const RecordedRequest& r) {
    const std::string range = r.header("range");
    // For "bytes=1000-65535", substr(6) skips "bytes=" and stoul stops at '-', giving 1000.
    const size_t from = range.empty() ? 0 : std::stoul(range.substr(6));
    switch (kind) {
    case Answer::Status500:
        return Reply::text(500, "<html>busy</html>", "Internal Server Error");
    case Answer::Refuse416:
        if (!range.empty()) return Reply::text(416, "", "Range Not Satisfiable");
        return Reply::text(200, kContent);
    case Answer::WrongBytes:
        // Same length as the content, so only the hash check can tell it apart; the cases expect
        // FetchFailure::Hash.
        return Reply::text(200, std::string(kContent.size(), 'x'));
    case Answer::Drop: {
        Reply reply = Reply::text(200, kContent.substr(0, kCut));
        // Content-Length announces 65536 while only 20000 bytes come, so the client sees the
        // connection end early; the cases expect Network.
        reply.sendContentLength = false;
        reply.header("Content-Length", std::to_string(kContent.size()));
        return reply;
    }
    case Answer::Stall: {
        Reply reply = Reply::text(200, kContent);
        reply.mode = Reply::Mode::StallMidBody;
        // 1000 bytes arrive before the stall, which is the part the stop case expects to keep.
        reply.partialBytes = 1000;
        return reply;
    }
    case Answer::Right:
    default:
        if (range.empty()) return Reply::text(200, kContent);
        Reply reply = Reply::text(206, kContent.substr(from), "Partial Content");
        // For from = 1000 this gives "bytes 1000-65535/65536".
        reply.header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(kContent.size() - 1) +
                                          "/" + std::to_string(kContent.size()));
        return reply;
    }
}

// One caller's configuration of the loop: its catalogue texts for a failure.
struct Caller {
    const char* name;
    std::function<std::string(int attempt, const FetchResult&)> report;
};

const std::vector<Caller>& callers() {
    static const std::vector<Caller> all = {
        {"game",
         [](int attempt, const FetchResult& r) {
             return reportGameFetchFailure("data/game.pak", attempt, kFetchAttempts, r);
         }},
        {"updater",
         [](int attempt, const FetchResult& r) {
             return reportUpdaterFetchFailure("data/game.pak", "/install/data/game.pak", attempt, kFetchAttempts, r);
         }},
    };
    return all;
}

// The first key element picks the catalogue: 1 for game texts, 0 for updater texts.
std::string gameText(int id) { return Core::launcherErrorMessages.at({1, id}); }
std::string updaterText(int id) { return Core::launcherErrorMessages.at({0, id}); }

// Both services fetch through one loop: the table gives what each kind of
// answer leads to, the requests it takes (a range asked only where the part
// may be continued), and the texts each caller records per failed attempt.
TEST(FetchAttempts, EachOutcomeRetriesRestartsOrEndsAsBothServicesConfigureIt) {
    struct Case {
        const char* name;
        std::string existingPart;        // "" = no part file before the first attempt
        std::vector<Answer> answers;     // per request; the last one repeats
        bool stopOnFirstBytes = false;
        AttemptsOutcome outcome;
        std::vector<std::string> ranges;  // the Range header of each request, in order
        std::vector<FetchFailure> failures;
        std::vector<std::string> gameTexts;     // per failure: the text it begins with ("" = none)
        std::vector<std::string> updaterTexts;
        size_t partLeft;  // bytes of "<name>.part" after the loop; npos = none
    };
    const size_t none = std::string::npos;
    // "-65535", the end of every ranged request the cases expect.
    const std::string rest = std::string(1, '-').append(std::to_string(kContent.size() - 1));
    const std::vector<Case> cases = {
        {"416 on resume restarts from byte zero", kContent.substr(0, 1000), {Answer::Refuse416},
         false, AttemptsOutcome::Placed, {"bytes=1000" + rest, ""}, {FetchFailure::Status},
         {""}, {updaterText(26) + " - 416"}, none},
        {"a wrong hash is retried from byte zero", "", {Answer::WrongBytes, Answer::Right},
         false, AttemptsOutcome::Placed, {"", ""}, {FetchFailure::Hash}, {""}, {updaterText(13)}, none},
        {"a hash that never matches ends with its code", "", {Answer::WrongBytes},
         false, AttemptsOutcome::Failed, {"", "", ""}, {FetchFailure::Hash, FetchFailure::Hash, FetchFailure::Hash},
         {"", "", gameText(13)}, {updaterText(13), updaterText(13), updaterText(13)}, none},
        {"a network error is retried from where it broke", "", {Answer::Drop, Answer::Right},
         false, AttemptsOutcome::Placed, {"", "bytes=" + std::to_string(kCut) + rest}, {FetchFailure::Network},
         {gameText(27) + " - "}, {updaterText(27) + " - "}, none},
        {"an error status keeps the part and ends with its code", kContent.substr(0, 1000), {Answer::Status500},
         false, AttemptsOutcome::Failed, {"bytes=1000" + rest, "bytes=1000" + rest, "bytes=1000" + rest},
         {FetchFailure::Status, FetchFailure::Status, FetchFailure::Status},
         {"", "", gameText(26) + " - 500"}, {updaterText(26) + " - 500", updaterText(26) + " - 500",
                                             updaterText(26) + " - 500"}, 1000},
        {"a stop cancels without a failure and keeps the part", "", {Answer::Stall},
         true, AttemptsOutcome::Stopped, {""}, {}, {}, {}, 1000},
    };
    for (const Case& c : cases) {
        for (const Caller& caller : callers()) {
            SCOPED_TRACE(std::string(c.name) + " / " + caller.name);
            std::mutex mutex;
            size_t served = 0;
            TestHttpServer server([&](const RecordedRequest& r) {
                std::lock_guard<std::mutex> lock(mutex);
                // The handler may run on server threads, hence the lock around served++. min
                // repeats the last scripted answer for any further request.
                const Answer kind = c.answers[std::min(served++, c.answers.size() - 1)];
                return answer(kind, r);
            });
            TestSupport::TempDir dir("fetch");
            const fs::path target = dir / "game.pak";
            // Seeds "<target>.part", the name FileSpot's ".part" suffix reaches.
            if (!c.existingPart.empty()) writeFile(target.string() + ".part", c.existingPart);

            std::atomic<bool> stop{false};
            int64_t progress = 0;
            auto onBytes = [&](int64_t delta) {
                progress += delta;
                // stop is set as soon as any byte is counted; Stall ensures some bytes arrive and
                // then no more.
                if (c.stopOnFirstBytes && progress > 0) stop = true;
            };
            std::vector<FetchFailure> failures;
            std::vector<std::string> texts;
            const SafePath::FileSpot spot = SafePath::FileSpot::at(target, false);
            const AttemptsOutcome outcome = fetchWithAttempts(
                {server.baseUrl() + "/files/game.pak", Testing::sha1Of(kContent), kContent.size()}, spot, stop,
                onBytes, kFetchAttempts, [&](int attempt, const FetchResult& r) {
                    // Attempts are reported in order, numbered from 1.
                    EXPECT_EQ(attempt, static_cast<int>(failures.size()) + 1);
                    failures.push_back(r.failure);
                    texts.push_back(caller.report(attempt, r));
                });

            EXPECT_EQ(outcome, c.outcome);
            std::vector<std::string> ranges;
            for (const RecordedRequest& r : server.requests()) ranges.push_back(r.header("range"));
            EXPECT_EQ(ranges, c.ranges);
            EXPECT_EQ(failures, c.failures);
            const bool game = std::string(caller.name) == "game";
            const std::vector<std::string>& expected = game ? c.gameTexts : c.updaterTexts;
            ASSERT_EQ(texts.size(), expected.size());
            for (size_t i = 0; i < texts.size(); ++i) {
                if (expected[i].empty()) {
                    EXPECT_EQ(texts[i], "") << "failure " << i + 1;
                } else {
                    // rfind(x, 0) == 0 is a prefix test, since texts can carry details after the
                    // catalogue text, such as " - 416".
                    EXPECT_EQ(texts[i].rfind(expected[i], 0), 0u) << texts[i];
                }
            }
            if (outcome == AttemptsOutcome::Placed) {
                EXPECT_EQ(readFile(target), kContent);
                EXPECT_EQ(progress, static_cast<int64_t>(kContent.size()));
            } else {
                EXPECT_FALSE(fs::exists(target));
                // progress is the sum of deltas, so returning to 0 needs negative deltas for the
                // bytes counted before the failure or stop.
                EXPECT_EQ(progress, 0);  // a failed or stopped fetch takes its bytes back
            }
            const fs::path part = target.string() + ".part";
            if (c.partLeft == none) {
                EXPECT_FALSE(fs::exists(part));
            } else {
                ASSERT_TRUE(fs::exists(part));
                EXPECT_EQ(fs::file_size(part), c.partLeft);
            }
        }
    }
}

}  // namespace
}  // namespace ZELK::Service
