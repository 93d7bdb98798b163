// Against the real engine: the custom scheme and the overlay served through
// the Fetch domain, the script barrier beside local pages, the POST
// override, downloads, dialogs, pop-ups, the file chooser and cookie
// deletion.

#include "uiframework/browser_traffic.h"
#include "uiframework/cef_module.h"
#include "uiframework/cookie_deletion.h"
#include "uiframework/engine_facade.h"
#include "uiframework/engine_router.h"
#include "uiframework/javascript_processor.h"
#include "uiframework/page_overlay.h"
#include "uiframework/resource_scheme.h"
#include "uiframework/scheme_registration.h"
#include "uiframework/ui_utilities.h"
#include "uiframework/zelk_web_view_window.h"

#include "core/string_util.h"
#include "core/url.h"
#include "platform/file_system.h"
#include "protocol/http_request.h"
#include "testsupport/fake_tools.h"
#include "testsupport/engine/waiter.h"
#include "testsupport/isolated_env.h"
#include "testsupport/loopback_echo.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <mutex>
#include <set>

namespace ZELK::UI {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A browser client whose traffic goes through BrowserTraffic, as the
// library's client sends it.
class TrafficClient : public EngineClient, public std::enable_shared_from_this<TrafficClient> {
public:
    // Carries page-bridge messages and script evaluation. It gets the browser once the engine
    // reports it created, and loses it again before close.
    JavascriptProcessor processor;
    // Made by attach. Until then, OnEngineEvent handles every event itself.
    std::shared_ptr<BrowserTraffic> traffic;
    // Weak, so that the client never keeps the browser alive; each use locks it first.
    std::weak_ptr<EngineBrowser> browser;

    // With recordOpens, pop-up addresses are recorded instead of opened.
    void attach(const std::shared_ptr<EngineBrowser>& created, bool recordOpens = true) {
        browser = created;
        std::weak_ptr<EngineBrowser> weak = created;
        // Both callbacks capture only weak pointers. The traffic object is owned by this client,
        // so a strong capture would form a cycle that kept the client and the browser alive.
        std::weak_ptr<TrafficClient> self = weak_from_this();
        // The first callback sends DevTools commands for BrowserTraffic without waiting for a
        // reply. The second tells it whether a frame's document counts as remote, and answers
        // asynchronously.
        traffic = std::make_shared<BrowserTraffic>(
            [weak](const std::string& sessionId, const std::string& method, const std::string& params) {
                if (auto b = weak.lock()) b->SendDevToolsCommand(method, params, nullptr, sessionId);
            },
            [weak, self](const std::string& sessionId, const std::string& frameId, std::function<void(bool)> answer) {
                auto client = self.lock();
                auto b = weak.lock();
                // If the client or the browser is already gone, answer is never called.
                if (!client || !b) return;
                // With the wall open, the answer is true without asking the engine.
                if (client->waiter.read([&] { return client->scriptWallOpen; })) {
                    answer(true);
                    return;
                }
                // Otherwise the frame tree is fetched, and isRemoteDocument decides from the
                // reply. That is why answer is only called when the reply arrives.
                b->SendDevToolsCommand(
                    "Page.getFrameTree", "{}",
                    [frameId, answer](const std::string& reply) { answer(BrowserTraffic::isRemoteDocument(reply, frameId)); },
                    sessionId);
            },
            customSchemeResponder);
        // Without recordOpens no opener is set. The pop-up test relies on this to see addresses
        // reach the fake xdg-open.
        if (!recordOpens) return;
        traffic->setOpener([self](const std::string& url) {
            if (auto client = self.lock()) client->notify([&] { client->opened.push_back(url); });
        });
    }

    // created_ becomes true only once Fetch.enable has replied. open waits for it before loading
    // anything, so interception is already on for the first request.
    void OnAfterCreated(const std::shared_ptr<EngineBrowser>& created) override {
        processor.setBrowser(created);
        // The session is already running: Fetch joins before the first load.
        created->SendDevToolsCommand("Fetch.enable", fetchEnableParams(), [this](const std::string&) {
            notify([&] { created_ = true; });
        });
    }
    // Bridge messages from the render process go to the processor, and its result tells the engine
    // whether the message was handled.
    bool OnProcessMessageReceived(const std::shared_ptr<EngineBrowser>&, const std::shared_ptr<EngineFrame>&, ProcessId,
                                  const ProcessMessage& message) override {
        return processor.onProcessMessage(message);
    }
    // Events that BrowserTraffic claims are counted by method; the dialog and download tests read
    // these counts. All other events are used only to follow the top frame's address and its load
    // events.
    void OnEngineEvent(const std::shared_ptr<EngineBrowser>& b, const std::string&, const std::string& method,
                       const std::string& event) override {
        const json message = json::parse(event);
        const std::string sessionId = message.value("sessionId", std::string());
        if (traffic && traffic->onEngineEvent(sessionId, method, event)) {
            notify([&] { ++events[method]; });
            return;
        }
        const json params = message.value("params", json::object());
        // Empty when there is no main frame, so no frame id can match.
        const std::string top = b->GetMainFrame() ? b->GetMainFrame()->GetIdentifier() : "";
        // Only navigations of the main frame update topUrl; sub-frames are ignored.
        if (method == "Page.frameNavigated" && params["frame"].value("id", "") == top) {
            notify([&] { topUrl = params["frame"].value("url", ""); });
        } else if (method == "Page.lifecycleEvent" && params.value("name", "") == "load" &&
                   params.value("frameId", "") == top) {
            // A load counts only after the top frame has left about:blank. Otherwise the initial
            // blank document would satisfy open's wait.
            notify([&] {
                if (topUrl != "about:blank") ++loads;
            });
        }
    }
    // Detaches the processor from the closing browser; closed then releases close().
    void OnBeforeClose(const std::shared_ptr<EngineBrowser>&) override {
        processor.setBrowser(nullptr);
        notify([&] { closed = true; });
    }

