/*
 * Checks the link's framing helpers: scanTopLevel, which reads the top-level id, method,
 * sessionId, zelk and pm of a frame by structure without a full parse; replaceLoneSurrogates;
 * FrameReader, which splits a NUL-ended stream and skips frames over its limit while keeping their
 * heads for leadingId; writeFramePart under partial writes; widenPipe; quoteJson; and the split
 * between library and child id ranges. Each test builds its input in memory or on a socket or pipe
 * pair and compares the results.
 */
#include "webview_subprocess/link/link_frame.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace ZELK::EngineLink {
namespace {

// An absent id is nullopt and an absent string member is empty.
struct ScanCase {
    const char* name;
    std::string frame;
    bool valid;
    std::optional<std::int64_t> id;
    std::string method;
    std::string sessionId;
    std::string zelk;
    std::string pm;
};

TEST(LinkScanTest, TopLevelMembersOfRecordedTraffic) {
    const ScanCase cases[] = {
        {"library command", R"({"id":7,"method":"Page.navigate","params":{"url":"file:///a"},"sessionId":"S1"})", true, 7,
         "Page.navigate", "S1", "", ""},
        {"child range reply", R"({"id":1073741830,"result":{"targetId":"T"}})", true, kChildFirstId + 6, "", "", "", ""},
        {"event with target, session last",
         R"({"method":"Runtime.bindingCalled","params":{"name":"__zelkBridge","payload":"{\"name\":\"n\",\"stack\":\"Error\\n    at f (file:///p.html:3:10)\"}","executionContextId":3},"sessionId":"8136D"})",
         true, std::nullopt, "Runtime.bindingCalled", "8136D", "", ""},
        {"event without target", R"({"method":"Target.targetCrashed","params":{"targetId":"T","status":"crashed"}})", true,
         std::nullopt, "Target.targetCrashed", "", "", ""},
        {"control", R"({"browser":1,"kind":"page","zelk":"sessionDetached"})", true, std::nullopt, "", "", "sessionDetached", ""},
        {"process message", R"({"args":["id","'a\"b'",null,""],"browser":2,"frameId":"F","pm":"evaluateJavascript"})", true,
         std::nullopt, "", "", "", "evaluateJavascript"},
        {"nested keys are not top-level", R"({"params":{"id":5,"method":"x","sessionId":"inner"}})", true, std::nullopt, "",
         "", "", ""},
        {"escaped backslash before the closing quote", R"({"params":{"v":"a\\"},"method":"M"})", true, std::nullopt, "M",
         "", "", ""},
        {"whitespace", " { \"id\" : 3 , \"method\" : \"M\" } ", true, 3, "M", "", "", ""},
        {"empty object", "{}", true, std::nullopt, "", "", "", ""},
        {"not an object", "[1,2]", false, std::nullopt, "", "", "", ""},
        {"cut off", R"({"id":1,"params":{"a":"b)", false, 1, "", "", "", ""},
    };
    for (const ScanCase& c : cases) {
        // The members are compared only for valid frames, so the id listed for the cut-off frame
        // is not checked.
        const TopLevel top = scanTopLevel(c.frame);
        EXPECT_EQ(top.valid, c.valid) << c.name;
        if (!c.valid) continue;
        EXPECT_EQ(top.id, c.id) << c.name;
        EXPECT_EQ(top.method, c.method) << c.name;
        EXPECT_EQ(top.sessionId, c.sessionId) << c.name;
        EXPECT_EQ(top.zelk, c.zelk) << c.name;
        EXPECT_EQ(top.pm, c.pm) << c.name;
    }
}

// The scanner walks a large payload by structure only: what a parser would
// refuse inside a string (raw bytes, brackets, escaped quotes) is skipped.
TEST(LinkScanTest, LargePayloadIsSkippedByItsStructureOnly) {
    // This builds a 1 MiB string with '{' every 997 bytes and 0xFF every 1999 bytes from offset
    // 500. At offset 100, four characters become a backslash, a quote and a bracket.
    std::string data(1 << 20, 'x');
    for (std::size_t i = 0; i < data.size(); i += 997) data[i] = '{';  // braces inside a string do not nest
    for (std::size_t i = 500; i < data.size(); i += 1999) data[i] = '\xff';
    data.replace(100, 4, "\\\"]");  // an escaped quote and a bracket
    const std::string frame = R"({"method":"Page.screencastFrame","params":{"data":")" + data +
                              R"(","metadata":{}},"sessionId":"S9"})";
    const TopLevel top = scanTopLevel(frame);
    // The scan must get past the whole payload, since sessionId comes after it.
    ASSERT_TRUE(top.valid);
    EXPECT_EQ(top.method, "Page.screencastFrame");
    EXPECT_EQ(top.sessionId, "S9");
}

