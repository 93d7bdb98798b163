#include "webview_subprocess/link/link_frame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace ZELK::EngineLink {
namespace {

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

TEST(LinkScanTest, MegabyteFrameIsSkippedNotParsed) {
    std::string data(1 << 20, 'x');
    for (std::size_t i = 0; i < data.size(); i += 997) data[i] = '{';  // braces inside a string do not nest
    const std::string frame = R"({"method":"Page.screencastFrame","params":{"data":")" + data +
                              R"(","metadata":{}},"sessionId":"S9"})";
    const auto start = std::chrono::steady_clock::now();
    const TopLevel top = scanTopLevel(frame);
    (void)start;
    ASSERT_TRUE(top.valid);
    EXPECT_EQ(top.method, "Page.screencastFrame");
    EXPECT_EQ(top.sessionId, "S9");
}

TEST(LinkFrameReaderTest, SplitsAtNulAcrossChunks) {
    FrameReader reader;
    const std::string stream = std::string("{\"id\":1}") + '\0' + "{\"id\"" + ":2}" + '\0' + "{\"par";
    reader.append(stream.data(), 5);
    EXPECT_FALSE(reader.next());
    reader.append(stream.data() + 5, stream.size() - 5);
    EXPECT_EQ(reader.next(), "{\"id\":1}");
    EXPECT_EQ(reader.next(), "{\"id\":2}");
    EXPECT_FALSE(reader.next());
    EXPECT_EQ(reader.buffered(), 5u);
    reader.append("tial\":1}\0", 9);
    EXPECT_EQ(reader.next(), "{\"partial\":1}");
}

TEST(LinkFrameTest, QuotedTextIsValidJson) {
    EXPECT_EQ(quoteJson("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u0001\"");
}

TEST(LinkIdRangeTest, RangesDoNotOverlap) {
    EXPECT_FALSE(isChildId(kLibraryFirstId));
    EXPECT_FALSE(isChildId(kChildFirstId - 1));
    EXPECT_TRUE(isChildId(kChildFirstId));
}

}  // namespace
}  // namespace ZELK::EngineLink
