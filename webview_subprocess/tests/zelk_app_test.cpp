/*
 * Tests ZelkApp and TargetManager against FakePort, which records every DevTools command with its
 * reply handler and every message meant for the library. The fixture builds one browser session
 * step by step: the createTarget reply, a paused attach, answers to the setup commands, a
 * top-frame navigation and three execution contexts. It then clears the sent messages so each test
 * sees only its own traffic. Tests feed binding calls, context events and library messages to the
 * app, and answer the captured commands by hand. They check which calls reach the library, how
 * evaluate replies are worded, and that malformed input is dropped without throwing.
 */
#include "webview_subprocess/zelk_app.h"

#include "webview_subprocess/target_manager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace ZELK::WebviewSubprocess {
namespace {

using nlohmann::json;

// Records commands and library messages; replies are given by the test.
class FakePort : public DevToolsPort {
public:
    // One recorded command; onReply stays callable so a test can answer it later, in any order.
    struct Command {
        std::string method;
        json params;
        std::string sessionId;
        ReplyHandler onReply;
    };
    void command(const std::string& method, const json& params, const std::string& sessionId,
                 ReplyHandler onReply) override {
        commands.push_back({method, params, sessionId, std::move(onReply)});
    }
    void toLibrary(const json& message) override { sent.push_back(message); }

    // Answers every command not yet answered with an empty result.
    void answerAll() {
        // The bound is read again on each pass, so commands that a handler adds are answered in
        // the same call.
        for (std::size_t i = answered; i < commands.size(); ++i) {
            // Moved forward before the handler runs, so the same command is never answered twice.
            answered = i + 1;
            if (commands[i].onReply) commands[i].onReply(json{{"id", 1}, {"result", json::object()}});
        }
    }

    std::vector<Command> commands;
    // Index of the first command answerAll has not answered. Tests that answer a command by hand
    // move it past that command.
    std::size_t answered = 0;
    std::vector<json> sent;
};

// One browser with page session "P" (target "T") showing file:///p.html, a
// same-process iframe "F" and an isolated world in the top frame.
class ZelkAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        targets.createBrowser(json{{"zelk", "createBrowser"}, {"browser", 4}});
        // Answers createTarget with target id "T", which becomes the page's main frame id.
        port.commands.back().onReply(json{{"result", {{"targetId", "T"}}}});
        // Keeps answerAll from answering createTarget a second time with an empty result.
        port.answered = port.commands.size();
        targets.onAttached(json{{"sessionId", "P"},
                                {"targetInfo", {{"type", "page"}, {"targetId", "T"}}},
                                {"waitingForDebugger", true}},
                           "");
        // Answers the session's setup commands with empty results, which completes the attach.
        port.answerAll();
        // Sets the top document URL that the caller check compares stacks against.
        targets.onFrameNavigated("P", json{{"frame", {{"id", "T"}, {"url", "file:///p.html"}}}});
        // Context 1 is the top frame's default world, 2 is iframe F's default world, and 3 is an
        // isolated world in the top frame.
        context(1, "T", true);
        context(2, "F", true);
        context(3, "T", false);
        // Drops the sessionAttached and contextCreated notices produced during setup.
        port.sent.clear();
    }

    void context(long long id, const std::string& frame, bool isDefault) {
        app.onContextCreated("P", json{{"context", {{"id", id}, {"auxData", {{"frameId", frame}, {"isDefault", isDefault}}}}}});
    }

    // The payload travels as JSON text, as a page binding delivers it.
    void call(long long contextId, json payload, const std::string& session = "P") {
        app.onBindingCalled(session, json{{"name", "__zelkBridge"},
                                          {"executionContextId", contextId},
                                          {"payload", payload.dump()}});
    }

    // Builds a stack in the engine's shape: an "Error" line, the BindObjectAsync frame, then the
    // caller. By default the caller is the page's own file.
    static json payload(const std::string& name, int argc, const std::string& caller = "file:///p.html:1:1") {
        return json{{"name", name}, {"argc", argc}, {"stack", "Error\n    at BindObjectAsync (<anonymous>:1:1)\n    at " + caller}};
    }

    // Members are built in this order, so targets and app can take references to the members
    // declared before them.
    FakePort port;
    TargetManager targets{port};
    ZelkApp app{port, targets};
};

