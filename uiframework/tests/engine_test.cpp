// End-to-end through the real engine: the facade opens a local page in
// Chromium, the page calls window.BindObjectAsync and native code evaluates
// scripts in it.

#include "uiframework/cef_module.h"
#include "uiframework/engine_facade.h"
#include "uiframework/javascript_processor.h"
#include "testsupport/engine/engine_environment.h"

#include "testsupport/engine/waiter.h"
#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace ZELK::UI {
namespace {

using namespace std::chrono_literals;

// A browser client that feeds its processor and records what the page did.
class RecordingClient : public EngineClient {
public:
    JavascriptProcessor processor;

    // Binds the processor before flagging `created`, so a test that has waited for `created` can
    // use the processor right away.
    void OnAfterCreated(const std::shared_ptr<EngineBrowser>& browser) override {
        processor.setBrowser(browser);
        notify([&] { created = true; });
    }
    bool OnProcessMessageReceived(const std::shared_ptr<EngineBrowser>&, const std::shared_ptr<EngineFrame>&,
                                  ProcessId, const ProcessMessage& message) override {
        // Records the name of every message, including ones the processor turns down, then returns
        // the processor's verdict as whether the message was handled.
        notify([&] { messages.push_back(message.name); });
        return processor.onProcessMessage(message);
    }
    // Counts the loads of the top frame's documents other than the first,
    // empty one.
    void OnEngineEvent(const std::shared_ptr<EngineBrowser>& browser, const std::string&, const std::string& method,
                       const std::string& event) override {
        // An event with no "params" member parses to an empty object, so the lookups below fall
        // back to their defaults.
        const nlohmann::json params = nlohmann::json::parse(event).value("params", nlohmann::json::object());
        // Before the browser has a main frame, `top` is empty, so events are matched against an
        // empty frame id.
        const std::string top = browser->GetMainFrame() ? browser->GetMainFrame()->GetIdentifier() : "";
        // A navigation of the top frame records its URL, so the later load event can tell the
        // initial about:blank document from a real page.
        if (method == "Page.frameNavigated" && params["frame"].value("id", "") == top) {
            notify([&] { topUrl = params["frame"].value("url", ""); });
        } else if (method == "Page.lifecycleEvent" && params.value("name", "") == "load" &&
                   params.value("frameId", "") == top) {
            notify([&] {
                // Loads that arrive while `topUrl` is still about:blank are skipped. For example,
                // the blank start document followed by top.html gives `loads == 1`.
                if (topUrl != "about:blank") ++loads;
            });
        }
    }
    void OnBeforeClose(const std::shared_ptr<EngineBrowser>&) override {
        // Unbinds the processor before flagging `closed`, so once a test sees `closed` the
        // processor no longer refers to the browser.
        processor.setBrowser(nullptr);
        notify([&] { closed = true; });
    }

    // Waits up to `limit` (10 s by default) for `predicate` to hold over the recorded fields and
    // returns false on timeout. The tests turn that false into an expectation failure.
    template <typename Predicate>
    bool waitFor(Predicate predicate, std::chrono::milliseconds limit = 10s) {
        return waiter.waitFor(predicate, limit);
    }
    // Every recorded field below is written only through `notify`, so `waitFor` and `read` observe
    // the changes through the same waiter.
    template <typename Change>
    void notify(Change change) {
        waiter.change(change);
    }

    TestSupport::Waiter waiter;
    bool created = false;
    bool closed = false;
    int loads = 0;
    // Starts as about:blank so that load events arriving before any top-frame navigation are not
    // counted.
    std::string topUrl = "about:blank";
    std::vector<std::string> messages;
};

// One evaluation's answer; `calls` counts how often the callback fired, and the tests expect
// exactly 1.
struct EvaluateResult {
    std::string result;
    std::string error;
    int calls = 0;
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto module = CefModule::current();
        // An ASSERT in SetUp skips the test body, so no test runs against an engine that is not
        // alive.
        ASSERT_TRUE(module && module->isEngineAlive()) << "the engine did not start";
    }