    template <typename Predicate>
    bool waitFor(Predicate predicate, std::chrono::milliseconds limit = 10s) {
        return waiter.waitFor(predicate, limit);
    }
    // Engine callbacks and the test thread both touch the fields below. Every change goes through
    // waiter.change, and every read goes through waiter.read or waitFor.
    template <typename Change>
    void notify(Change change) {
        waiter.change(change);
    }

    TestSupport::Waiter waiter;
    // Set once Fetch.enable has answered.
    bool created_ = false;
    bool closed = false;
    // Top-frame load events counted since leaving about:blank.
    int loads = 0;
    std::string topUrl = "about:blank";
    // Every frame counts as remote: scripts from anywhere load, so that the
    // page bridge's own check is all that stands.
    bool scriptWallOpen = false;
    // Pop-up addresses caught by the opener when attach was given recordOpens.
    std::vector<std::string> opened;
    // Per-method count of the events that BrowserTraffic handled.
    std::map<std::string, int> events;
};

// Decodes a fixed base64 image. The tests serve it and read its naturalWidth to tell whether it
// loaded.
std::string onePixelPng() {
    return Core::StringUtil::base64DecodeString(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
}

// Runs a DevTools command on the engine's browser session and waits for its reply.
json browserCall(const std::string& method, const json& params) {
    // The command is issued from a task posted to the engine, and the test thread blocks on the
    // future.
    auto module = CefModule::current();
    auto reply = std::make_shared<std::promise<std::string>>();
    std::future<std::string> future = reply->get_future();
    module->postTask([module, method, params, reply] {
        // When browserCommand refuses the command, the reply is "{}". Callers then see neither a
        // result nor an error.
        if (!module->router().browserCommand(method, params.dump(),
                                             [reply](const std::string& r) { reply->set_value(r); })) {
            reply->set_value("{}");
        }
    });
    // A timeout gives an "error" entry, which callers test with contains. The promise is shared,
    // so a reply that arrives later still has a live promise to fill.
    if (future.wait_for(10s) != std::future_status::ready) return json{{"error", "no reply"}};
    return json::parse(future.get());
}

// Remote code that hands the bridge to schedulers, compiles calls from
// strings, loads a data: script and calls it outright, all under the name
// "x"; it marks that it ran.
constexpr const char* kRemoteCaller =
    "window.__evilRan = true;\n"
    "setTimeout(BindObjectAsync, 0, 'x');\n"
    "Promise.resolve('x').then(BindObjectAsync);\n"
    "queueMicrotask(BindObjectAsync.bind(null, 'x'));\n"
    "setTimeout(\"BindObjectAsync('x')\");\n"
    "setTimeout(Array.prototype.forEach.bind(['x'], BindObjectAsync));\n"
    "Promise.resolve(\"BindObjectAsync('x')\").then(eval);\n"
    "const s = document.createElement('script');\n"
    "s.src = \"data:text/javascript,BindObjectAsync('x')\";\n"
    "document.head.appendChild(s);\n"
    "BindObjectAsync('x');\n"
    "setTimeout(() => { window.__evilDone = true; }, 100);\n";

class TrafficEngineTest : public ::testing::Test {
protected:
    // Registers the scheme handler once for the whole suite, before any browser is created.
    static void SetUpTestSuite() { registerCustomSchemeHandler(); }

    void SetUp() override {
        auto module = CefModule::current();
        // Every test needs a live engine; without one the test stops here.
        ASSERT_TRUE(module && module->isEngineAlive()) << "the engine did not start";
        // A folder of this process's own below the served folder: other test
        // programs of this build may serve theirs at the same time.
        folder_ = "traffic-" + std::to_string(::getpid());
        // root_ is a per-process folder directly below the served folder. So the outside file two
        // parents up lies beside the served folder.
        root_ = htmlResourcePathFor((executableFolder() / "x").string()) / folder_;
        fs::create_directories(root_);
    }
    // Error codes are ignored, so teardown also succeeds when a test created neither the folder
    // nor the outside file.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
        fs::remove(outside(), ec);
    }
    // A file beside the served folder (one level above it).
    fs::path outside() const { return root_.parent_path().parent_path() / (folder_ + "-secret.html"); }

    // Writes a file below the served folder; its scheme address is returned.
    std::string serveFile(const std::string& relative, const std::string& bytes) {
        // The address is resources/<folder_>/<relative> because root_ is folder_ directly below
        // the served folder.
        TestSupport::writeFile(root_ / relative, bytes);
        return std::string("zelksdkcustomscheme://resources/") + folder_ + "/" + relative;
    }
    // The same relative file, addressed under the made-up host.
    std::string madeUp(const std::string& relative) const { return madeUpHostUrl(folder_ + "/" + relative); }

    // Creates the browser, waits for Fetch to be on, loads the address and waits for the first
    // top-frame load past about:blank. Only then is the processor told that navigation completed.
    std::shared_ptr<TrafficClient> open(const std::string& url, bool recordOpens = true) {
        auto client = std::make_shared<TrafficClient>();
        auto browser = EngineBrowser::Create(client, "", 800, 600, 1.0);
        client->attach(browser, recordOpens);
        EXPECT_TRUE(client->waitFor([&] { return client->created_; }));
        browser->GetMainFrame()->LoadURL(url);
        EXPECT_TRUE(client->waitFor([&] { return client->loads > 0; })) << url;
        client->processor.onNavigationCompleted();
        return client;
    }
    void navigate(const std::shared_ptr<TrafficClient>& client, const std::string& url) {
        int before = 0;
        // The current count is taken through notify before LoadURL, so the wait below needs a load
        // newer than this one.
        client->notify([&] { before = client->loads; });
        client->browser.lock()->GetMainFrame()->LoadURL(url);
        EXPECT_TRUE(client->waitFor([&] { return client->loads > before; })) << url;
    }
    // Each call gets a fresh id, req-N. The result lands in a shared pair, so a callback that
    // comes after a timeout still writes to live memory. An error comes back as "error: " followed
    // by its text, and a timeout returns empty text.
    std::string evaluate(const std::shared_ptr<TrafficClient>& client, const std::string& script,
                         std::chrono::milliseconds limit = 10s) {
        auto out = std::make_shared<std::pair<bool, std::string>>();
        client->processor.evaluateJavascript("req-" + std::to_string(++requests_), script,
                                             [client, out](std::string result, std::string error) {
                                                 client->notify([&] {
                                                     out->first = true;
                                                     out->second = error.empty() ? result : "error: " + error;
                                                 });
                                             });
        EXPECT_TRUE(client->waitFor([&] { return out->first; }, limit)) << script;
        return client->waiter.read([&] { return out->second; });
    }
    // Polls a script until it gives `expected` (bounded).
    bool eventually(const std::shared_ptr<TrafficClient>& client, const std::string& script, const std::string& expected) {
        // Re-evaluates every 50 ms until the deadline of 10 s. Each evaluate has its own limit, so
        // a stalled engine can stretch one pass past the deadline.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (evaluate(client, script) == expected) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // Runs a script as if the user had clicked (popups and file choosers
    // need the activation).
    void withGesture(const std::shared_ptr<TrafficClient>& client, const std::string& script) {
        // Uses Runtime.evaluate with userGesture rather than the processor. It waits only for the
        // command's reply, not for whatever the script starts.
        bool done = false;
        client->browser.lock()->SendDevToolsCommand(
            "Runtime.evaluate", json{{"expression", script}, {"userGesture", true}}.dump(),
            [&](const std::string&) { client->notify([&] { done = true; }); });
        EXPECT_TRUE(client->waitFor([&] { return done; })) << script;
    }
    void close(const std::shared_ptr<TrafficClient>& client) {
        if (auto browser = client->browser.lock()) browser->CloseBrowser();
        EXPECT_TRUE(client->waitFor([&] { return client->closed; }));
    }

    // Shows a local page that loads kRemoteCaller from `echo` and calls
    // "local" from its own script; `calls` counts the calls of "x", "local"
    // and "evaluated". With the wall open every frame counts as remote, so
    // the remote script loads.
    std::shared_ptr<TrafficClient> showRemoteCallerPage(TestSupport::LoopbackEchoServer& echo,
                                                        std::map<std::string, int>& calls, bool wallOpen) {
        // The script is served from the loopback server, so it is remote, while the page that
        // loads it is a local file.
        echo.serve("/evil.js", "text/javascript", kRemoteCaller);
        TestSupport::writeFile(pages_ / "caller.html", "<html><head><script src='" + echo.url("/evil.js") +
                                                           "'></script></head><body><script>BindObjectAsync('local');"
                                                           "</script></body></html>");
        auto client = std::make_shared<TrafficClient>();
        // Each name is registered before the browser exists, and each handler counts its own
        // calls. The handler holds a raw client pointer, because a shared one would keep the
        // client alive through its own processor.
        for (const char* name : {"x", "local", "evaluated"}) {
            client->processor.addMessage(name, "m");
            client->processor.addHandler(name, [&calls, raw = client.get(), name = std::string(name)](std::string) {
                raw->notify([&] { ++calls[name]; });
            });
        }
        // Set before attach, so the very first frame query already sees it.
        client->scriptWallOpen = wallOpen;
        auto browser = EngineBrowser::Create(client, "", 800, 600, 1.0);
        client->attach(browser);
        EXPECT_TRUE(client->waitFor([&] { return client->created_; }));
        browser->GetMainFrame()->LoadURL("file://" + (pages_ / "caller.html").string());
        EXPECT_TRUE(client->waitFor([&] { return client->loads > 0; }));
        client->processor.onNavigationCompleted();
        return client;
    }

    // "traffic-" followed by the process id.
    std::string folder_;
    fs::path root_;
    int requests_ = 0;
    TestSupport::TempDir pages_{"pages"};
};

TEST_F(TrafficEngineTest, CookiesOfADomainTextGoAndOthersStay) {
    // Collects "domain name" strings from Storage.getCookies. A reply without a cookie array fails
    // the test and counts as an empty list.
    auto domains = [] {
        std::multiset<std::string> names;
        const json reply = browserCall("Storage.getCookies", json::object());
        const json cookies = reply.value("result", json::object()).value("cookies", json());
        if (!cookies.is_array()) ADD_FAILURE() << "no cookie list: " << reply.dump();
        for (const json& cookie : cookies.is_array() ? cookies : json::array()) {
            names.insert(cookie.value("domain", std::string()) + " " + cookie.value("name", std::string()));
        }
        return names;
    };
    // The handler itself, and a web view that was never shown (no layer).
    const std::vector<std::pair<std::string, std::function<bool(const std::string&)>>> deleters = {
        {"handler", [](const std::string& text) { return CefContextHandler().deleteCookies(text); }},
        {"web view", [](const std::string& text) { return ZELKWebViewWindow().deleteCookies(text); }},
    };
    // Lasting cookies: a freshly started engine drops the session cookies
    // it holds once its start-up clean-up runs, which under load comes after
    // it reported ready and after the first cookies were set.
    const auto lasting = [](json cookies) {
        // One hour from now, in seconds since the epoch.
        const double expires = static_cast<double>(std::time(nullptr) + 3600);
        for (json& cookie : cookies) cookie["expires"] = expires;
        return json{{"cookies", std::move(cookies)}};
    };
    // The same steps run for each deleter, and each run starts by setting its own four cookies.
    for (const auto& [caller, deleteCookies] : deleters) {
        SCOPED_TRACE(caller);
        // Three cookies belong to a.test or its subdomains. The fourth lives on c.test but has
        // a.test in its value and path. Deleting "a.test" must match by domain only, removing the
        // first three and keeping the c.test cookie.
        const json set = browserCall(
            "Storage.setCookies",
            lasting({{{"name", "host"}, {"value", "1"}, {"url", "http://a.test/"}},
                     {{"name", "sub"}, {"value", "2"}, {"domain", ".b.a.test"}, {"path", "/"}},
                     {{"name", "deep"}, {"value", "3"}, {"url", "https://x.b.a.test/p"}, {"secure", true}},
                     {{"name", "other"}, {"value", "a.test"}, {"url", "http://c.test/a.test"}}}));
        ASSERT_FALSE(set.contains("error")) << set.dump();
        ASSERT_EQ(domains().size(), 4u);
        EXPECT_TRUE(deleteCookies("A.TEST")) << "letter case counts: nothing matches";
        EXPECT_EQ(domains().size(), 4u);
        EXPECT_TRUE(deleteCookies("a.test"));
        EXPECT_EQ(domains(), (std::multiset<std::string>{"c.test other"}));
        // The empty text matches every domain, so every cookie goes.
        EXPECT_TRUE(deleteCookies(""));
        EXPECT_TRUE(domains().empty());
    }

    // On the engine thread the deletion starts, and the answer is false at once.
    ASSERT_FALSE(browserCall("Storage.setCookies", lasting({{{"name", "n"}, {"value", "v"}, {"url", "http://c.test/"}}}))
                     .contains("error"));
    ASSERT_EQ(domains().size(), 1u);
    std::promise<bool> onEngine;
    CefModule::current()->postTask([&] { onEngine.set_value(CefContextHandler().deleteCookies("")); });
    EXPECT_FALSE(onEngine.get_future().get());
    // Polls every 20 ms for up to 10 s until the deletion started on the engine thread has emptied
    // the list.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!domains().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(domains().empty());
}

TEST_F(TrafficEngineTest, SchemeFilesReachLocalPagesAndNothingOutsideIsServed) {
    serveFile("img/logo.png", onePixelPng());
    serveFile("css/page.css", "#box { color: rgb(1, 2, 3); }");
    serveFile("data/info.json", "{\"answer\":42}");
    // Beside the served folder, one level up.
    TestSupport::writeFile(outside(), "SECRET");
    const std::string scheme = "zelksdkcustomscheme://resources/" + folder_;
    TestSupport::TempDir dir("schemepage");
    // none.png does not exist, so its image must stay empty.
    TestSupport::writeFile(dir / "page.html", "<html><head><link rel='stylesheet' href='" + scheme +
                                                  "/css/page.css'></head><body><div id='box'>x</div><img id='logo' src='" +
                                                  scheme + "/img/logo.png'><img id='gone' src='" + scheme +
                                                  "/img/none.png'></body></html>");
    auto client = open("file://" + (dir / "page.html").string());
    // naturalWidth turns non-zero only after the image has decoded, so this waits for the scheme's
    // reply.
    EXPECT_TRUE(eventually(client, "String(document.getElementById('logo').naturalWidth > 0)", "true"));
    EXPECT_EQ(evaluate(client, "getComputedStyle(document.getElementById('box')).color"), "rgb(1, 2, 3)");
    // A 404 leaves the image with a natural width of 0.
    EXPECT_EQ(evaluate(client, "String(document.getElementById('gone').naturalWidth)"), "0");

    // fetch() of the scheme goes to the made-up host through the page's shim.
    const std::string probe =
        "window.__r = {}; for (const u of __urls) fetch(u).then(r => r.text().then(t => __r[u] = r.status + ' ' + "
        "r.headers.get('content-type') + ' ' + t)).catch(e => __r[u] = 'failed');";
    // Each row pairs an address with "status type body", or "failed" when fetch rejects. A missing
    // JSON file still carries the JSON type from its extension. The escaped-slash form is rejected
    // outright, and the other two escapes end in 404 without serving the outside file.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {scheme + "/data/info.json", "200 application/json {\"answer\":42}"},
        {scheme + "/css/page.css", "200 text/css #box { color: rgb(1, 2, 3); }"},
        {scheme + "/data/none.json", "404 application/json "},
        // Chromium folds an escaped dot segment into the path before Fetch sees it.
        {"zelksdkcustomscheme://resources/%2e%2e/" + outside().filename().string(), "404 text/html "},
        {"zelksdkcustomscheme://resources/" + folder_ + "/..%2f..%2f" + outside().filename().string(), "failed"},
        {"zelksdkcustomscheme://resources/.resources./.resources./" + outside().filename().string(), "404 text/html "},
        {madeUp("data/info.json"), "200 application/json {\"answer\":42}"},
    };
    // Dumped as a JSON array, so every address becomes a quoted script literal.
    json urls = json::array();
    for (const auto& c : cases) urls.push_back(c.first);
    // Starts every fetch at once; the results gather in window.__r, keyed by address.
    evaluate(client, "window.__urls = " + urls.dump() + "; " + probe + " 'started'");
    for (const auto& [url, expected] : cases) {
        SCOPED_TRACE(url);
        EXPECT_TRUE(eventually(client, "String(__r[" + json(url).dump() + "])", expected))
            << evaluate(client, "String(__r[" + json(url).dump() + "])");
    }
    close(client);
}

TEST_F(TrafficEngineTest, OverlayPagesAreServedInsteadOfTheFilesOnDisk) {
    serveFile("html/page.html", "<html><body>from disk</body></html>");
    PageOverlay::instance().put(root_ / "html/page.html", "<html><body>from overlay</body></html>");
    auto client = open("file://" + (root_ / "html/page.html").string());
    EXPECT_EQ(evaluate(client, "document.body.textContent"), "from overlay");
    navigate(client, madeUp("html/page.html"));
    EXPECT_EQ(evaluate(client, "document.body.textContent"), "from overlay");

    // A page too long for a data: address loads from the overlay, its
    // images from the scheme.
    serveFile("img/logo.png", onePixelPng());
    const std::string html = "<html><body><img id='logo' src='zelksdkcustomscheme://resources/" + folder_ +
                             "/img/logo.png'><!--" + std::string(3 * 1024 * 1024, 'x') + "--></body></html>";
    // Published under the served folder itself, root_'s parent, so the page's address lies under
    // the made-up host.
    const std::string url = publishGeneratedPage(PageOverlay::instance(), root_.parent_path(), html);
    int before = 0;
    client->notify([&] { before = client->loads; });
    client->browser.lock()->GetMainFrame()->LoadURL(url);
    // Allows 30 s instead of the usual 10 s for the 3 MiB page.
    EXPECT_TRUE(client->waitFor([&] { return client->loads > before; }, 30s)) << "a 3 MiB page loads";
    EXPECT_TRUE(eventually(client, "String(document.getElementById('logo').naturalWidth > 0)", "true"));
    // The overlay is process-wide, so this test's entry is removed before later tests run.
    PageOverlay::instance().erase(root_ / "html/page.html");
    close(client);
}

// One POST is listed for /frame. The iframe with exactly that address is sent as POST with the
// listed body and headers, while /frame?x=1 differs only in its query and stays a GET.
TEST_F(TrafficEngineTest, ListedPostRequestsReachTheServerWholeAndOthersStayGet) {
    TestSupport::LoopbackEchoServer echo;
    TestSupport::TempDir dir("post");
    TestSupport::writeFile(dir / "page.html", "<html><body><iframe src='" + echo.url("/frame") + "'></iframe><iframe src='" +
                                                  echo.url("/frame?x=1") + "'></iframe></body></html>");
    auto client = std::make_shared<TrafficClient>();
    auto browser = EngineBrowser::Create(client, "", 800, 600, 1.0);
    client->attach(browser);
    ASSERT_TRUE(client->waitFor([&] { return client->created_; }));
    // The length of 19 is given explicitly: 13 bytes of "name=a&bytes=", then NUL and \x01, then 4
    // bytes of "tail". Without it, the string would end at the NUL.
    const std::string body("name=a&bytes=\0\x01tail", 19);
    Core::HTTPHeader header;
    header.setValue("Content-Type", "application/x-www-form-urlencoded");
    header.setValue("X-Zelk-Token", "t-1");
    // Set before LoadURL, so the list is in place when the iframes send their requests.
    client->traffic->setIframeRequests({std::make_shared<Core::HTTPRequest>(Core::URL(echo.url("/frame")),
                                                                            Core::HTTPMethod::Post, header, body)});
    browser->GetMainFrame()->LoadURL("file://" + (dir / "page.html").string());
    ASSERT_TRUE(echo.waitForRequest("/frame"));
    ASSERT_TRUE(echo.waitForRequest("/frame?x=1"));
    const auto posted = echo.requestsFor("/frame");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].method, "POST");
    EXPECT_EQ(posted[0].body, body);
    // Looked up in lower case, the way the echo server records header names.
    EXPECT_EQ(posted[0].headers.count("x-zelk-token") ? posted[0].headers.at("x-zelk-token") : "", "t-1");
    EXPECT_EQ(echo.requestsFor("/frame?x=1").at(0).method, "GET");
    close(client);
}