// What the scanner calls valid, a parser takes: nothing after the object.
TEST(LinkScanTest, TrailingBytesMakeAFrameInvalid) {
    struct Case {
        const char* frame;
        bool valid;
    };
    // Whitespace after the closing brace is allowed. Any other byte, including a second object or
    // a stray bracket, makes the frame invalid.
    const Case cases[] = {
        {R"({"id":1})", true},       {"{\"id\":1}  \n", true}, {R"({"id":1}x)", false},
        {R"({"id":1}{"id":2})", false}, {R"({} )", true},           {R"({}])", false},
    };
    for (const Case& c : cases) EXPECT_EQ(scanTopLevel(c.frame).valid, c.valid) << c.frame;
}

TEST(LinkTextTest, LoneSurrogateEscapesAreReplaced) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {R"({"a":"\uDC00x"})", R"({"a":"\ufffdx"})"},
        {R"({"a":"\ud83d\ude00"})", R"({"a":"\ud83d\ude00"})"},  // a pair stays
        {R"({"a":"\ud83dx"})", R"({"a":"\ufffdx"})"},
        {R"({"a":"\ud83d\u0041"})", R"({"a":"\ufffd\u0041"})"},
        {R"({"a":"\\uDC00"})", R"({"a":"\\uDC00"})"},  // an escaped backslash, then text
        {R"({"a":"\u00e9"})", R"({"a":"\u00e9"})"},
        {R"({"a":"\uDC0"})", R"({"a":"\uDC0"})"},  // not an escape the replacement reads
    };
    for (const Case& c : cases) EXPECT_EQ(replaceLoneSurrogates(c.in), c.out) << c.in;
}