    // Opens `url` in a new browser and waits until its first load is done.
    std::shared_ptr<EngineBrowser> open(const std::shared_ptr<RecordingClient>& client, const std::string& url) {
        // Opens the page at 800×600 with scale 1.0.
        auto browser = EngineBrowser::Create(client, url, 800, 600, 1.0);
        // Waits for both the creation and the first non-blank load. On timeout the test goes on
        // with a failure that names the URL.
        EXPECT_TRUE(client->waitFor([&] { return client->created && client->loads > 0; })) << url;
        // Runs only after the first real load has been seen, so the processor learns of a
        // completed navigation of the actual page.
        client->processor.onNavigationCompleted();
        return browser;
    }

    EvaluateResult evaluate(const std::shared_ptr<RecordingClient>& client, const std::string& script) {
        // `out` is shared and captured by value, so a callback that fires after a timed-out wait
        // still writes into live memory.
        auto out = std::make_shared<EvaluateResult>();
        // Request ids run req-1, req-2, … from `requests_`, so no two evaluations in one test
        // share an id.
        client->processor.evaluateJavascript("req-" + std::to_string(++requests_), script,
                                             [client, out](std::string result, std::string error) {
                                                 client->notify([&] {
                                                     out->result = std::move(result);
                                                     out->error = std::move(error);
                                                     ++out->calls;
                                                 });
                                             });
        EXPECT_TRUE(client->waitFor([&] { return out->calls > 0; })) << script;
        // Copies the result through the waiter rather than reading `out` directly while the
        // callback might still be writing it.
        return client->waiter.read([&] { return *out; });
    }

    void close(const std::shared_ptr<RecordingClient>& client, const std::shared_ptr<EngineBrowser>& browser) {
        browser->CloseBrowser();
        // `closed` is only set in `OnBeforeClose`, so this also confirms the processor was
        // unbound.
        EXPECT_TRUE(client->waitFor([&] { return client->closed; }));
    }

    int requests_ = 0;
};

TEST_F(EngineTest, LocalPageCallReachesItsHandlerOnceAndForeignCallersAreRefused) {
    TestSupport::TempDir dir("page");
    TestSupport::writeFile(dir / "frame.html",
                           "<html><body><script>window.BindObjectAsync('fromIframe');</script></body></html>");
    TestSupport::writeFile(
        dir / "top.html",
        "<html><body><iframe src='frame.html'></iframe><script>\n"
        "window.addEventListener('load', () => {\n"
        "  window.BindObjectAsync('n');\n"
        "  document.querySelector('iframe').contentWindow.BindObjectAsync('viaIframe');\n"
        "  eval(\"window.BindObjectAsync('remote')\\n//# sourceURL=https://scripts.example/x.js\");\n"
        "});\n"
        "</script></body></html>");
    auto client = std::make_shared<RecordingClient>();
    std::map<std::string, int> runs;
    // Each name gets a message and a handler. Only "n" is called from the top document's own
    // script. The other three come from the child frame's script, from the top script reaching
    // into the child's window, or from code evaluated under a foreign sourceURL.
    for (const char* name : {"n", "fromIframe", "viaIframe", "remote"}) {
        client->processor.addMessage(name, std::string("message of ") + name);
        // `runs` is captured by reference and outlives the browser, which is closed before the
        // test returns. Each handler also checks that it was given the message registered for its
        // name.
        client->processor.addHandler(name, [client, &runs, name](std::string message) {
            client->notify([&] { ++runs[name]; });
            EXPECT_EQ(message, std::string("message of ") + name);
        });
    }
    auto browser = open(client, "file://" + (dir / "top.html").string());

    // An evaluation after the load handler ran comes back after every call
    // that handler made.
    EXPECT_EQ(evaluate(client, "'sync'").result, "sync");
    // Copies `runs` inside `notify` so the counts are read through the waiter.
    std::map<std::string, int> seen;
    client->notify([&] { seen = runs; });
    EXPECT_EQ(seen["n"], 1);
    // The child frame's call is refused even though frame.html is a local file as well, so only
    // the top frame's calls reach handlers.
    EXPECT_EQ(seen["fromIframe"], 0);
    EXPECT_EQ(seen["viaIframe"], 0);
    EXPECT_EQ(seen["remote"], 0);
    close(client, browser);
}