// With the wall closed the local frame is not remote. The remote script's request is stopped
// inside the engine, only the page's own call arrives, and __evilRan never turns true.
TEST_F(TrafficEngineTest, RemoteScriptsNeverRunBesideALocalPage) {
    TestSupport::LoopbackEchoServer echo;
    std::map<std::string, int> calls;
    auto client = showRemoteCallerPage(echo, calls, false);
    EXPECT_TRUE(client->waitFor([&] { return calls["local"] == 1; })) << "the page's own call arrives";
    EXPECT_EQ(evaluate(client, "String(window.__evilRan === true)"), "false");
    std::this_thread::sleep_for(300ms);  // the asynchronous calls would have come by now
    EXPECT_EQ(evaluate(client, "'settled'"), "settled");
    EXPECT_EQ(client->waiter.read([&] { return calls["x"]; }), 0);
    EXPECT_TRUE(echo.requestsFor("/evil.js").empty()) << "the script request never left the engine";
    close(client);
}

// Behind the script block, the bridge itself refuses what remote code in a
// local document hands to a scheduler, compiles from a string or loads as
// a data: script; the page's own scripts and the library's evaluated ones
// still reach native code.
TEST_F(TrafficEngineTest, TheBridgeRefusesCallsRemoteCodeSchedules) {
    TestSupport::LoopbackEchoServer echo;
    std::map<std::string, int> calls;
    // The wall is open, so the remote script loads and runs. Whatever keeps "x" from arriving is
    // the bridge itself.
    auto client = showRemoteCallerPage(echo, calls, true);
    // __evilDone is set 100 ms after the script's last direct call, so by then every call has been
    // tried.
    EXPECT_TRUE(eventually(client, "String(window.__evilDone === true)", "true")) << "the remote script ran";
    // The listener is added by evaluated script and fires from a dispatched event. Its call must
    // still reach native code as "evaluated".
    evaluate(client, "document.body.addEventListener('go', () => BindObjectAsync('evaluated'));"
                     "document.body.dispatchEvent(new Event('go')); 'dispatched'");
    EXPECT_TRUE(client->waitFor([&] { return calls["local"] == 1 && calls["evaluated"] == 1; }))
        << "the page's own call and the evaluated script's arrive";
    std::this_thread::sleep_for(500ms);  // the scheduled calls would have come by now
    EXPECT_EQ(evaluate(client, "'settled'"), "settled");
    EXPECT_EQ(client->waiter.read([&] { return calls["x"]; }), 0);
    close(client);
}

