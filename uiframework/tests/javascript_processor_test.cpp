#include "uiframework/javascript_processor.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace ZELK::UI {
namespace {

// Records every callback call as "id:result:error".
struct Calls {
    std::vector<std::string> seen;
    JavascriptProcessor::Callback callback(const std::string& id) {
        return [this, id](std::string result, std::string error) { seen.push_back(id + ":" + result + ":" + error); };
    }
};

// Without a browser nothing is sent, so the tables can be watched alone.
TEST(JavascriptProcessorTest, QueuedScriptsWaitForTheLoadThatIsUnderWay) {
    JavascriptProcessor processor;
    Calls calls;
    processor.evaluateJavascript("a", "1", calls.callback("a"));
    processor.evaluateJavascript("b", "2", calls.callback("b"));
    EXPECT_EQ(processor.deferredCount(), 2u);
    EXPECT_EQ(processor.pendingCount(), 0u);

    processor.onNavigationCompleted();
    EXPECT_TRUE(processor.isReady());
    EXPECT_EQ(processor.deferredCount(), 0u);
    EXPECT_EQ(processor.pendingCount(), 2u);

    // A new load: requests wait again, even though one load completed before.
    processor.resetReady();
    processor.evaluateJavascript("c", "3", calls.callback("c"));
    EXPECT_EQ(processor.deferredCount(), 1u);
    // A failed load never completes: the request keeps waiting.
    EXPECT_EQ(processor.pendingCount(), 2u);
    processor.onNavigationCompleted();
    EXPECT_EQ(processor.pendingCount(), 3u);

    // Replies in any order reach their own callbacks.
    EXPECT_TRUE(processor.onEvaluateReply("b", "two", ""));
    EXPECT_TRUE(processor.onEvaluateReply("a", "", "Uncaught Error: x"));
    EXPECT_EQ(calls.seen, (std::vector<std::string>{"b:two:", "a::Uncaught Error: x"}));
}

// Request "sent" went to a loaded page; "queued" waits for the next load.
void sendOneAndQueueOne(JavascriptProcessor& processor, Calls& calls) {
    processor.onNavigationCompleted();
    processor.evaluateJavascript("sent", "1", calls.callback("sent"));
    processor.resetReady();
    processor.evaluateJavascript("queued", "2", calls.callback("queued"));
}

TEST(JavascriptProcessorTest, RequestsOfAPageThatIsGoneAreAnsweredWithAnError) {
    JavascriptProcessor processor;
    Calls calls;
    sendOneAndQueueOne(processor, calls);

    // A reload is on its way: what was sent is lost, what is queued waits.
    processor.onPageGone("crashed", true);
    EXPECT_EQ(calls.seen, (std::vector<std::string>{"sent::crashed"}));
    EXPECT_FALSE(processor.isReady());
    processor.evaluateJavascript("later", "3", calls.callback("later"));
    EXPECT_EQ(processor.deferredCount(), 2u);

    // No page will come: the queue and every new request get the error.
    calls.seen.clear();
    processor.onPageGone("gone", false);
    EXPECT_EQ(calls.seen, (std::vector<std::string>{"queued::gone", "later::gone"}));
    processor.evaluateJavascript("after", "4", calls.callback("after"));
    EXPECT_EQ(calls.seen.back(), "after::gone");
    EXPECT_EQ(processor.deferredCount() + processor.pendingCount(), 0u);
    EXPECT_FALSE(processor.onEvaluateReply("sent", "late", "")) << "answered once";

    // A new load: requests wait for it again.
    processor.resetReady();
    processor.evaluateJavascript("next", "5", calls.callback("next"));
    EXPECT_EQ(processor.deferredCount(), 1u);
    processor.onNavigationCompleted();
    EXPECT_TRUE(processor.onEvaluateReply("next", "five", ""));
    EXPECT_EQ(calls.seen.back(), "next:five:");
}

TEST(JavascriptProcessorTest, AnEngineGoneForGoodAnswersEveryRequestEvenAfterALaterLoadStarts) {
    JavascriptProcessor processor;
    Calls calls;
    sendOneAndQueueOne(processor, calls);
    processor.onPageGone("lost", true);  // the engine went; a restart was still left then
    EXPECT_EQ(calls.seen, (std::vector<std::string>{"sent::lost"}));

    calls.seen.clear();
    processor.onEngineGone("gone");
    EXPECT_EQ(calls.seen, (std::vector<std::string>{"queued::gone"}));
    // A load started now never completes: requests still get the error.
    processor.resetReady();
    processor.evaluateJavascript("after a load", "3", calls.callback("after a load"));
    EXPECT_EQ(calls.seen.back(), "after a load::gone");
    EXPECT_EQ(processor.deferredCount() + processor.pendingCount(), 0u);
}

TEST(JavascriptProcessorTest, EachCallbackRunsAtMostOnce) {
    JavascriptProcessor processor;
    Calls calls;
    processor.onNavigationCompleted();
    processor.evaluateJavascript("id", "x", calls.callback("first"));
    // A second request under a pending id shares the first callback.
    processor.evaluateJavascript("id", "y", calls.callback("second"));
    EXPECT_TRUE(processor.onEvaluateReply("id", "r", ""));
    EXPECT_FALSE(processor.onEvaluateReply("id", "again", ""));
    EXPECT_FALSE(processor.onEvaluateReply("never-sent", "r", ""));
    EXPECT_EQ(calls.seen, (std::vector<std::string>{"first:r:"}));
    EXPECT_EQ(processor.pendingCount(), 0u);
}

TEST(JavascriptProcessorTest, ClosingTheBrowserDropsPendingReplies) {
    JavascriptProcessor processor;
    Calls calls;
    processor.onNavigationCompleted();
    for (int i = 0; i < 100; ++i) processor.evaluateJavascript(std::to_string(i), "x", calls.callback("c"));
    EXPECT_EQ(processor.pendingCount(), 100u);
    processor.setBrowser(nullptr);
    EXPECT_EQ(processor.pendingCount(), 0u);
    EXPECT_FALSE(processor.onEvaluateReply("5", "late", ""));
    EXPECT_TRUE(calls.seen.empty());
}

TEST(JavascriptProcessorTest, PageCallsNeedHandlerAndMessageAndKeepTheFirstOfEach) {
    struct Case {
        const char* name;
        bool handler;
        bool message;
        int runs;
    };
    const Case cases[] = {{"both", true, true, 1}, {"handlerOnly", true, false, 0}, {"messageOnly", false, true, 0}};
    for (const Case& c : cases) {
        JavascriptProcessor processor;
        std::vector<std::string> got;
        if (c.handler) {
            processor.addHandler(c.name, [&](std::string m) { got.push_back("first " + m); });
            processor.addHandler(c.name, [&](std::string m) { got.push_back("second " + m); });
        }
        if (c.message) {
            processor.addMessage(c.name, "m1");
            processor.addMessage(c.name, "m2");
        }
        processor.onProcessMessage(ProcessMessage{"BindObjectAsync", {std::string(c.name), std::nullopt}});
        ASSERT_EQ(static_cast<int>(got.size()), c.runs) << c.name;
        if (c.runs) {
            EXPECT_EQ(got[0], "first m1") << c.name;
        }
        // Names are case-sensitive.
        processor.onBindObject(std::string(c.name) + "X");
        EXPECT_EQ(static_cast<int>(got.size()), c.runs) << c.name;
    }
}

// Taken bindings answer no call until they are given back; a name
// registered in between keeps its newer handler and message.
TEST(JavascriptProcessorTest, TakenBindingsAnswerNothingUntilGivenBackUnderNamesNotTakenSince) {
    JavascriptProcessor processor;
    std::vector<std::string> got;
    for (const char* name : {"kept", "renewed"}) {
        processor.addHandler(name, [&got, name](std::string m) { got.push_back(std::string("old ") + name + " " + m); });
        processor.addMessage(name, "m");
    }
    JavascriptProcessor::Bindings taken = processor.takeBindings();
    processor.onBindObject("kept");
    EXPECT_TRUE(got.empty());
    processor.addHandler("renewed", [&](std::string m) { got.push_back("new renewed " + m); });
    processor.addMessage("renewed", "n");
    processor.giveBack(std::move(taken));
    processor.onBindObject("kept");
    processor.onBindObject("renewed");
    EXPECT_EQ(got, (std::vector<std::string>{"old kept m", "new renewed n"}));
}

TEST(JavascriptProcessorTest, MessageRouting) {
    JavascriptProcessor processor;
    EXPECT_FALSE(processor.onProcessMessage(ProcessMessage{"contextCreated", {}}));
    EXPECT_TRUE(processor.onProcessMessage(ProcessMessage{"evaluateJavascript", {std::string("nobody")}}));
    EXPECT_FALSE(processor.onProcessMessage(ProcessMessage{"other", {std::string("x")}}));
}

// A handler may register further handlers and evaluate scripts: it runs
// outside the processor's lock. Host threads and the engine thread use the
// tables at once.
TEST(JavascriptProcessorTest, HandlersRunOutsideTheLockAndThreadsShareTheTables) {
    JavascriptProcessor processor;
    int inner = 0;
    processor.addMessage("outer", "m");
    processor.addHandler("outer", [&](std::string) {
        processor.addHandler("later", [](std::string) {});
        processor.evaluateJavascript("from-handler", "x", [&](std::string, std::string) { ++inner; });
    });
    processor.onBindObject("outer");
    processor.onNavigationCompleted();
    EXPECT_TRUE(processor.onEvaluateReply("from-handler", "", ""));
    EXPECT_EQ(inner, 1);

    const auto handle = [](int i) { return std::string(1, 'h').append(std::to_string(i)); };
    std::thread host([&] {
        for (int i = 0; i < 2000; ++i) processor.evaluateJavascript(handle(i), "x", [](auto, auto) {});
    });
    std::thread engine([&] {
        for (int i = 0; i < 2000; ++i) {
            processor.resetReady();
            processor.onNavigationCompleted();
            processor.onEvaluateReply(handle(i), "", "");
        }
    });
    host.join();
    engine.join();
    processor.onNavigationCompleted();
    EXPECT_EQ(processor.deferredCount(), 0u);
}

}  // namespace
}  // namespace ZELK::UI