TEST_F(EngineTest, EvaluateGivesStringResultsAndExceptionTexts) {
    TestSupport::TempDir dir("eval");
    TestSupport::writeFile(dir / "page.html", "<html><body>eval</body></html>");
    auto client = std::make_shared<RecordingClient>();
    auto browser = open(client, "file://" + (dir / "page.html").string());

    struct Case {
        const char* script;
        const char* result;
        const char* error;
    };
    // A string comes back unchanged, a number gives an empty result, and a throw gives the
    // exception text. Multi-byte UTF-8 text passes through unchanged. Reassigning BindObjectAsync
    // leaves it a function, and `__zelkBridge` is not visible to the page.
    const Case cases[] = {
        {"'abc'", "abc", ""},
        {"42", "", ""},
        {"throw new Error('x')", "", "Uncaught Error: x"},
        {"'\xED\x95\x9C\xEA\xB8\x80'", "\xED\x95\x9C\xEA\xB8\x80", ""},
        {"typeof window.BindObjectAsync('n')", "undefined", ""},
        {"window.BindObjectAsync = 1; typeof window.BindObjectAsync", "function", ""},
        {"typeof window.__zelkBridge", "undefined", ""},
    };
    for (const Case& c : cases) {
        const EvaluateResult r = evaluate(client, c.script);
        EXPECT_EQ(r.result, c.result) << c.script;
        EXPECT_EQ(r.error, c.error) << c.script;
        // Each evaluation's callback must fire exactly once, whether the script succeeds or
        // throws.
        EXPECT_EQ(r.calls, 1) << c.script;
    }
    close(client, browser);
    // After close, no evaluation is left waiting for its answer.
    EXPECT_EQ(client->processor.pendingCount(), 0u);
}

}  // namespace
}  // namespace ZELK::UI

namespace ZELK::UI {
namespace {

// Fails by name when Chromium drops a method or page API the design relies on.
TEST_F(EngineTest, CanaryChromiumStillOffersWhatTheEngineUses) {
    TestSupport::TempDir dir("canary");
    TestSupport::writeFile(dir / "page.html", "<html><body>canary</body></html>");
    auto client = std::make_shared<RecordingClient>();
    auto browser = open(client, "file://" + (dir / "page.html").string());
    for (const char* method : {"Input.imeSetComposition", "Input.insertText", "Input.dispatchMouseEvent",
                               "Input.dispatchKeyEvent", "Page.startScreencast", "Page.screencastFrameAck",
                               "Emulation.setDeviceMetricsOverride", "Fetch.enable", "Runtime.addBinding",
                               "Page.addScriptToEvaluateOnNewDocument", "Storage.getCookies"}) {
        std::string reply;
        bool done = false;
        // An empty parameter object: a known method answers with a result or
        // a parameter error, an unknown one with "method not found".
        browser->SendDevToolsCommand(method, "{}", [&](const std::string& r) {
            client->notify([&] {
                reply = r;
                done = true;
            });
        });
        // Stops at the first method that never answers, since later methods would each wait out
        // the same timeout.
        ASSERT_TRUE(client->waitFor([&] { return done; })) << method;
        // A reply that carries this code marks the method as gone. Any other reply passes,
        // including parameter errors.
        EXPECT_EQ(reply.find("-32601"), std::string::npos) << method << " is gone: " << reply;
    }
    EXPECT_EQ(evaluate(client, "typeof navigation === 'object' && typeof navigation.navigate === 'function' ? 'yes' : 'no'").result,
              "yes")
        << "the Navigation API is gone";
    // A null callback means no reply is awaited before closing.
    browser->SendDevToolsCommand("Page.stopScreencast", "{}", nullptr);
    close(client, browser);
}

}  // namespace
}  // namespace ZELK::UI