TEST_F(TrafficEngineTest, DownloadsLandInTheDocumentsFolderAndThePageStaysResponsive) {
    TestSupport::LoopbackEchoServer echo;
    const std::string bytes = "report bytes \x01\x02";
    // The engine names the file after the address (a download attribute
    // does not name a file of another origin).
    const std::string name = "report-" + std::to_string(::getpid()) + ".bin";
    echo.serve("/files/" + name, "application/octet-stream", bytes);
    TestSupport::TempDir dir("download");
    TestSupport::writeFile(dir / "page.html", "<html><body><a id='d' href='" + echo.url("/files/" + name) +
                                                  "' download>get</a></body></html>");
    // Removed first, so a file left by an earlier run cannot satisfy the checks below.
    const fs::path target = Platform::FileSystem::documentDirectory() / name;
    fs::remove(target);
    auto client = open("file://" + (dir / "page.html").string());
    evaluate(client, "document.getElementById('d').click(); 'clicked'");
    // The page is told of completion through an alert, which arrives here as a dialog event
    // handled by BrowserTraffic.
    EXPECT_TRUE(client->waitFor([&] { return client->events["Page.javascriptDialogOpening"] > 0; }))
        << "the completion alert was raised and answered";
    ASSERT_TRUE(fs::exists(target)) << target;
    EXPECT_EQ(TestSupport::readFile(target), bytes);
    // The page still answers scripts after the alert, so it was not left blocked.
    EXPECT_EQ(evaluate(client, "'still answering'"), "still answering");
    fs::remove(target);
    close(client);
}

