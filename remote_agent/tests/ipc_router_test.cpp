/*
 * Tests that ZelkIPCMessageRouter parses message text as JSON and calls the handler's signIn or
 * signOut with the fields copied into a ZelkIPCMessage. RecordingHandler keeps each call with its
 * kind so the cases can check the routing, which members are read and which input is dropped.
 */
#include "remote_agent/net_file_logger.h"
#include "remote_agent/zelk_ipc_message_router.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Call {
    std::string kind;
    zelk::ZelkIPCMessage message;
};

class RecordingHandler : public zelk::ZelkIPCMessageHandler {
public:
    void signIn(const zelk::ZelkIPCMessage& message) override { calls.push_back({"in", message}); }
    void signOut(const zelk::ZelkIPCMessage& message) override { calls.push_back({"out", message}); }
    std::vector<Call> calls;
};

// Only a type of exactly "SignIn" reaches signIn; a lowercase or missing type goes to signOut, as
// does a top-level array. Members that are not strings stay empty, and text that is not JSON, or
// is empty, calls nothing.
TEST(ZelkIPCMessageRouterTest, RoutesByTypeAndReadsStringMembersOnly) {
    const struct {
        const char* text;
        const char* kind;  // "" when dropped
        const char* appId;
        const char* deviceId;
    } cases[] = {
        {R"({"type":"SignIn","appid":"100","pcName":"PC","playerId":"p","did":"d","playerToken":"t","zoneType":"z"})",
         "in", "100", "d"},
        {R"({"type":"signin","appid":"100"})", "out", "100", ""},
        {R"({"type":"SignOut","appid":"100","did":"d"})", "out", "100", "d"},
        {R"({"appid":100,"did":["d"]})", "out", "", ""},
        {R"([1,2])", "out", "", ""},
        {"not json at all", "", "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        auto handler = std::make_shared<RecordingHandler>();
        zelk::ZelkIPCMessageRouter(handler).route(c.text);
        if (*c.kind == '\0') {
            EXPECT_TRUE(handler->calls.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(handler->calls.size(), 1u) << c.text;
        EXPECT_EQ(handler->calls[0].kind, c.kind) << c.text;
        EXPECT_EQ(handler->calls[0].message.appId, c.appId) << c.text;
        EXPECT_EQ(handler->calls[0].message.deviceId, c.deviceId) << c.text;
    }
}

// An unknown member "x" is ignored, and each of the six known members lands in its own field, so
// the concatenation reads "abcdef" only when none is swapped or lost.
TEST(ZelkIPCMessageRouterTest, AllMembersReachTheirPlaces) {
    auto handler = std::make_shared<RecordingHandler>();
    zelk::ZelkIPCMessageRouter(handler).route(
        R"({"type":"SignIn","appid":"a","pcName":"b","playerId":"c","did":"d","playerToken":"e","zoneType":"f","x":"y"})");
    ASSERT_EQ(handler->calls.size(), 1u);
    const auto& m = handler->calls[0].message;
    EXPECT_EQ(m.appId + m.pcName + m.playerId + m.deviceId + m.playerToken + m.zoneType, "abcdef");
}

}  // namespace
