// The answers a browser's traffic handler sends for engine events, recorded
// at its command sink.

#include "uiframework/browser_traffic.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ZELK::UI {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct Sent {
    std::string sessionId;
    std::string method;
    json params;
};

class BrowserTrafficTest : public ::testing::Test {
protected:
    void SetUp() override {
        traffic = std::make_shared<BrowserTraffic>(
            [this](const std::string& session, const std::string& method, const std::string& params) {
                std::lock_guard<std::mutex> lock(mutex);
                sent.push_back({session, method, json::parse(params)});
                changed.notify_all();
            },
            [this] { return topLocal; }, [] { return std::shared_ptr<const ResourceResponder>(); });
        traffic->setOpener([this](const std::string& url) { opened.push_back(url); });
    }
    bool event(const std::string& method, const json& params) {
        return traffic->onEngineEvent("S1", method, json{{"method", method}, {"sessionId", "S1"}, {"params", params}}.dump());
    }
    bool waitForSent(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return sent.size() >= count; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Sent> sent;
    std::vector<std::string> opened;
    bool topLocal = true;
    std::shared_ptr<BrowserTraffic> traffic;
};

TEST_F(BrowserTrafficTest, DialogsAreAnsweredAtOnce) {
    const std::pair<const char*, bool> cases[] = {
        {"alert", true}, {"beforeunload", true}, {"confirm", false}, {"prompt", false}};
    for (const auto& [type, accept] : cases) {
        SCOPED_TRACE(type);
        sent.clear();
        EXPECT_TRUE(event("Page.javascriptDialogOpening", {{"type", type}, {"message", "m"}, {"url", "file:///x"}}));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].sessionId, "S1");
        EXPECT_EQ(sent[0].method, "Page.handleJavaScriptDialog");
        EXPECT_EQ(sent[0].params, (json{{"accept", accept}}));
    }
}

TEST_F(BrowserTrafficTest, OnlyWebAddressesOpenedByAGesturePopUp) {
    struct Case {
        const char* url;
        bool gesture;
        bool opened;
    };
    const Case cases[] = {
        {"https://example.test/page", true, true}, {"https://example.test/page", false, false},
        {"file:///etc/passwd", true, false},       {"zelklauncher:?x=1", true, false},
        {"javascript:alert(1)", true, false},      {"https://", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        opened.clear();
        EXPECT_TRUE(event("Page.windowOpen", {{"url", c.url}, {"windowName", ""}, {"userGesture", c.gesture}}));
        EXPECT_EQ(opened, c.opened ? std::vector<std::string>{c.url} : std::vector<std::string>{});
    }
    EXPECT_TRUE(sent.empty());
}

TEST_F(BrowserTrafficTest, OnlyACompletedDownloadRaisesTheAlert) {
    EXPECT_TRUE(event("Page.downloadWillBegin", {{"guid", "g1"}, {"suggestedFilename", "a.bin"}, {"url", "http://x/a"}}));
    EXPECT_TRUE(event("Page.downloadProgress", {{"guid", "g1"}, {"state", "inProgress"}}));
    EXPECT_TRUE(event("Page.downloadWillBegin", {{"guid", "g2"}, {"suggestedFilename", "b.bin"}, {"url", "http://x/b"}}));
    EXPECT_TRUE(event("Page.downloadProgress", {{"guid", "g2"}, {"state", "canceled"}}));
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(event("Page.downloadProgress", {{"guid", "g1"}, {"state", "completed"}}));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "Runtime.evaluate");
    EXPECT_EQ(sent[0].params["expression"], BrowserTraffic::downloadCompleteScript());
    EXPECT_EQ(BrowserTraffic::downloadCompleteScript().size(), 45u);
}

TEST_F(BrowserTrafficTest, PausedRequestsAreAnsweredOnTheIoWorkerToTheirSession) {
    const json paused{{"requestId", "r1"},
                      {"request", {{"url", "http://127.0.0.1:9/evil.js"}, {"method", "GET"}}},
                      {"frameId", "F"},
                      {"resourceType", "Script"}};
    EXPECT_TRUE(event("Fetch.requestPaused", paused));
    topLocal = false;
    json second = paused;
    second["requestId"] = "r2";
    EXPECT_TRUE(event("Fetch.requestPaused", second));
    EXPECT_TRUE(event("Fetch.authRequired", {{"requestId", "r3"}}));
    ASSERT_TRUE(waitForSent(3));
    std::lock_guard<std::mutex> lock(mutex);
    std::map<std::string, std::string> byRequest;
    for (const Sent& s : sent) {
        EXPECT_EQ(s.sessionId, "S1");
        byRequest[s.params["requestId"]] = s.method;
    }
    EXPECT_EQ(byRequest, (std::map<std::string, std::string>{{"r1", "Fetch.failRequest"},
                                                              {"r2", "Fetch.continueRequest"},
                                                              {"r3", "Fetch.continueWithAuth"}}));
    EXPECT_FALSE(event("Page.frameNavigated", {{"frame", {{"id", "F"}}}}));
}

TEST_F(BrowserTrafficTest, TheVetoIsAskedForWebAndFileDocumentsOnly) {
    std::vector<std::string> asked;
    auto veto = [&](const std::string&, const std::string& url) {
        asked.push_back(url);
        return url == "https://blocked.test/";
    };
    auto paused = [&](const std::string& id, const std::string& url, const std::string& type) {
        EXPECT_TRUE(traffic->onEngineEvent(
            "S1", "Fetch.requestPaused",
            json{{"method", "Fetch.requestPaused"},
                 {"params", {{"requestId", id}, {"request", {{"url", url}, {"method", "GET"}}}, {"resourceType", type}}}}
                .dump(),
            veto));
    };
    paused("r1", "https://blocked.test/", "Document");
    ASSERT_EQ(sent.size(), 1u) << "answered at once, not on the worker";
    EXPECT_EQ(sent[0].method, "Fetch.failRequest");
    EXPECT_EQ(sent[0].params["errorReason"], "Aborted");
    paused("r2", "https://ok.test/", "Document");
    paused("r3", "file:///page.html", "Document");
    paused("r4", "https://blocked.test/", "Script");
    paused("r5", "zelksdkcustomscheme://resources/a.html", "Document");
    EXPECT_EQ(asked, (std::vector<std::string>{"https://blocked.test/", "https://ok.test/", "file:///page.html"}));
    ASSERT_TRUE(waitForSent(5));
}

}  // namespace
}  // namespace ZELK::UI
