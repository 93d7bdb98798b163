// The answers a browser's traffic handler sends for engine events, recorded
// at its command sink.

#include "uiframework/browser_traffic.h"

#include "platform/file_system.h"
#include "testsupport/fake_tools.h"
#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ZELK::UI {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One command captured at the sink, with its params parsed back from the JSON text.
struct Sent {
    std::string sessionId;
    std::string method;
    json params;
};

class BrowserTrafficTest : public ::testing::Test {
protected:
    // The callbacks are, in order, the command sink, the frame probe, and a responder source that
    // always returns null, so no custom-scheme responder is registered here.
    void SetUp() override {
        traffic = std::make_shared<BrowserTraffic>(
            [this](const std::string& session, const std::string& method, const std::string& params) {
                // The sink can be called from the traffic's worker threads. It locks and wakes
                // waitForSent.
                std::lock_guard<std::mutex> lock(mutex);
                sent.push_back({session, method, json::parse(params)});
                changed.notify_all();
            },
            [this](const std::string& session, const std::string& frame, std::function<void(bool)> answer) {
                // Answers at once: a frame counts as remote exactly when documentLocal is false.
                // Each question is logged as "session frame".
                probed.push_back(session + " " + frame);
                answer(!documentLocal);
            },
            [] { return std::shared_ptr<const ResourceResponder>(); });
        // Records addresses instead of starting a browser.
        traffic->setOpener([this](const std::string& url) { opened.push_back(url); });
    }
    bool event(const std::string& method, const json& params) {
        // Every event goes to session S1, with the method given both as the argument and inside
        // the JSON message.
        return traffic->onEngineEvent("S1", method, json{{"method", method}, {"sessionId", "S1"}, {"params", params}}.dump());
    }
    bool waitForSent(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        // Waits up to ten seconds for at least count commands, which may be sent from other
        // threads. Returns false on timeout.
        return changed.wait_for(lock, 10s, [&] { return sent.size() >= count; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Sent> sent;
    std::vector<std::string> opened;
    bool documentLocal = true;
    std::vector<std::string> probed;  // "session frame" the frame probe was asked about
    std::shared_ptr<BrowserTraffic> traffic;
};

TEST_F(BrowserTrafficTest, DialogsAreAnsweredAtOnce) {
    // With no box set, alert and beforeunload are accepted and confirm and prompt are declined.
    // Each is answered before the event call returns.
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

// With a box to show it in, the page's alert is answered only once the box
// is closed, or at once when no box could be shown; the other dialogs never
// reach the box.
TEST_F(BrowserTrafficTest, AnAlertIsAnsweredWhenItsBoxCloses) {
    // Runs once with the box reporting it was shown and once reporting it was not. The alert's
    // answer waits for the box either way.
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "not shown");
        sent.clear();
        std::promise<void> closed;
        std::shared_future<void> closing = closed.get_future().share();
        std::vector<std::string> texts;
        std::promise<void> asked;
        // The box blocks on closing so the test can inspect what was sent while it is open; asked
        // signals that the box was called.
        traffic->setAlertBox([&, closing](const std::string& text) {
            texts.push_back(text);
            asked.set_value();
            closing.wait();
            return shown;
        });
        // The confirm goes first and is answered at once, which shows that only alerts are routed
        // to the box.
        EXPECT_TRUE(event("Page.javascriptDialogOpening", {{"type", "confirm"}, {"message", "c"}, {"url", "file:///x"}}));
        EXPECT_TRUE(event("Page.javascriptDialogOpening",
                          {{"type", "alert"}, {"message", "Saved <b>1</b>"}, {"url", "file:///x"}}));
        // The alert event has already returned while the box still blocks, so the box runs off the
        // caller's thread.
        ASSERT_EQ(asked.get_future().wait_for(10s), std::future_status::ready);
        {
            std::lock_guard<std::mutex> lock(mutex);
            ASSERT_EQ(sent.size(), 1u) << "only the confirm is answered while the box is open";
            EXPECT_EQ(sent[0].params, (json{{"accept", false}}));
        }
        // Closing the box lets the traffic send the alert's answer, which accepts whether or not
        // the box was shown.
        closed.set_value();
        ASSERT_TRUE(waitForSent(2));
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(sent[1].sessionId, "S1");
        EXPECT_EQ(sent[1].method, "Page.handleJavaScriptDialog");
        EXPECT_EQ(sent[1].params, (json{{"accept", true}}));
        // The message reaches the box unchanged, markup included.
        EXPECT_EQ(texts, std::vector<std::string>{"Saved <b>1</b>"});
    }
}

TEST_F(BrowserTrafficTest, OnlyWebAddressesOpenedByAGesturePopUp) {
    struct Case {
        const char* url;
        bool gesture;
        bool opened;
    };
    // Only a gesture-opened http or https address with a host reaches the opener. File,
    // application-scheme, javascript and host-less addresses are dropped even with a gesture.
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
    // Pop-ups are handled by the opener alone; no command goes to the engine.
    EXPECT_TRUE(sent.empty());
}

// Downloads as the engine reports them, with the file it saved under the
// guid written here; the save dialog is the fake zenity.
class DownloadTest : public BrowserTrafficTest {
protected:
    // Downloads are staged under their guid in a temporary folder. Accepted files end up in the
    // documents folder.
    void SetUp() override {
        BrowserTrafficTest::SetUp();
        traffic->setDownloadFolder([this] { return staging.path(); });
        fs::create_directories(documents());
    }
    void TearDown() override {
        // These variables decide whether a display is seen and what the fake dialog tool does.
        // They are cleared so that later tests run headless.
        for (const char* name : {"DISPLAY", "ZELK_FAKE_ZENITY_ANSWER", "ZELK_FAKE_ZENITY_WAIT"}) ::unsetenv(name);
    }
    static fs::path documents() { return Platform::FileSystem::documentDirectory(); }
    // The engine starts a download and has saved all of it.
    void downloaded(const std::string& guid, const std::string& name, const std::string& bytes) {
        // The staged file is written between inProgress and completed, as the engine would write
        // it.
        EXPECT_TRUE(event("Page.downloadWillBegin", {{"guid", guid}, {"suggestedFilename", name}, {"url", "http://x/" + name}}));
        EXPECT_TRUE(event("Page.downloadProgress", {{"guid", guid}, {"state", "inProgress"}}));
        TestSupport::writeFile(staging / guid, bytes);
        EXPECT_TRUE(event("Page.downloadProgress", {{"guid", guid}, {"state", "completed"}}));
    }
    // Copies under the lock, because answers may come from a worker thread.
    std::vector<Sent> sentNow() {
        std::lock_guard<std::mutex> lock(mutex);
        return sent;
    }

    TestSupport::FakeTools tools;
    TestSupport::TempDir staging{"staging"};
    TestSupport::TempDir dir{"answers"};
};

TEST_F(DownloadTest, HeadlessTheProposalIsTakenWithoutOverwritingAFile) {
    // The existing file must survive. Headless, the suggested name gets " (1)" before its
    // extension.
    TestSupport::writeFile(documents() / "report.bin", "older");
    downloaded("g1", "report.bin", "newer");
    // Completion is announced by evaluating a fixed script in the page.
    ASSERT_TRUE(waitForSent(1));
    EXPECT_EQ(sentNow()[0].method, "Runtime.evaluate");
    EXPECT_EQ(sentNow()[0].params["expression"], BrowserTraffic::downloadCompleteScript());
    EXPECT_EQ(BrowserTraffic::downloadCompleteScript().size(), 45u);
    EXPECT_EQ(TestSupport::readFile(documents() / "report (1).bin"), "newer");
    EXPECT_EQ(TestSupport::readFile(documents() / "report.bin"), "older");
    // Nothing is left in staging under the guid.
    EXPECT_FALSE(fs::exists(staging / "g1"));
    // With DISPLAY unset, no save dialog is started.
    EXPECT_TRUE(tools.callsOf("zenity").empty());
}

TEST_F(DownloadTest, OnADisplayTheSaveDialogSaysWhereItGoes) {
    ::setenv("DISPLAY", ":99", 1);
    // The fake dialog tool answers with the path written in this file.
    TestSupport::writeFile(dir / "answer", (dir / "chosen.bin").string() + "\n");
    ::setenv("ZELK_FAKE_ZENITY_ANSWER", (dir / "answer").c_str(), 1);
    // The suggested name contains "../". The dialog is offered only its last part, inside the
    // documents folder.
    downloaded("g2", "../setup.bin", "bytes");
    ASSERT_TRUE(waitForSent(1));
    EXPECT_EQ(sentNow()[0].method, "Runtime.evaluate");
    EXPECT_EQ(TestSupport::readFile(dir / "chosen.bin"), "bytes");
    EXPECT_FALSE(fs::exists(documents() / "setup.bin"));
    // The dialog is started once, with the save and overwrite-confirm switches and the proposed
    // path.
    EXPECT_EQ(tools.callsOf("zenity"),
              (std::vector<std::vector<std::string>>{{"--file-selection", "--save", "--confirm-overwrite",
                                                      "--filename=" + (documents() / "setup.bin").string()}}));
}

TEST_F(DownloadTest, ACancelInTheDialogCancelsTheDownloadAndKeepsNothing) {
    ::setenv("DISPLAY", ":99", 1);  // no answer: the fake zenity cancels
    downloaded("g3", "c.bin", "bytes");
    ASSERT_TRUE(waitForSent(1));
    // A cancelled dialog makes the traffic cancel the download at the engine.
    EXPECT_EQ(sentNow()[0].method, "Browser.cancelDownload");
    EXPECT_EQ(sentNow()[0].params, (json{{"guid", "g3"}}));
    EXPECT_TRUE(event("Page.downloadProgress", {{"guid", "g3"}, {"state", "canceled"}}));
    // Gives any late message time to arrive before checking that none was sent.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(sentNow().size(), 1u) << "no alert";
    EXPECT_FALSE(fs::exists(staging / "g3"));
    EXPECT_FALSE(fs::exists(documents() / "c.bin"));
}

TEST_F(DownloadTest, ADownloadTheEngineEndsClosesItsDialogAndShowsNothing) {
    ::setenv("DISPLAY", ":99", 1);
    ::setenv("ZELK_FAKE_ZENITY_WAIT", "1", 1);
    EXPECT_TRUE(event("Page.downloadWillBegin", {{"guid", "g4"}, {"suggestedFilename", "d.bin"}, {"url", "http://x/d"}}));
    ASSERT_TRUE(tools.waitForCalls("zenity", 1));
    TestSupport::writeFile(staging / "g4", "part");
    // An interrupted download removes the partial staged file and closes its dialog.
    EXPECT_TRUE(event("Page.downloadProgress", {{"guid", "g4"}, {"state", "interrupted"}}));
    EXPECT_FALSE(fs::exists(staging / "g4"));
    std::this_thread::sleep_for(300ms);  // the closed dialog's answer has come by now
    EXPECT_TRUE(sentNow().empty());
    EXPECT_FALSE(fs::exists(documents() / "d.bin"));
}

TEST_F(BrowserTrafficTest, PausedRequestsAreAnsweredOnTheIoWorkerToTheirSession) {
    // A script from a non-local address in frame F; whether it loads depends on how the probe
    // judges F's document.
    const json paused{{"requestId", "r1"},
                      {"request", {{"url", "http://127.0.0.1:9/evil.js"}, {"method", "GET"}}},
                      {"frameId", "F"},
                      {"resourceType", "Script"}};
    // The probe reports a local document, so this script is failed.
    EXPECT_TRUE(event("Fetch.requestPaused", paused));
    // From here the probe reports a remote document, whose scripts are continued.
    documentLocal = false;
    json second = paused;
    second["requestId"] = "r2";
    EXPECT_TRUE(event("Fetch.requestPaused", second));
    // Auth challenges are answered without asking the probe.
    EXPECT_TRUE(event("Fetch.authRequired", {{"requestId", "r3"}}));
    json image = paused;
    image["requestId"] = "r4";
    image["resourceType"] = "Image";
    // Images do not ask the probe and are continued.
    EXPECT_TRUE(event("Fetch.requestPaused", image));
    ASSERT_TRUE(waitForSent(4));
    EXPECT_EQ(probed, (std::vector<std::string>{"S1 F", "S1 F"})) << "only scripts from elsewhere ask for their document";
    std::lock_guard<std::mutex> lock(mutex);
    std::map<std::string, std::string> byRequest;
    for (const Sent& s : sent) {
        EXPECT_EQ(s.sessionId, "S1");
        byRequest[s.params["requestId"]] = s.method;
    }
    EXPECT_EQ(byRequest, (std::map<std::string, std::string>{{"r1", "Fetch.failRequest"},
                                                              {"r2", "Fetch.continueRequest"},
                                                              {"r3", "Fetch.continueWithAuth"},
                                                              {"r4", "Fetch.continueRequest"}}));
    // onEngineEvent returns false for frameNavigated.
    EXPECT_FALSE(event("Page.frameNavigated", {{"frame", {{"id", "F"}}}}));
}

TEST_F(BrowserTrafficTest, TheVetoIsAskedForWebAndFileDocumentsOnly) {
    std::vector<std::string> asked;
    // Receives the frame id and the address; returning true blocks the load.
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
    // A vetoed document is failed with reason Aborted before onEngineEvent returns.
    paused("r1", "https://blocked.test/", "Document");
    ASSERT_EQ(sent.size(), 1u) << "answered at once, not on the worker";
    EXPECT_EQ(sent[0].method, "Fetch.failRequest");
    EXPECT_EQ(sent[0].params["errorReason"], "Aborted");
    paused("r2", "https://ok.test/", "Document");
    paused("r3", "file:///page.html", "Document");
    // Script requests and custom-scheme documents never reach the veto; only web and file
    // documents do.
    paused("r4", "https://blocked.test/", "Script");
    paused("r5", "zelksdkcustomscheme://resources/a.html", "Document");
    EXPECT_EQ(asked, (std::vector<std::string>{"https://blocked.test/", "https://ok.test/", "file:///page.html"}));
    // All five are answered in the end, the allowed ones from the worker.
    ASSERT_TRUE(waitForSent(5));
}

// A redirect to an application scheme would be followed into the browser's
// handling of unknown schemes: it is cancelled at the document's response,
// after the veto is told its target. Other responses go on.
TEST_F(BrowserTrafficTest, DocumentRedirectsToApplicationSchemesAreCancelled) {
    std::vector<std::string> asked;
    auto veto = [&](const std::string& frame, const std::string& url) {
        asked.push_back(frame + " " + url);
        return false;
    };
    // Builds a paused response in frame F. A non-empty location adds a header whose name is
    // upper-case, so a redirect is found regardless of header-name case.
    auto response = [&](const std::string& id, const std::string& type, int status, const std::string& location) {
        json headers = json::array({{{"name", "Content-Type"}, {"value", "text/html"}}});
        if (!location.empty()) headers.push_back({{"name", "LOCATION"}, {"value", location}});
        EXPECT_TRUE(traffic->onEngineEvent(
            "S1", "Fetch.requestPaused",
            json{{"method", "Fetch.requestPaused"},
                 {"params",
                  {{"requestId", id},
                   {"request", {{"url", "http://127.0.0.1:9/go"}, {"method", "GET"}}},
                   {"frameId", "F"},
                   {"resourceType", type},
                   {"responseStatusCode", status},
                   {"responseHeaders", headers}}}}
                .dump(),
            veto));
    };
    // r1 and r2 redirect to non-web schemes, written in different letter cases, and are failed. r3
    // (web target) and r4 (relative target) continue, r5 has no redirect status, and r6 is not a
    // document.
    response("r1", "Document", 302, "zelksdk://?action=close");
    response("r2", "Document", 307, "Zelk:open");
    response("r3", "Document", 302, "https://elsewhere.test/");
    response("r4", "Document", 302, "/relative:path");
    response("r5", "Document", 200, "zelksdk://?ignored");
    response("r6", "Script", 302, "zelksdk://?subresource");
    ASSERT_TRUE(waitForSent(6));
    // The veto is told only the two cancelled targets, and its false answer does not keep them
    // from being cancelled.
    EXPECT_EQ(asked, (std::vector<std::string>{"F zelksdk://?action=close", "F Zelk:open"}));
    std::lock_guard<std::mutex> lock(mutex);
    std::map<std::string, std::string> byRequest;
    for (const Sent& s : sent) byRequest[s.params["requestId"]] = s.method + " " + s.params.value("errorReason", "");
    EXPECT_EQ(byRequest, (std::map<std::string, std::string>{{"r1", "Fetch.failRequest Aborted"},
                                                              {"r2", "Fetch.failRequest Aborted"},
                                                              {"r3", "Fetch.continueRequest "},
                                                              {"r4", "Fetch.continueRequest "},
                                                              {"r5", "Fetch.continueRequest "},
                                                              {"r6", "Fetch.continueRequest "}}));
}

// A frame's document is judged by its origin in the session's frame tree;
// what cannot be found or read counts as local.
TEST_F(BrowserTrafficTest, FrameTreesTellRemoteDocumentsByOrigin) {
    // A frame-tree reply: a file top frame with an https child, a srcdoc frame inheriting that
    // origin, a made-up local host, an opaque origin, and a frame with no securityOrigin.
    const json tree = {
        {"id", 3},
        {"result",
         {{"frameTree",
           {{"frame", {{"id", "top"}, {"url", "file:///p.html"}, {"securityOrigin", "file://"}}},
            {"childFrames",
             {{{"frame", {{"id", "remote"}, {"url", "https://a.test/x"}, {"securityOrigin", "https://a.test"}}},
               {"childFrames",
                {{{"frame", {{"id", "srcdoc"}, {"url", "about:srcdoc"}, {"securityOrigin", "https://a.test"}}}}}}},
              {{"frame",
                {{"id", "madeup"}, {"url", "http://zelksdkcustomscheme.local/a.html"},
                 {"securityOrigin", "http://zelksdkcustomscheme.local"}}}},
              {{"frame", {{"id", "opaque"}, {"url", "data:text/html,x"}, {"securityOrigin", "://"}}}},
              {{"frame", {{"id", "plain"}, {"url", "http://127.0.0.1:9/f"}}}}}}}}}}};
    // Remote: the https frames, srcdoc by its origin, and the origin-less frame with an http
    // address. Local: the file top, the made-up host, the opaque origin, and unknown or empty ids.
    const std::pair<const char*, bool> cases[] = {{"top", false},   {"remote", true},  {"srcdoc", true},
                                                  {"madeup", false}, {"opaque", false}, {"plain", true},
                                                  {"missing", false}, {"", false}};
    for (const auto& [frame, remote] : cases) {
        EXPECT_EQ(BrowserTraffic::isRemoteDocument(tree.dump(), frame), remote) << frame;
    }
    // Error replies and text that is not JSON both count as local.
    EXPECT_FALSE(BrowserTraffic::isRemoteDocument("{\"error\":{\"code\":-32000}}", "remote"));
    EXPECT_FALSE(BrowserTraffic::isRemoteDocument("not json", "remote"));
    // A lone surrogate in a frame's name does not hide the tree.
    std::string named = tree.dump();
    // Inserts a name holding a lone surrogate escape before the remote frame's url; the tree must
    // still be read.
    named.replace(named.find("\"url\":\"https://a.test/x\""), 0, "\"name\":\"\\udc00x\",");
    EXPECT_TRUE(BrowserTraffic::isRemoteDocument(named, "remote"));
}

}  // namespace
}  // namespace ZELK::UI