// With DISPLAY set, a save dialog is asked for. The fake dialog tool takes its answer from the
// file named by ZELK_FAKE_ZENITY_ANSWER, and without that variable it gives no path, which counts
// as a cancel.
TEST_F(TrafficEngineTest, OnADisplayTheSaveDialogChoosesOrCancelsADownload) {
    TestSupport::FakeTools tools;
    TestSupport::LoopbackEchoServer echo;
    TestSupport::TempDir dir("save");
    const std::string name = "saved-" + std::to_string(::getpid()) + ".bin";
    echo.serve("/files/" + name, "application/octet-stream", "saved bytes");
    TestSupport::writeFile(dir / "page.html", "<html><body><a id='d' href='" + echo.url("/files/" + name) +
                                                  "' download>get</a></body></html>");
    const fs::path proposal = Platform::FileSystem::documentDirectory() / name;
    fs::remove(proposal);
    ::setenv("DISPLAY", ":99", 1);
    auto client = open("file://" + (dir / "page.html").string());
    // The engine's staging folder for downloads; after a cancel it must end up empty.
    const fs::path staging = CefModule::current()->downloadFolder();
    ASSERT_FALSE(staging.empty());

    // Chosen: the file goes where the user said, and the page hears of it.
    TestSupport::writeFile(dir / "answer", (dir / "chosen.bin").string() + "\n");
    ::setenv("ZELK_FAKE_ZENITY_ANSWER", (dir / "answer").c_str(), 1);
    evaluate(client, "document.getElementById('d').click(); 'clicked'");
    EXPECT_TRUE(client->waitFor([&] { return client->events["Page.javascriptDialogOpening"] == 1; }));
    EXPECT_EQ(TestSupport::readFile(dir / "chosen.bin"), "saved bytes");
    ASSERT_EQ(tools.callsOf("zenity").size(), 1u);
    // The dialog's last argument proposes the documents folder joined with the file name.
    EXPECT_EQ(tools.callsOf("zenity")[0].back(), "--filename=" + proposal.string());

    // Cancelled: nothing is kept anywhere and nothing is shown.
    ::unsetenv("ZELK_FAKE_ZENITY_ANSWER");
    evaluate(client, "document.getElementById('d').click(); 'clicked'");
    // Waits for the second dialog call before checking that the staged copy is gone.
    ASSERT_TRUE(tools.waitForCalls("zenity", 2));
    std::this_thread::sleep_for(500ms);  // the engine has the few bytes by now
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::is_empty(staging) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(fs::is_empty(staging)) << "the engine's copy is gone";
    EXPECT_EQ(evaluate(client, "'still answering'"), "still answering");
    EXPECT_EQ(client->waiter.read([&] { return client->events["Page.javascriptDialogOpening"]; }), 1) << "no alert";
    EXPECT_FALSE(fs::exists(proposal));
    ::unsetenv("DISPLAY");
    close(client);
}