TEST_F(ZelkAppTest, SetUpReportsTheSessionOnceEveryStepIsAnswered) {
    FakePort fresh;
    TargetManager manager(fresh);
    manager.createBrowser(json{{"zelk", "createBrowser"}, {"browser", 9}, {"width", 640}, {"height", 480}});
    // The attach may come before createTarget's answer: the target waits paused.
    manager.onAttached(json{{"sessionId", "S"}, {"targetInfo", {{"type", "page"}, {"targetId", "X"}}}, {"waitingForDebugger", true}}, "");
    // An attach that arrives before createTarget's reply is held, not registered yet.
    EXPECT_EQ(manager.session("S"), nullptr);
    fresh.commands[0].onReply(json{{"result", {{"targetId", "X"}}}});
    // The reply above was given by hand, so answerAll starts after it.
    fresh.answered = 1;
    ASSERT_NE(manager.session("S"), nullptr);
    // Nothing is reported while setup commands remain unanswered.
    EXPECT_TRUE(fresh.sent.empty());
    fresh.answerAll();
    ASSERT_EQ(fresh.sent.size(), 1u);
    EXPECT_EQ(fresh.sent[0].value("zelk", ""), "sessionAttached");
    EXPECT_EQ(fresh.sent[0].value("browser", 0), 9);
    bool sized = false;
    // The last device-metrics override must carry the width given to createBrowser.
    for (const auto& c : fresh.commands) {
        if (c.method == "Emulation.setDeviceMetricsOverride") sized = c.params.value("width", 0) == 640;
    }
    EXPECT_TRUE(sized);
    // Pop-ups are closed; unknown targets are let go.
    manager.onAttached(json{{"sessionId", "Q"}, {"targetInfo", {{"type", "page"}, {"targetId", "Y"}, {"openerId", "X"}}}}, "");
    EXPECT_EQ(fresh.commands.back().method, "Target.closeTarget");
    manager.onAttached(json{{"sessionId", "W"}, {"targetInfo", {{"type", "service_worker"}, {"targetId", "Z"}}}, {"waitingForDebugger", true}}, "");
    EXPECT_EQ(fresh.commands.back().method, "Target.detachFromTarget");
    // The service worker is first released from its debugger pause, then detached.
    EXPECT_EQ(fresh.commands[fresh.commands.size() - 2].method, "Runtime.runIfWaitingForDebugger");
}

TEST_F(ZelkAppTest, OnlyTheTopFramesDefaultWorldReachesTheLibrary) {
    struct Case {
        const char* name;
        long long context;
        json payload;
        std::string session;
        bool delivered;
    };
    const Case cases[] = {
        {"top frame", 1, payload("n", 1), "P", true},
        {"iframe", 2, payload("n", 1), "P", false},
        {"isolated world", 3, payload("n", 1), "P", false},
        {"unknown context", 99, payload("n", 1), "P", false},
        {"unknown session", 1, payload("n", 1), "Z", false},
        {"remote script on a local page", 1, payload("n", 1, "https://cdn.example/x.js:1:1"), "P", false},
        {"no argument", 1, payload("", 0), "P", false},
        {"not a payload", 1, json("text"), "P", false},
    };
    // Every case runs against the same fixture; a refused call leaves the known contexts
    // unchanged.
    for (const Case& c : cases) {
        port.sent.clear();
        call(c.context, c.payload, c.session);
        EXPECT_EQ(port.sent.size(), c.delivered ? 1u : 0u) << c.name;
    }
}