TEST(LinkTextTest, TextEndingInABackslashIsReadNoFurther) {
    // The text ends where readable memory ends: a scan past its last
    // backslash touches the guard page and the test dies.
    const long page = ::sysconf(_SC_PAGESIZE);
    // Two pages are mapped and the second is made unreadable. Each input is copied to end right at
    // that boundary.
    void* area = ::mmap(nullptr, static_cast<std::size_t>(page) * 2, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    ASSERT_EQ(::mprotect(static_cast<char*>(area) + page, static_cast<std::size_t>(page), PROT_NONE), 0);
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // Every input ends in a backslash. The last case shows that a lone surrogate before it is
    // still replaced.
    const Case cases[] = {
        {R"("rx\)", R"("rx\)"},
        {R"(\)", R"(\)"},
        {R"("a\\\)", R"("a\\\)"},
        {R"(\uDC00\)", R"(\ufffd\)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        char* end = static_cast<char*>(area) + page;
        std::memcpy(end - c.in.size(), c.in.data(), c.in.size());
        EXPECT_EQ(replaceLoneSurrogates(std::string_view(end - c.in.size(), c.in.size())), c.out);
    }
    ::munmap(area, static_cast<std::size_t>(page) * 2);
}

TEST(LinkFrameReaderTest, OverlongFramesAreSkippedAsTheyStreamIn) {
    // With a limit of 64 bytes and 7-byte pieces, at most 64 + 7 = 71 bytes are ever held. The
    // 200-byte frame is dropped as it arrives, and only its head is kept.
    FrameReader reader(64);
    const std::string big = "{\"id\":1073741830,\"result\":\"" + std::string(200, 'y') + "\"}";
    const std::string stream = std::string("{\"id\":1}") + '\0' + big + '\0' + "{\"id\":2}" + '\0';
    for (std::size_t at = 0; at < stream.size(); at += 7) {
        reader.append(stream.data() + at, std::min<std::size_t>(7, stream.size() - at));
        EXPECT_LE(reader.buffered(), 64u + 7u) << "never holds the long frame";
    }
    EXPECT_EQ(reader.next(), "{\"id\":1}");
    EXPECT_EQ(reader.next(), "{\"id\":2}");
    EXPECT_FALSE(reader.next());
    // The skipped frame's head still yields its id, here 1073741830 (kChildFirstId + 6 in the scan
    // test).
    const std::optional<std::string> head = reader.nextSkipped();
    ASSERT_TRUE(head);
    EXPECT_EQ(leadingId(*head), 1073741830);
    EXPECT_FALSE(reader.nextSkipped());

    // A long frame that arrives whole in one piece is skipped as well.
    FrameReader whole(16);
    // A 53-byte frame over the 16-byte limit and "{}" arrive in one append. The first is skipped,
    // and next() gives "{}".
    const std::string two = std::string("{\"method\":\"") + std::string(40, 'm') + "\"}" + '\0' + "{}" + '\0';
    whole.append(two.data(), two.size());
    EXPECT_EQ(whole.next(), "{}");
    EXPECT_TRUE(whole.nextSkipped());
}

TEST(LinkFrameReaderTest, LeadingIdOfFrameHeads) {
    EXPECT_EQ(leadingId(R"({"id":12,"result":{}})"), 12);
    EXPECT_EQ(leadingId(R"( { "id" : 7 , "res)"), 7);
    // The id must be the first member and an integer, with a delimiter after it. Whitespace is
    // allowed and the rest of the frame need not be complete.
    EXPECT_FALSE(leadingId(R"({"method":"x","id":3})"));
    EXPECT_FALSE(leadingId(R"({"id":1.5})"));
    EXPECT_FALSE(leadingId(R"({"id":12)"));
}

TEST(LinkFrameReaderTest, SplitsAtNulAcrossChunks) {
    FrameReader reader;
    // The first 5 bytes hold no NUL, so no frame is ready yet.
    const std::string stream = std::string("{\"id\":1}") + '\0' + "{\"id\"" + ":2}" + '\0' + "{\"par";
    reader.append(stream.data(), 5);
    EXPECT_FALSE(reader.next());
    reader.append(stream.data() + 5, stream.size() - 5);
    EXPECT_EQ(reader.next(), "{\"id\":1}");
    EXPECT_EQ(reader.next(), "{\"id\":2}");
    EXPECT_FALSE(reader.next());
    // The 5 bytes "{\"par" of the unfinished third frame stay buffered.
    EXPECT_EQ(reader.buffered(), 5u);
    // The 9 bytes are the 8 characters "tial\":1}" and the NUL.
    reader.append("tial\":1}\0", 9);
    EXPECT_EQ(reader.next(), "{\"partial\":1}");
}

// Frames of a few hundred KiB through a non-blocking socket with small
// buffers: each write takes a part, the NUL goes with the frame's last
// bytes, and the reader gets the frames whole and in order.
TEST(LinkFrameWriteTest, PartialWritesDeliverWholeFramesWithTheirNul) {
    int pair[2];
    // Non-blocking sockets with 4096-byte buffers cannot take a 300000-byte frame at once, which
    // forces partial writes.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair), 0);
    const int small = 4096;
    ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::vector<std::string> frames = {"{\"id\":1,\"data\":\"" + std::string(300000, 'a') + "\"}", "{}",
                                             "{\"method\":\"" + std::string(70000, 'b') + "\"}"};
    FrameReader reader;
    std::vector<std::string> received;
    auto readSome = [&] {
        char buffer[8192];
        for (ssize_t n; (n = ::read(pair[1], buffer, sizeof buffer)) > 0;) reader.append(buffer, static_cast<std::size_t>(n));
        while (auto frame = reader.next()) received.emplace_back(*frame);
    };
    int partial = 0;
    for (const std::string& frame : frames) {
        std::size_t offset = 0;
        // The offset runs up to frame.size() inclusive: at that offset only the NUL is left to
        // send. The loop ends once writeFramePart returns a value past the size.
        while (offset <= frame.size()) {
            const long next = writeFramePart(pair[0], frame, offset);
            ASSERT_GE(next, static_cast<long>(offset)) << std::strerror(errno);
            if (static_cast<std::size_t>(next) <= frame.size()) ++partial;
            offset = static_cast<std::size_t>(next);
            // Draining the reader after each write frees the socket buffer, so the next write can
            // go on.
            readSome();
        }
    }
    readSome();
    EXPECT_GT(partial, 0) << "the buffers were large enough to take every frame at once";
    EXPECT_EQ(received, frames);
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST(LinkFrameWriteTest, ThePipeFromChromiumGetsAMebibyteWhereTheSystemAllowsIt) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    long limit = 0;
    // pipe-max-size caps the size an unprivileged process may set, while root may go past it.
    std::ifstream("/proc/sys/fs/pipe-max-size") >> limit;
    const int before = ::fcntl(fds[0], F_GETPIPE_SZ);
    const int after = widenPipe(fds[0]);
    // Either the pipe reaches kLinkBufferBytes, or the refused request leaves the earlier size.
    if (limit >= kLinkBufferBytes || ::geteuid() == 0) {
        EXPECT_EQ(after, kLinkBufferBytes);
    } else {
        EXPECT_EQ(after, before) << "a refused size leaves the pipe as it was";
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(LinkFrameTest, QuotedTextIsValidJson) {
    EXPECT_EQ(quoteJson("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u0001\"");
}

TEST(LinkIdRangeTest, RangesDoNotOverlap) {
    // The boundary cases show that the library's first id and kChildFirstId - 1 are outside the
    // child's range, which begins exactly at kChildFirstId.
    EXPECT_FALSE(isChildId(kLibraryFirstId));
    EXPECT_FALSE(isChildId(kChildFirstId - 1));
    EXPECT_TRUE(isChildId(kChildFirstId));
}

}  // namespace
}  // namespace ZELK::EngineLink