// alert returns at once, confirm answers false and prompt answers null. So a script using all
// three finishes and returns "false null".
TEST_F(TrafficEngineTest, DialogsNeverBlockThePage) {
    TestSupport::TempDir dir("dialogs");
    TestSupport::writeFile(dir / "page.html", "<html><body>dialogs</body></html>");
    auto client = open("file://" + (dir / "page.html").string());
    EXPECT_EQ(evaluate(client, "alert('a'); String(confirm('c')) + ' ' + String(prompt('p', 'd'))"), "false null");
    close(client);
}

// The file: pop-up goes nowhere, and the https one reaches xdg-open exactly once. Afterwards no
// page target is left over.
TEST_F(TrafficEngineTest, WebPopUpsGoToTheSystemBrowserOnceAndOthersNowhere) {
    TestSupport::FakeTools tools;
    TestSupport::TempDir dir("popup");
    TestSupport::writeFile(dir / "page.html", "<html><body>popups</body></html>");
    // Counts page targets across the whole engine, so the test compares against the count taken
    // before the pop-ups.
    auto pages = [] {
        int count = 0;
        const json reply = browserCall("Target.getTargets", json::object());
        for (const json& target : reply["result"]["targetInfos"]) count += target.value("type", "") == "page";
        return count;
    };
    // recordOpens is false, so pop-up addresses are not caught by the client and reach the fake
    // xdg-open instead.
    auto client = open("file://" + (dir / "page.html").string(), false);
    const int before = pages();
    withGesture(client, "window.open('file:///etc/passwd'); 'done'");
    withGesture(client, "window.open('https://example.test/offer?id=7'); 'done'");
    ASSERT_TRUE(tools.waitForCalls("xdg-open", 1));
    EXPECT_EQ(evaluate(client, "'after'"), "after");
    EXPECT_EQ(tools.callsOf("xdg-open"), (std::vector<std::vector<std::string>>{{"https://example.test/offer?id=7"}}));
    // A pop-up page may exist for a moment, so this polls for up to 10 s for it to go.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (pages() > before && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(pages(), before) << "no pop-up page is left";
    close(client);
}