TEST_F(ZelkAppTest, PageCallCarriesTheNameAndANullPerFurtherArgument) {
    call(1, payload("a", 3));
    ASSERT_EQ(port.sent.size(), 1u);
    // argc 3 becomes the name followed by two nulls, and frameId is the calling context's frame.
    EXPECT_EQ(port.sent[0], (json{{"pm", "BindObjectAsync"}, {"browser", 4}, {"frameId", "T"}, {"args", {"a", nullptr, nullptr}}}));
}

// The library's scripts carry the page's evaluate source; calls whose run
// began in them count as the page's own, until the next document.
TEST_F(ZelkAppTest, EvaluatedScriptsCarryTheDocumentsOwnSource) {
    // Sends an evaluate request, checks that the Runtime.evaluate expression is the script
    // followed by a sourceURL comment, and returns what follows the marker. std::min keeps substr
    // in range when the expression is shorter than the marker.
    auto evaluateSource = [&] {
        app.onProcessMessage(json{{"pm", "evaluateJavascript"}, {"browser", 4}, {"frameId", "T"}, {"args", {"id", "go()", "", ""}}});
        const std::string expression = port.commands.back().params.value("expression", "");
        const std::string marker = "go()\n//# sourceURL=";
        EXPECT_EQ(expression.rfind(marker, 0), 0u) << expression;
        return expression.substr(std::min(marker.size(), expression.size()));
    };
    // The caller frame has the shape of an event-listener frame whose source is the given name.
    auto delivered = [&](const std::string& caller) {
        port.sent.clear();
        call(1, payload("n", 1, "HTMLButtonElement.<anonymous> (" + caller + ":1:80)"));
        return port.sent.size() == 1;
    };
    const std::string first = evaluateSource();
    EXPECT_EQ(first.rfind("zelk-evaluate-", 0), 0u);
    // The source is the fixed prefix followed by 32 more characters.
    EXPECT_EQ(first.size(), std::string("zelk-evaluate-").size() + 32);
    EXPECT_EQ(evaluateSource(), first) << "one source per document";
    EXPECT_TRUE(delivered(first));
    // A source of the same shape but a different value is refused, so acceptance needs the exact
    // source.
    EXPECT_FALSE(delivered("zelk-evaluate-" + std::string(32, '0')));
    // Answers the second evaluate, since binding calls send no commands.
    port.commands.back().onReply(json{{"result", {{"result", {{"type", "string"}, {"value", "r"}}}}}});
    EXPECT_EQ(port.sent.back()["args"], (json{"id", "go()", "r", ""})) << "the reply names the script as sent";

    // A new document in the top frame gets a new evaluate source.
    targets.onFrameNavigated("P", json{{"frame", {{"id", "T"}, {"url", "file:///q.html"}}}});
    const std::string second = evaluateSource();
    EXPECT_NE(second, first);
    EXPECT_FALSE(delivered(first)) << "a source of the earlier document";
    EXPECT_TRUE(delivered(second));
}

TEST_F(ZelkAppTest, ContextsOfTheDefaultWorldAreReported) {
    context(7, "T", true);
    context(8, "T", false);
    // Only context 7 is reported, because context 8 is an isolated world.
    ASSERT_EQ(port.sent.size(), 1u);
    EXPECT_EQ(port.sent[0].value("pm", ""), "contextCreated");
    EXPECT_EQ(port.sent[0]["args"], json::array());
    // After the contexts are cleared, a call from a forgotten context is refused.
    app.onContextsCleared("P");
    port.sent.clear();
    call(1, payload("n", 1));
    EXPECT_TRUE(port.sent.empty());
}

// A string result fills the third arg, and exception details fill the fourth with the first line
// of the description or the thrown value. An error reply with no result sends nothing.
TEST_F(ZelkAppTest, EvaluateRepliesWithStringResultOrExceptionText) {
    struct Case {
        const char* name;
        json reply;
        std::optional<std::pair<std::string, std::string>> sent;
    };
    const Case cases[] = {
        {"string", json{{"result", {{"result", {{"type", "string"}, {"value", "abc"}}}}}}, std::make_pair("abc", "")},
        {"number", json{{"result", {{"result", {{"type", "number"}, {"value", 42}}}}}}, std::make_pair("", "")},
        {"error",
         json{{"result",
               {{"exceptionDetails",
                 {{"text", "Uncaught"}, {"exception", {{"type", "object"}, {"description", "Error: x\n    at <anonymous>:1:7"}}}}}}}},
         std::make_pair("", "Uncaught Error: x")},
        {"thrown string",
         json{{"result", {{"exceptionDetails", {{"text", "Uncaught"}, {"exception", {{"type", "string"}, {"value", "s"}}}}}}}},
         std::make_pair("", "Uncaught s")},
        {"no context", json{{"error", {{"code", -32000}, {"message", "Cannot find context"}}}}, std::nullopt},
    };
    for (const Case& c : cases) {
        port.sent.clear();
        app.onProcessMessage(json{{"pm", "evaluateJavascript"}, {"browser", 4}, {"frameId", "T"}, {"args", {"id1", "script", "", ""}}});
        ASSERT_EQ(port.commands.back().method, "Runtime.evaluate") << c.name;
        // Browser 4 maps to page session P, so the command goes there.
        EXPECT_EQ(port.commands.back().sessionId, "P") << c.name;
        port.commands.back().onReply(c.reply);
        if (!c.sent) {
            EXPECT_TRUE(port.sent.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(port.sent.size(), 1u) << c.name;
        EXPECT_EQ(port.sent[0]["args"], (json{"id1", "script", c.sent->first, c.sent->second})) << c.name;
    }
    // Other messages and unknown browsers do nothing.
    const std::size_t commands = port.commands.size();
    app.onProcessMessage(json{{"pm", "other"}, {"browser", 4}, {"args", {"x"}}});
    app.onProcessMessage(json{{"pm", "evaluateJavascript"}, {"browser", 5}, {"args", {"id", "s", "", ""}}});
    EXPECT_EQ(port.commands.size(), commands);
}

TEST_F(ZelkAppTest, GuardAndProbeReportsBecomeNotices) {
    // Calls any binding name, unlike call, which always uses the bridge binding.
    auto report = [&](const char* binding, long long contextId, json payload) {
        port.sent.clear();
        app.onBindingCalled("P", json{{"name", binding}, {"executionContextId", contextId}, {"payload", payload.dump()}});
    };
    // The notice's topFrame comes from the calling context, not from the payload.
    report("__zelkNav", 1, json{{"url", "zelksdk://?a=1"}, {"topFrame", true}});
    ASSERT_EQ(port.sent.size(), 1u);
    EXPECT_EQ(port.sent[0], (json{{"zelk", "navigationRequest"}, {"browser", 4}, {"frameId", "T"}, {"topFrame", true},
                                  {"url", "zelksdk://?a=1"}}));
    // Context 2 belongs to iframe F, so topFrame is false even though the payload says nothing.
    report("__zelkNav", 2, json{{"url", "zelkpromotion://x"}});
    ASSERT_EQ(port.sent.size(), 1u);
    EXPECT_EQ(port.sent[0].value("topFrame", true), false) << "an iframe's context";
    report("__zelkUi", 1, json{{"inputMode", "email"}});
    ASSERT_EQ(port.sent.size(), 1u);
    EXPECT_EQ(port.sent[0], (json{{"zelk", "ui"}, {"browser", 4}, {"inputMode", "email"}}));
    report("__zelkUi", 1, json{{"composition", json::array({json::array({10.4, 20, 8.6, 18})})}});
    ASSERT_EQ(port.sent.size(), 1u);
    // lround takes 10.4 to 10 and 8.6 to 9.
    EXPECT_EQ(port.sent[0], (json{{"zelk", "ui"}, {"browser", 4}, {"composition", json::array({json::array({10, 20, 9, 18})})}}))
        << "whole view pixels";
    // Three numbers, a string value, a value outside ±1e6, and a non-array each drop the whole
    // notice.
    for (const json& bad : {json::array({json::array({1, 2, 3})}), json::array({json::array({1, 2, 3, "4"})}),
                            json::array({json::array({1e9, 2, 3, 4})}), json(7)}) {
        report("__zelkUi", 1, json{{"composition", bad}});
        EXPECT_TRUE(port.sent.empty()) << bad.dump();
    }
    report("__zelkNav", 1, json{{"url", 5}});
    EXPECT_TRUE(port.sent.empty()) << "no address, no notice";
}

// Members of the wrong type or size, as a page or a fuzzer sends them, are
// dropped without throwing.
TEST_F(ZelkAppTest, BadlyTypedMembersAreDropped) {
    // String id, out-of-range id, wrongly typed auxData members, a non-object context, and params
    // that are an array.
    const json badContexts[] = {
        json{{"context", {{"id", "1"}, {"auxData", {{"frameId", "T"}, {"isDefault", true}}}}}},
        json{{"context", {{"id", 1e300}, {"auxData", {{"frameId", "T"}, {"isDefault", true}}}}}},
        json{{"context", {{"id", 9}, {"auxData", {{"frameId", 5}, {"isDefault", "yes"}}}}}},
        json{{"context", "none"}},
        json::array(),
    };
    for (const json& params : badContexts) EXPECT_NO_THROW(app.onContextCreated("P", params)) << params.dump();
    // An out-of-range context id, a huge or oversized argc with a missing or empty stack, wrongly
    // typed name and argc, a non-string binding name, and unterminated JSON with an unpaired
    // surrogate escape.
    const json badCalls[] = {
        json{{"name", "__zelkBridge"}, {"executionContextId", 1e300}, {"payload", payload("n", 1).dump()}},
        json{{"name", "__zelkBridge"}, {"executionContextId", 1}, {"payload", json{{"name", "n"}, {"argc", 1e18}}.dump()}},
        json{{"name", "__zelkBridge"}, {"executionContextId", 1},
             {"payload", json{{"name", "n"}, {"argc", 1LL << 40}, {"stack", ""}}.dump()}},
        json{{"name", "__zelkBridge"}, {"executionContextId", 1}, {"payload", json{{"name", 3}, {"argc", "1"}}.dump()}},
        json{{"name", 7}, {"executionContextId", 1}},
        json{{"name", "__zelkBridge"}, {"executionContextId", 1}, {"payload", "{\"name\":\"\\udc00\",\"argc\":1"}},
    };
    for (const json& params : badCalls) {
        port.sent.clear();
        EXPECT_NO_THROW(app.onBindingCalled("P", params)) << params.dump();
        EXPECT_TRUE(port.sent.empty()) << params.dump();
    }
    // A string browser id, a non-array args, and a non-string pm.
    EXPECT_NO_THROW(app.onProcessMessage(json{{"pm", "evaluateJavascript"}, {"browser", "4"}, {"args", {"id", "s"}}}));
    EXPECT_NO_THROW(app.onProcessMessage(json{{"pm", "evaluateJavascript"}, {"browser", 4}, {"args", "x"}}));
    EXPECT_NO_THROW(app.onProcessMessage(json{{"pm", 1}}));
}

TEST_F(ZelkAppTest, AnUnreadableEvaluateResultIsAnsweredWithAnError) {
    // A null reply, an object with neither result nor error, and a bare string.
    const json replies[] = {json(), json{{"id", 1}, {"skipped", true}}, json("text")};
    for (const json& reply : replies) {
        port.sent.clear();
        // Only two args are sent, and the reply is still padded to four.
        app.onProcessMessage(json{{"pm", "evaluateJavascript"}, {"browser", 4}, {"frameId", "T"}, {"args", {"id9", "s"}}});
        port.commands.back().onReply(reply);
        ASSERT_EQ(port.sent.size(), 1u) << reply.dump();
        const json args = port.sent[0]["args"];
        EXPECT_EQ(args[0], "id9");
        EXPECT_EQ(args[2], "");
        EXPECT_NE(args[3], "") << reply.dump();
    }
}

}  // namespace
}  // namespace ZELK::WebviewSubprocess