// A click with a user gesture opens the chooser. The fake dialog's answer then fills the input
// with exactly one file, and the dialog is asked once.
TEST_F(TrafficEngineTest, FileChooserFillsTheInputFromTheFileDialog) {
    TestSupport::FakeTools tools;
    TestSupport::TempDir dir("chooser");
    TestSupport::writeFile(dir / "chosen.txt", "chosen");
    TestSupport::writeFile(dir / "answer", (dir / "chosen.txt").string() + "\n");
    ::setenv("DISPLAY", ":99", 1);
    ::setenv("ZELK_FAKE_ZENITY_ANSWER", (dir / "answer").c_str(), 1);
    TestSupport::writeFile(dir / "page.html", "<html><body><input type='file' id='f'></body></html>");
    auto client = open("file://" + (dir / "page.html").string());
    withGesture(client, "document.getElementById('f').click(); 'clicked'");
    EXPECT_TRUE(eventually(client, "(() => { const f = document.getElementById('f').files; return f.length + ' ' + (f[0] ? f[0].name : ''); })()",
                           "1 chosen.txt"));
    EXPECT_EQ(tools.callsOf("zenity").size(), 1u);
    ::unsetenv("DISPLAY");
    ::unsetenv("ZELK_FAKE_ZENITY_ANSWER");
    close(client);
}

// Records a web view's completed loads.
class LoadCounter : public ZELKWebViewDelegate {
public:
    void navigationStarting(const IZELKWebView*, const ZELKWebViewNavigation*) override {}
    // Records error values in arrival order; the length test expects none.
    void navigationFailed(const IZELKWebView*, const ZELKWebViewNavigation*, const std::error_code& error) override {
        waiter.change([&] { errors.push_back(error.value()); });
    }
    // Counts completed loads; the test waits until this is above zero or an error has been
    // recorded.
    void navigationCompleted(const IZELKWebView*, const ZELKWebViewNavigation*) override {
        waiter.change([&] { ++completed; });
    }
    bool navigationSchemeProcess(const IZELKWebView*, const std::string&) override { return false; }

    TestSupport::Waiter waiter;
    // Completed loads; only whether it is above zero is used.
    int completed = 0;
    std::vector<int> errors;
};

// Past 2 MiB a data: address is refused by Chromium; the text must still
// load, its ../ assets through the scheme.
TEST_F(TrafficEngineTest, HtmlTextsShowTheirAssetsAtAnyLength) {
    serveFile("img/logo.png", onePixelPng());
    const std::string page = "<html><body><img id='logo' src='../img/logo.png'><!--";
    // The size before the loop. The long text is expected to leave the overlay once its view
    // closes.
    const std::size_t overlayBefore = PageOverlay::instance().size();
    // 10 bytes fits in a data: address, while 3 MiB (3145728 bytes) is past the 2 MiB limit, so
    // both ways of loading are covered.
    for (const std::size_t filler : {std::size_t(10), std::size_t(3) * 1024 * 1024}) {
        SCOPED_TRACE(filler);
        auto loads = std::make_shared<LoadCounter>();
        auto view = std::make_shared<ZELKWebViewWindow>();
        view->setWebViewDelegate(loads);
        view->setWindowSize(640, 480);
        view->loadHTMLString(page + std::string(filler, 'x') + "--></body></html>", folder_ + "/page");
        view->show();
        // Ends on either completion or an error, so a failed load does not run out the 30 s.
        EXPECT_TRUE(loads->waiter.waitFor([&] { return loads->completed > 0 || !loads->errors.empty(); }, 30s));
        EXPECT_EQ(loads->waiter.read([&] { return loads->errors; }), std::vector<int>{});
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        std::string width;
        // Polls until the width reads "1" or 10 s pass. Each evaluation may itself wait up to 10 s
        // for its answer.
        while (width != "1" && std::chrono::steady_clock::now() < deadline) {
            auto answer = std::make_shared<std::promise<std::string>>();
            view->evaluateJavascript("String(document.getElementById('logo').naturalWidth)",
                                     [answer](std::string result, std::string) { answer->set_value(result); });
            std::future<std::string> future = answer->get_future();
            ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
            width = future.get();
            if (width != "1") std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(width, "1") << "the image came through the scheme";
        // Closing the view is what should take the long text out of the overlay.
        view->close();
    }
    // A script answer that has just run may hold the last view for a moment.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls every 20 ms for up to 10 s until the overlay is back to the size it had before the
    // loop.
    while (PageOverlay::instance().size() != overlayBefore && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(PageOverlay::instance().size(), overlayBefore) << "the long text left the overlay with its view";
}

}  // namespace
}  // namespace ZELK::UI
