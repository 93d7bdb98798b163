// The web view as a screen uses it, in the real engine: load events per
// frame, load errors as numbers, the renderer-crash recovery and its bound,
// the page-to-native veto with the input check after it, and history.

#include "uiframework/cef_adapter.h"
#include "uiframework/cef_module.h"
#include "uiframework/web_layer.h"
#include "uiframework/zelk_web_view_window.h"

#include "platform/window_input.h"
#include "protocol/http_request.h"
#include "testsupport/engine/engine_environment.h"
#include "testsupport/engine/waiter.h"
#include "testsupport/fake_tools.h"
#include "testsupport/isolated_env.h"
#include "testsupport/loopback_echo.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::UI {
namespace {

using namespace std::chrono_literals;

// Records what a screen hears from its web view.
class ScreenDelegate : public ZELKWebViewDelegate, public ZELKViewDelegate {
public:
    void navigationStarting(const IZELKWebView*, const ZELKWebViewNavigation*) override {
        waiter.change([&] { ++starts; });
    }
    void navigationFailed(const IZELKWebView*, const ZELKWebViewNavigation* navigation,
                          const std::error_code& error) override {
        waiter.change([&] {
            errors.push_back(error.value());
            nullNavigation = nullNavigation && navigation == nullptr;
        });
    }
    void navigationCompleted(const IZELKWebView*, const ZELKWebViewNavigation*) override {
        waiter.change([&] { ++completions; });
    }
    bool navigationSchemeProcess(const IZELKWebView*, const std::string& url) override {
        waiter.change([&] { schemeUrls.push_back(url); });
        const bool web = url.rfind("file:", 0) == 0 || url.rfind("http", 0) == 0;
        return answer || (handlesApplicationAddresses && !web);
    }
    void onShow(const IZELKView*) override {}
    void onClose(const IZELKView*) override {}

    TestSupport::Waiter waiter;
    int starts = 0;
    int completions = 0;
    std::vector<int> errors;
    bool nullNavigation = true;
    std::vector<std::string> schemeUrls;
    bool answer = false;  // as screens answer for their own pages
    bool handlesApplicationAddresses = false;  // as screens answer for their own schemes
};

class WebViewEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto module = CefModule::current();
        ASSERT_TRUE(module && module->isEngineAlive()) << "the engine did not start";
        delegate = std::make_shared<ScreenDelegate>();
        view = std::make_shared<ZELKWebViewWindow>();
        view->setWebViewDelegate(delegate);
        view->setUIDelegate(delegate);
        view->setWindowSize(800, 600);
    }
    void TearDown() override {
        if (view) view->close();
        view.reset();
    }

    // Shows `page` (a file under dir) and waits for `completions` loads, a
    // loaded machine's time; a page with a remote frame waits for that
    // frame's own engine target.
    void showPage(const std::filesystem::path& page, int completions = 1, std::chrono::milliseconds limit = 30s) {
        view->loadLocalHTML(page.string().substr(0, page.string().size() - 5));  // without ".html"
        view->show();
        ASSERT_TRUE(delegate->waiter.waitFor([&] { return delegate->completions >= completions; }, limit))
            << "no load completed for " << page;
    }

    std::pair<std::string, std::string> evaluate(const std::string& script) {
        TestSupport::Waiter done;
        bool answered = false;
        std::pair<std::string, std::string> out;
        view->evaluateJavascript(script, [&](std::string result, std::string error) {
            done.change([&] {
                out = {std::move(result), std::move(error)};
                answered = true;
            });
        });
        EXPECT_TRUE(done.waitFor([&] { return answered; })) << script;
        return done.read([&] { return out; });
    }

    // A real click (press and release) at the centre of the element.
    void click(const std::string& selector) {
        const auto [text, error] = evaluate("(() => { const r = document.querySelector('" + selector +
                                            "').getBoundingClientRect(); return JSON.stringify([r.x + r.width / 2, "
                                            "r.y + r.height / 2]); })()");
        ASSERT_TRUE(error.empty()) << error;
        const nlohmann::json at = nlohmann::json::parse(text);
        const int x = static_cast<int>(at[0].get<double>());
        const int y = static_cast<int>(at[1].get<double>());
        view->layer()->onMouseClick(0, false, x, y);
        view->layer()->onMouseClick(0, true, x, y);
    }

    // Polls `script` until it answers `expected` (bounded); the last answer.
    std::string waitForAnswer(const std::string& script, const std::string& expected) {
        std::string answer;
        for (int i = 0; i < 200 && answer != expected; ++i) {
            answer = evaluate(script).first;
            if (answer != expected) std::this_thread::sleep_for(50ms);
        }
        return answer;
    }

    // After the moment when a tab that let an application-scheme navigation
    // through stops taking input, the page is still `page` and six clicks
    // on its "#count" button (which counts into window.clicks) all arrive.
    void expectInputStillArrives(const std::string& page) {
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(evaluate("location.href").first, page);
        for (int i = 0; i < 6; ++i) click("#count");
        EXPECT_EQ(waitForAnswer("String(window.clicks || 0)", "6"), "6");
    }

    // The application addresses the delegate was asked about; the caller
    // holds the delegate's waiter.
    std::vector<std::string> appUrlsLocked() const {
        std::vector<std::string> urls;
        for (const std::string& url : delegate->schemeUrls) {
            if (url.rfind("file:", 0) != 0 && url.rfind("http", 0) != 0) urls.push_back(url);
        }
        return urls;
    }
    std::vector<std::string> appUrls() {
        return delegate->waiter.read([&] { return appUrlsLocked(); });
    }

    // A handler and message under `name` that count the page's calls.
    std::shared_ptr<int> countCalls(const std::string& name) {
        auto calls = std::make_shared<int>(0);
        view->addJavascriptHandler(name, [this, calls](std::string) { delegate->waiter.change([&] { ++*calls; }); });
        view->addJavascriptMessage(name, "m");
        return calls;
    }

    std::shared_ptr<ScreenDelegate> delegate;
    std::shared_ptr<ZELKWebViewWindow> view;
    TestSupport::TempDir dir{"webview"};
};

TEST_F(WebViewEngineTest, ScreenBindsAnElementAndReceivesItsClick) {
    TestSupport::writeFile(dir / "screen.html",
                           "<html><body><button id='go' style='width:200px;height:80px'>go</button></body></html>");
    TestSupport::Waiter clicks;
    std::vector<std::string> messages;
    view->addJavascriptHandler("go", [&](std::string message) { clicks.change([&] { messages.push_back(message); }); });
    showPage(dir / "screen.html");
    // As a screen binds: the handler's message and the binding script.
    view->addJavascriptHandler("go", [&](std::string message) { clicks.change([&] { messages.push_back(message); }); });
    const std::string binding = view->addJavascriptMessage("go", "pressed");
    evaluate("document.getElementById('go').addEventListener('click', () => { window.BindObjectAsync('go'); })");
    click("#go");
    EXPECT_TRUE(clicks.waitFor([&] { return messages.size() == 1; }));
    EXPECT_EQ(clicks.read([&] { return messages; }), std::vector<std::string>{"pressed"});
    EXPECT_EQ(binding, "window.BindObjectAsync(\"go\").then(function(result) {go.postMessage(\"go\",'pressed');})");
}

TEST_F(WebViewEngineTest, EveryFrameStartsAndCompletesOnce) {
    TestSupport::writeFile(dir / "a.html", "<html><body>a</body></html>");
    TestSupport::writeFile(dir / "b.html", "<html><body>b</body></html>");
    TestSupport::writeFile(dir / "two.html",
                           "<html><body><iframe src='a.html'></iframe><iframe src='b.html'></iframe></body></html>");
    showPage(dir / "two.html", 3);
    // Nothing further trickles in.
    EXPECT_FALSE(delegate->waiter.waitFor([&] { return delegate->completions > 3; }, 500ms));
    delegate->waiter.read([&] {
        EXPECT_EQ(delegate->starts, 3);
        EXPECT_EQ(delegate->completions, 3);
        EXPECT_TRUE(delegate->errors.empty());
        return 0;
    });
}

TEST_F(WebViewEngineTest, UnresolvedHostFailsWithItsNumberAndNoNavigationRecord) {
    TestSupport::writeFile(dir / "start.html", "<html><body>start</body></html>");
    showPage(dir / "start.html");
    view->loadIframeRequests("unused", {});  // in place: a missing local page
    ASSERT_TRUE(delegate->waiter.waitFor([&] { return !delegate->errors.empty(); }));
    EXPECT_EQ(delegate->waiter.read([&] { return delegate->errors.back(); }), -6) << "file not found";

    delegate->waiter.change([&] { delegate->errors.clear(); });
    view->layer()->adapter()->getBrowser()->GetMainFrame()->LoadURL("http://nothing.invalid/");
    ASSERT_TRUE(delegate->waiter.waitFor([&] { return !delegate->errors.empty(); }));
    EXPECT_FALSE(delegate->waiter.waitFor([&] { return delegate->errors.size() > 1; }, 500ms)) << "reported once";
    delegate->waiter.read([&] {
        EXPECT_EQ(delegate->errors, std::vector<int>{-105});
        EXPECT_TRUE(delegate->nullNavigation);
        return 0;
    });
}

// An iframe of another site runs in its own renderer and reaches the client
// through its own session: its start and end arrive as a local iframe's
// would, and so does the error when it then goes to an unreachable host
// (reported by its own session), beside an iframe unreachable from the
// start (reported by the page's).
TEST_F(WebViewEngineTest, RemoteIframesReportToTheSameClient) {
    TestSupport::LoopbackEchoServer echo;
    echo.serve("/frame", "text/html",
               "<html><body>remote<script>onload = () => setTimeout(() => { location.href = "
               "'http://nothing.invalid/'; }, 200);</script></body></html>");
    TestSupport::writeFile(dir / "host.html", "<html><body><iframe src='" + echo.url("/frame") +
                                                  "'></iframe><iframe src='http://nothing.invalid/'></iframe></body></html>");
    showPage(dir / "host.html", 2);
    EXPECT_GE(view->layer()->adapter()->getBrowser()->GetSessions().size(), 2u) << "the remote iframe has a session";
    // Both failures wait on a host lookup, slow on a loaded machine.
    ASSERT_TRUE(delegate->waiter.waitFor([&] { return delegate->errors.size() >= 2; }, 30s));
    EXPECT_FALSE(delegate->waiter.waitFor([&] { return delegate->completions > 2 || delegate->errors.size() > 2; }, 500ms));
    delegate->waiter.read([&] {
        EXPECT_EQ(delegate->starts, 2);
        EXPECT_EQ(delegate->completions, 2);
        EXPECT_EQ(delegate->errors, (std::vector<int>{-105, -105}));
        return 0;
    });
    EXPECT_EQ(echo.requestsFor("/frame").size(), 1u);
}

// Going back to the answer of a form POST finds no cached copy (the answer
// may not be stored): Chromium fails it with ERR_CACHE_MISS. The address is
// loaded again, twice a minute; the third miss is reported.
TEST_F(WebViewEngineTest, CacheMissIsLoadedAgainTwiceAMinuteThenReported) {
    TestSupport::LoopbackEchoServer echo;
    // One site throughout: no renderer is swapped between the steps.
    const std::string form = echo.url("/form");
    const std::string other = echo.url("/other");
    const std::string answer = echo.url("/answer");
    echo.serve("/form", "text/html",
               "<html><body><form method='post' action='/answer'><input name='q' value='1'></form></body></html>");
    echo.serve("/other", "text/html", "<html><body>other</body></html>");
    TestSupport::writeFile(dir / "start.html", "<html><body>start</body></html>");
    showPage(dir / "start.html");
    auto adapter = view->layer()->adapter();
    const std::shared_ptr<EngineFrame> frame = adapter->getBrowser()->GetMainFrame();
    const auto frozen = ReloadLimiter::Clock::now();
    adapter->setClock([frozen] { return frozen; });
    auto gets = [&] {
        int count = 0;
        for (const auto& request : echo.requestsFor("/answer")) count += request.method == "GET";
        return count;
    };
    // Load completions may trail a step: the page itself says when it is there.
    auto showing = [&](const std::string& url) {
        const std::string wanted = url + " complete";
        std::string now;
        for (int i = 0; i < 100 && now != wanted; ++i) {
            now = evaluate("location.href + ' ' + document.readyState").first;
            if (now != wanted) std::this_thread::sleep_for(50ms);
        }
        return now == wanted;
    };
    for (int miss = 1; miss <= 3; ++miss) {
        SCOPED_TRACE(miss);
        frame->LoadURL(form);
        ASSERT_TRUE(showing(form));
        evaluate("document.forms[0].submit(); 'sent'");
        ASSERT_TRUE(showing(answer));
        frame->LoadURL(other);
        ASSERT_TRUE(showing(other));
        const int getsBefore = gets();
        evaluate("history.back(); 'back'");  // the page's own history, exact at once
        if (miss <= 2) {
            for (int i = 0; i < 200 && gets() == getsBefore; ++i) std::this_thread::sleep_for(50ms);
            EXPECT_EQ(gets(), getsBefore + 1) << "loaded again";
            ASSERT_TRUE(showing(answer));
            EXPECT_TRUE(delegate->waiter.read([&] { return delegate->errors; }).empty());
        } else {
            ASSERT_TRUE(delegate->waiter.waitFor([&] { return !delegate->errors.empty(); }));
            EXPECT_EQ(delegate->waiter.read([&] { return delegate->errors; }), std::vector<int>{-400});
            std::this_thread::sleep_for(500ms);
            EXPECT_EQ(gets(), getsBefore) << "not loaded again";
        }
    }
    EXPECT_EQ(echo.requestsFor("/answer").size(), 5u) << "three posts and two loads again";
}

TEST_F(WebViewEngineTest, CrashedRendererIsReloadedThreeTimesAMinuteAndAlwaysReported) {
    TestSupport::writeFile(dir / "crash.html", "<html><body>crash</body></html>");
    showPage(dir / "crash.html");
    auto adapter = view->layer()->adapter();
    auto browser = adapter->getBrowser();
    // The minute does not pass: the clock stands still.
    const auto frozen = ReloadLimiter::Clock::now();
    adapter->setClock([frozen] { return frozen; });
    for (int crash = 1; crash <= 4; ++crash) {
        const int completionsBefore = delegate->waiter.read([&] { return delegate->completions; });
        browser->SendDevToolsCommand("Page.crash", "{}", nullptr);
        ASSERT_TRUE(delegate->waiter.waitFor([&] { return static_cast<int>(delegate->errors.size()) == crash; }))
            << "crash " << crash << " was not reported";
        EXPECT_EQ(delegate->waiter.read([&] { return delegate->errors.back(); }), -600);
        const bool reloaded =
            delegate->waiter.waitFor([&] { return delegate->completions > completionsBefore; }, crash <= 3 ? 10s : 1500ms);
        EXPECT_EQ(reloaded, crash <= 3) << "crash " << crash;
    }
    // No page runs scripts any more: they are answered, with an error.
    const auto [result, error] = evaluate("'after the last crash'");
    EXPECT_EQ(result, "");
    EXPECT_FALSE(error.empty());
}

TEST_F(WebViewEngineTest, ScriptsForAPageThatFailedToLoadAreAnsweredWithAnError) {
    TestSupport::writeFile(dir / "start.html", "<html><body>start</body></html>");
    showPage(dir / "start.html");
    view->loadIframeRequests("unused", {});  // in place: a missing local page
    TestSupport::Waiter answers;
    std::vector<std::string> errors;
    view->evaluateJavascript("'queued for the load'", [&](std::string, std::string error) {
        answers.change([&] { errors.push_back(error); });
    });
    ASSERT_TRUE(answers.waitFor([&] { return errors.size() == 1; })) << "the queued script is answered";
    EXPECT_FALSE(answers.read([&] { return errors.front(); }).empty());
    const auto [result, error] = evaluate("'after the failure'");
    EXPECT_EQ(result, "");
    EXPECT_FALSE(error.empty());
    // A page that loads runs scripts again.
    TestSupport::writeFile(dir / "back.html", "<html><body>back</body></html>");
    view->loadRequest(std::make_shared<Core::HTTPRequest>(Core::URL("file://" + (dir / "back.html").string()),
                                                          Core::HTTPMethod::Get, Core::HTTPHeader(), ""));
    ASSERT_TRUE(delegate->waiter.waitFor([&] { return delegate->completions >= 2; }));
    EXPECT_EQ(evaluate("document.body.textContent").first, "back");
}

TEST_F(WebViewEngineTest, ScriptsAndAddressesThatAreNotUtf8NeverEndTheProgram) {
    // A screen's script with an install path of a Latin-1 locale, and an
    // address with the same byte: the bytes become U+FFFD on the way.
    TestSupport::writeFile(dir / "start.html", "<html><body>start</body></html>");
    showPage(dir / "start.html");
    EXPECT_EQ(evaluate("'C:/Jeux/caf\xe9'").first, "C:/Jeux/caf\xef\xbf\xbd");
    auto browser = view->layer()->adapter()->getBrowser();
    browser->GetMainFrame()->ExecuteJavaScript("window.__path = 'caf\xe9';", "", 0);
    EXPECT_EQ(evaluate("window.__path").first, "caf\xef\xbf\xbd");
    TestSupport::writeFile(dir / "caf\xef\xbf\xbd.html", "<html><body>replaced</body></html>");
    browser->GetMainFrame()->LoadURL("file://" + (dir / "caf\xe9.html").string());
    ASSERT_TRUE(delegate->waiter.waitFor([&] { return delegate->completions >= 2; }));
    EXPECT_EQ(evaluate("document.body.textContent").first, "replaced");
}

TEST_F(WebViewEngineTest, AppSchemeNavigationsAreCancelledInThePageAndInputStillArrives) {
    TestSupport::writeFile(
        dir / "veto.html",
        "<html><body>"
        "<a id='link' href='zelksdk://?action=close&amp;n=1' style='display:block;width:200px;height:40px'>x</a>"
        "<button id='assign' style='width:200px;height:40px' "
        "onclick=\"location.href='zelkpromotion://open?id=7'\">y</button>"
        "<button id='count' style='width:200px;height:40px' onclick='window.clicks=(window.clicks||0)+1'>z</button>"
        "</body></html>");
    showPage(dir / "veto.html");
    const std::string page = evaluate("location.href").first;

    delegate->answer = true;
    click("#link");
    click("#assign");
    delegate->answer = false;  // a false answer cancels all the same
    click("#link");
    // The page's own document was asked about too, before it loaded.
    ASSERT_TRUE(delegate->waiter.waitFor([&] { return appUrlsLocked().size() >= 3; }));
    EXPECT_EQ(appUrls(), (std::vector<std::string>{"zelksdk://?action=close&n=1", "zelkpromotion://open?id=7",
                                                   "zelksdk://?action=close&n=1"}));
    // The page stays and no error is reported; then input still arrives.
    expectInputStillArrives(page);
    EXPECT_TRUE(delegate->waiter.read([&] { return delegate->errors; }).empty());
}

// A web document is asked about before it is requested: true keeps the page
// (nothing is fetched, nothing reported), false lets it go on.
TEST_F(WebViewEngineTest, WebNavigationAnsweredTrueStaysOnThePage) {
    TestSupport::writeFile(dir / "web.html",
                           "<html><body><a id='web' href='http://127.0.0.1:1/closed' "
                           "style='display:block;width:200px;height:40px'>w</a></body></html>");
    showPage(dir / "web.html");
    const std::string page = evaluate("location.href").first;
    delegate->answer = true;
    click("#web");
    ASSERT_TRUE(delegate->waiter.waitFor([&] {
        return std::find(delegate->schemeUrls.begin(), delegate->schemeUrls.end(), "http://127.0.0.1:1/closed") !=
               delegate->schemeUrls.end();
    }));
    EXPECT_FALSE(delegate->waiter.waitFor([&] { return !delegate->errors.empty(); }, 1000ms));
    EXPECT_EQ(evaluate("location.href").first, page);

    delegate->answer = false;
    click("#web");
    ASSERT_TRUE(delegate->waiter.waitFor([&] { return !delegate->errors.empty(); }));
    EXPECT_EQ(delegate->waiter.read([&] { return delegate->errors.front(); }), -312) << "port 1 refused: it was let through";
}

// Without a display a page's alert is accepted at once: nothing is shown
// and the page goes on.
TEST_F(WebViewEngineTest, WithoutADisplayAnAlertIsAcceptedAtOnce) {
    TestSupport::FakeTools tools;
    TestSupport::writeFile(dir / "alert.html", "<html><body>alert</body></html>");
    showPage(dir / "alert.html");
    EXPECT_EQ(evaluate("alert('Saved'); 'after'").first, "after");
    EXPECT_TRUE(tools.callsOf("zenity").empty());
}

TEST_F(WebViewEngineTest, BackAndForwardFollowTheHistory) {
    TestSupport::writeFile(dir / "first.html", "<html><body>first</body></html>");
    TestSupport::writeFile(dir / "second.html", "<html><body>second</body></html>");
    showPage(dir / "first.html");
    EXPECT_FALSE(view->canGoBack());
    auto browser = view->layer()->adapter()->getBrowser();
    browser->GetMainFrame()->LoadURL("file://" + (dir / "second.html").string());
    ASSERT_TRUE(delegate->waiter.waitFor([&] { return delegate->completions >= 2; }));
    auto waitUntil = [](auto predicate) {
        for (int i = 0; i < 100 && !predicate(); ++i) std::this_thread::sleep_for(50ms);
        return predicate();
    };
    ASSERT_TRUE(waitUntil([&] { return view->canGoBack(); }));
    EXPECT_FALSE(view->canGoForward());
    view->goBack();
    ASSERT_TRUE(delegate->waiter.waitFor([&] { return delegate->completions >= 3; }));
    EXPECT_TRUE(waitUntil([&] { return view->canGoForward() && !view->canGoBack(); }));
    EXPECT_EQ(browser->GetTopUrl(), "file://" + (dir / "first.html").string());
    view->goForward();
    ASSERT_TRUE(delegate->waiter.waitFor([&] { return delegate->completions >= 4; }));
    EXPECT_TRUE(waitUntil([&] { return view->canGoBack() && !view->canGoForward(); }));
}

// Chromium writes a frame's name with a lone surrogate as an escape strict
// JSON refuses. Such a commit report is no top-level load: the top document
// stays local, and a loopback script inserted afterwards never loads.
TEST_F(WebViewEngineTest, ALoneSurrogateInAFrameNameLeavesTheScriptBlockOn) {
    TestSupport::LoopbackEchoServer echo;
    echo.serve("/evil.js", "text/javascript", "window.__evilRan = true; setTimeout(BindObjectAsync, 0, 'x');");
    TestSupport::writeFile(dir / "inner.html", "<html><body>inner</body></html>");
    TestSupport::writeFile(
        dir / "host.html",
        "<html><body><script>"
        "const f = document.createElement('iframe'); f.name = '\\uDC00x'; f.src = 'inner.html';"
        "f.onload = () => { const s = document.createElement('script'); s.src = '" + echo.url("/evil.js") + "';"
        "  s.onload = () => { window.__script = 'loaded'; }; s.onerror = () => { window.__script = 'refused'; };"
        "  document.body.appendChild(s); };"
        "document.body.appendChild(f);"
        "</script></body></html>");
    const auto calls = countCalls("x");
    showPage(dir / "host.html", 2);
    EXPECT_EQ(waitForAnswer("String(window.__script)", "refused"), "refused");
    EXPECT_EQ(evaluate("String(window.__evilRan)").first, "undefined");
    EXPECT_EQ(evaluate("frames[0].name.charCodeAt(0).toString(16)").first, "dc00") << "the name reached the page";
    EXPECT_EQ(view->topDocumentUrl(), "file://" + (dir / "host.html").string());
    EXPECT_TRUE(echo.requestsFor("/evil.js").empty());
    EXPECT_EQ(delegate->waiter.read([&] { return *calls; }), 0);
}

// Scripts are refused per document: a remote frame inside a local page runs
// its own, while the local page gets none from the same server.
TEST_F(WebViewEngineTest, ARemoteFrameInALocalPageRunsItsOwnScripts) {
    TestSupport::LoopbackEchoServer echo;
    echo.serve("/frame.html", "text/html", "<html><body>remote<script src='/frame.js'></script></body></html>");
    echo.serve("/frame.js", "text/javascript", "parent.postMessage('frame script ran', '*');");
    echo.serve("/evil.js", "text/javascript", "window.__evilRan = true;");
    TestSupport::writeFile(dir / "host.html",
                           "<html><body><script>addEventListener('message', (e) => { window.__said = e.data; });"
                           "</script><iframe src='" + echo.url("/frame.html") + "'></iframe><script src='" +
                               echo.url("/evil.js") + "'></script></body></html>");
    showPage(dir / "host.html", 2, 30s);
    EXPECT_EQ(waitForAnswer("String(window.__said)", "frame script ran"), "frame script ran");
    EXPECT_EQ(evaluate("String(window.__evilRan)").first, "undefined");
    EXPECT_EQ(echo.requestsFor("/frame.js").size(), 1u);
    EXPECT_TRUE(echo.requestsFor("/evil.js").empty());
}

// Application-scheme navigations the target frame's own guard never sees:
// a document's redirect, and those the page starts toward another frame (an
// iframe's address set by its parent, by property, by attribute or on a new
// frame, a link or a form aimed at another frame). Each reaches the delegate
// once, the engine never begins it, and the tab still takes input.
TEST_F(WebViewEngineTest, AppSchemeNavigationsOtherFramesStartAreCancelledToo) {
    TestSupport::LoopbackEchoServer echo;
    echo.redirect("/redirect", "zelksdk://?action=redirect");
    echo.serve("/frame.html", "text/html", "<html><body>remote</body></html>");
    const std::string counter =
        "<button id='count' style='width:200px;height:40px' onclick='window.clicks=(window.clicks||0)+1'>z</button>";
    const std::string remoteFrame = "<iframe id='f' name='target' src='" + echo.url("/frame.html") + "'></iframe>";
    const auto later = [](const std::string& script) {
        return "<script>onload = () => setTimeout(() => { " + script + " }, 100);</script>";
    };
    struct Case {
        const char* name;
        std::string body;
        const char* url;
    };
    const Case cases[] = {
        {"redirect", later("const f = document.createElement('iframe'); f.src = '" + echo.url("/redirect") +
                           "'; document.body.appendChild(f);"),
         "zelksdk://?action=redirect"},
        {"iframe address", remoteFrame + later("document.getElementById('f').src = 'zelksdk://?action=src';"),
         "zelksdk://?action=src"},
        {"iframe attribute", remoteFrame + later("document.getElementById('f').setAttribute('SRC', 'zelksdk://?action=attr');"),
         "zelksdk://?action=attr"},
        {"new iframe", later("const f = document.createElement('iframe'); f.src = 'zelksdk://?action=new';"
                             " document.body.appendChild(f);"),
         "zelksdk://?action=new"},
        {"link into another frame",
         remoteFrame + "<a id='l' target='target' href='zelksdk://?action=link'>l</a>" +
             later("document.getElementById('l').click();"),
         "zelksdk://?action=link"},
        {"form into another frame",
         remoteFrame + "<form id='form' target='target' action='zelksdk://form'><input name='a' value='1 2'>"
                       "<input name='b' value='&amp;'></form>" + later("document.getElementById('form').submit();"),
         "zelksdk://form?a=1+2&b=%26"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const std::string file = std::string("case-") + std::to_string(&c - cases) + ".html";
        TestSupport::writeFile(dir / file, "<html><body>" + counter + c.body + "</body></html>");
        showPage(dir / file, 1, 30s);
        const std::string page = evaluate("location.href").first;
        ASSERT_TRUE(delegate->waiter.waitFor([&] { return !appUrlsLocked().empty(); }, 15s));
        expectInputStillArrives(page);
        EXPECT_EQ(appUrls(), std::vector<std::string>{c.url});
        const std::vector<std::string> begun = view->layer()->adapter()->engineRequestedApplicationAddresses();
        EXPECT_EQ(std::count(begun.begin(), begun.end(), c.url), 0) << "the engine began the navigation";
    }
}

// Attribute writes to anything but a frame's address stay the page's own:
// set as written, reported to no one, and the name converted once.
TEST_F(WebViewEngineTest, AttributesOtherThanAFramesAddressAreWrittenAsThePageAsks) {
    TestSupport::writeFile(dir / "attributes.html", "<html><body><img id='i'><div id='d'></div></body></html>");
    showPage(dir / "attributes.html");
    EXPECT_EQ(evaluate("const n = {count: 0, toString() { ++this.count; return 'data-x'; }};"
                       "document.getElementById('d').setAttribute(n, 'zelksdk://?d=1');"
                       "document.getElementById('i').setAttribute('src', 'zelksdk://?img=1');"
                       "[n.count, document.getElementById('d').getAttribute('data-x'),"
                       " document.getElementById('i').getAttribute('src')].join(' ')")
                  .first,
              "1 zelksdk://?d=1 zelksdk://?img=1");
    EXPECT_TRUE(appUrls().empty());
}

// Navigations no guard in the page sees reach the engine before anything
// can stop them: one a frame of another process starts, and a frame the
// page's markup gives an application address. The delegate hears each once.
TEST_F(WebViewEngineTest, AppSchemeNavigationsNoGuardSeesReachTheDelegateOnce) {
    TestSupport::LoopbackEchoServer echo;
    echo.serve("/sender.html", "text/html",
               "<html><body><script>onload = () => setTimeout(() => { top.location = 'zelksdk://?action=top'; }, 100);"
               "</script></body></html>");
    struct Case {
        const char* name;
        std::string body;
        const char* url;
    };
    const Case cases[] = {
        {"remote frame to the top", "<iframe src='" + echo.url("/sender.html") + "'></iframe>", "zelksdk://?action=top"},
        {"frame in the markup", "<iframe src='zelksdk://?action=markup'></iframe>", "zelksdk://?action=markup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const std::string file = std::string("unguarded-") + std::to_string(&c - cases) + ".html";
        TestSupport::writeFile(dir / file, "<html><body>" + c.body + "</body></html>");
        showPage(dir / file, 1, 30s);
        ASSERT_TRUE(delegate->waiter.waitFor([&] { return !appUrlsLocked().empty(); }, 15s));
        // A second report would follow the first at once.
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(appUrls(), std::vector<std::string>{c.url});
        EXPECT_EQ(view->layer()->adapter()->engineRequestedApplicationAddresses(), std::vector<std::string>{c.url});
    }
}

// A form sent to an application address is reported when the engine plans
// it and again by the guard that cancels it in its frame: the delegate hears
// it once, whether a script or a click sends it, in the top document or in
// a frame of another process.
TEST_F(WebViewEngineTest, AFormSentToAnAppAddressReachesTheDelegateOnce) {
    TestSupport::LoopbackEchoServer echo;
    // The frame sends its form, then a marker through its own guard: what
    // the form caused has been reported before the marker.
    echo.serve("/form.html", "text/html",
               "<html><body><form action='zelksdk://frameform'><input name='b' value='2'></form><script>"
               "addEventListener('message', () => { document.forms[0].submit();"
               " setTimeout(() => { location.href = 'zelksdk://?marker=frame'; }, 200); });</script></body></html>");
    TestSupport::writeFile(dir / "form.html",
                           "<html><body><form id='form' action='zelksdk://form'><input name='a' value='1'>"
                           "<button id='send' style='width:200px;height:40px'>send</button></form>"
                           "<iframe src='" + echo.url("/form.html") + "'></iframe></body></html>");
    showPage(dir / "form.html", 2, 30s);
    struct Case {
        const char* name;
        std::function<void()> send;
        std::string url;
        std::string marker;
    };
    const Case cases[] = {
        {"submit() in the top document", [&] { evaluate("document.getElementById('form').submit(); 1"); },
         "zelksdk://form?a=1", "zelksdk://?marker=1"},
        {"requestSubmit() in the top document",
         [&] { evaluate("document.getElementById('form').requestSubmit(); 1"); }, "zelksdk://form?a=1",
         "zelksdk://?marker=2"},
        {"a click in the top document", [&] { click("#send"); }, "zelksdk://form?a=1", "zelksdk://?marker=3"},
        {"submit() in a remote frame", [&] { evaluate("frames[0].postMessage('send', '*'); 1"); }, "zelksdk://frameform?b=2",
         "zelksdk://?marker=frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->waiter.change([&] { delegate->schemeUrls.clear(); });
        c.send();
        // The top document's marker follows its form through the same guard.
        if (c.marker != "zelksdk://?marker=frame") {
            ASSERT_TRUE(delegate->waiter.waitFor([&] { return !appUrlsLocked().empty(); }));
            evaluate("location.href = '" + c.marker + "'; 1");
        }
        ASSERT_TRUE(delegate->waiter.waitFor([&] {
            const std::vector<std::string> urls = appUrlsLocked();
            return std::find(urls.begin(), urls.end(), c.marker) != urls.end();
        }));
        EXPECT_EQ(appUrls(), (std::vector<std::string>{c.url, c.marker}));
    }
}

// A remote frame inside a local page may not send the top frame elsewhere:
// the remote page never loads on top, and so never reaches the local page's
// handlers.
TEST_F(WebViewEngineTest, ARemoteFrameCannotTakeTheTopDocument) {
    TestSupport::LoopbackEchoServer echo;
    echo.serve("/frame.html", "text/html",
               "<html><body><script>onload = () => setTimeout(() => { parent.postMessage('leaving', '*'); "
               "top.location = '" + echo.url("/taken.html") + "'; }, 100);</script></body></html>");
    echo.serve("/taken.html", "text/html",
               "<html><body><script>BindObjectAsync('x'); setTimeout(BindObjectAsync, 0, 'x');</script></body></html>");
    TestSupport::writeFile(dir / "host.html",
                           "<html><body><script>addEventListener('message', (e) => { window.__said = e.data; });"
                           "</script><iframe src='" + echo.url("/frame.html") + "'></iframe></body></html>");
    const auto calls = countCalls("x");
    showPage(dir / "host.html", 2, 30s);
    const std::string page = evaluate("location.href").first;
    ASSERT_EQ(waitForAnswer("String(window.__said)", "leaving"), "leaving");
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(evaluate("location.href").first, page);
    EXPECT_TRUE(echo.requestsFor("/taken.html").empty());
    EXPECT_EQ(delegate->waiter.read([&] { return *calls; }), 0);
}

// When the top document is replaced by a load the screen did not ask for,
// the handlers of the earlier page answer nothing more; a load the screen
// asks for keeps what it registers.
TEST_F(WebViewEngineTest, HandlersOfAPageDoNotAnswerAPageTheScreenDidNotLoad) {
    TestSupport::writeFile(dir / "first.html",
                           "<html><body><script>window.goOn = () => { location.href = 'second.html'; };"
                           "</script></body></html>");
    TestSupport::writeFile(dir / "second.html", "<html><body><script>BindObjectAsync('x');</script></body></html>");
    const auto calls = countCalls("x");
    showPage(dir / "first.html");
    evaluate("goOn(); 'going'");
    EXPECT_EQ(waitForAnswer("location.pathname.endsWith('second.html') && document.readyState",  "complete"),
              "complete");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(delegate->waiter.read([&] { return *calls; }), 0);

    // The screen's own load of a page that calls: what it registers answers.
    const auto again = countCalls("x");
    const int before = delegate->waiter.read([&] { return delegate->completions; });
    TestSupport::writeFile(dir / "third.html", "<html><body><script>BindObjectAsync('x');</script></body></html>");
    view->loadRequest(std::make_shared<Core::HTTPRequest>(Core::URL("file://" + (dir / "third.html").string()),
                                                          Core::HTTPMethod::Get, Core::HTTPHeader(), ""));
    ASSERT_TRUE(delegate->waiter.waitFor([&] { return delegate->completions > before; }));
    EXPECT_TRUE(delegate->waiter.waitFor([&] { return *again == 1; }));
    EXPECT_EQ(delegate->waiter.read([&] { return *calls; }), 0);
}

// Application-scheme navigations the engine itself begins, whatever started
// them: an object or embed, an iframe's address set through an attribute
// node or through a setter of another frame's window, a frame of another
// origin sending the top frame to the resource scheme or to a script
// address. Each leaves the page in place and taking clicks and keys.
TEST_F(WebViewEngineTest, NoNavigationTheEngineBeginsLeavesTheTabDeaf) {
    TestSupport::LoopbackEchoServer echo;
    echo.serve("/frame.html", "text/html", "<html><body>remote</body></html>");
    // A frame of another origin that sends the top frame away once.
    const auto sender = [&](const std::string& path, const std::string& script) {
        echo.serve(path, "text/html",
                   "<html><body><a id='a' target='_top' href='javascript:void(0)'>a</a><script>"
                   "onload = () => setTimeout(() => { if (sessionStorage.sent) return; sessionStorage.sent = 1; " +
                       script + " }, 100);</script></body></html>");
        return "<iframe src='" + echo.url(path) + "'></iframe>";
    };
    const std::string remoteFrame = "<iframe id='f' src='" + echo.url("/frame.html") + "'></iframe>";
    const auto later = [](const std::string& script) {
        return "<script>onload = () => setTimeout(() => { " + script + " }, 100);</script>";
    };
    const std::string counter =
        "<button id='count' style='width:200px;height:40px' onclick='window.clicks=(window.clicks||0)+1'>z</button>";
    // A setter and a method of a new frame's window, which no guard wraps.
    const std::string foreign = "const w = document.body.appendChild(document.createElement('iframe')).contentWindow;";
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> heard;  // what the delegate hears
    };
    const Case cases[] = {
        {"object in the markup", "<object data='zelksdk://?object=markup'></object>", {"zelksdk://?object=markup"}},
        {"object by script",
         later("const o = document.createElement('object'); o.data = 'zelksdk://?object=script';"
               " document.body.appendChild(o);"),
         {"zelksdk://?object=script"}},
        {"embed by script",
         later("const e = document.createElement('embed'); e.src = 'zelksdk://?embed=script';"
               " document.body.appendChild(e);"),
         {"zelksdk://?embed=script"}},
        {"attribute node", remoteFrame + later("const a = document.createAttribute('src');"
                                               " a.value = 'zelksdk://?attr=node';"
                                               " document.getElementById('f').setAttributeNode(a);"),
         {"zelksdk://?attr=node"}},
        {"attribute value", remoteFrame + later("document.getElementById('f').attributes.src.value ="
                                                " 'zelksdk://?attr=value';"),
         {"zelksdk://?attr=value"}},
        {"another window's src setter",
         remoteFrame + later(foreign + "Object.getOwnPropertyDescriptor(w.HTMLIFrameElement.prototype, 'src')"
                                       ".set.call(document.getElementById('f'), 'zelksdk://?foreign=setter');"),
         {"zelksdk://?foreign=setter"}},
        {"another window's setAttribute",
         remoteFrame + later(foreign + "w.Element.prototype.setAttribute.call(document.getElementById('f'), 'src',"
                                       " 'zelksdk://?foreign=attribute');"),
         {"zelksdk://?foreign=attribute"}},
        {"remote frame sends the top to the resource scheme",
         sender("/scheme.html", "top.location.href = 'zelksdkcustomscheme://resources/bridge.html';"), {}},
        {"remote frame sends the top to a script address",
         sender("/script.html", "top.location.href = 'javascript:void(0)';"), {}},
        {"remote frame's link sends the top to a script address", sender("/link.html", "document.getElementById('a').click();"),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const std::string file = std::string("deaf-") + std::to_string(&c - cases) + ".html";
        TestSupport::writeFile(dir / file,
                               "<html><body>" + counter + "<input id='text' style='width:200px;height:40px'>"
                               "<script>window.callNative = () => BindObjectAsync('x');</script>" + c.body +
                               "</body></html>");
        delegate->handlesApplicationAddresses = true;
        // A click first: until the next one, the engine passes over every
        // address it cannot load after the first, which alone is tried.
        TestSupport::writeFile(dir / "start.html", "<html><body>" + counter + "</body></html>");
        showPage(dir / "start.html");
        click("#count");
        ASSERT_EQ(waitForAnswer("String(window.clicks || 0)", "1"), "1");
        view->loadRequest(std::make_shared<Core::HTTPRequest>(Core::URL("file://" + (dir / file).string()),
                                                              Core::HTTPMethod::Get, Core::HTTPHeader(), ""));
        ASSERT_TRUE(delegate->waiter.waitFor([&] { return delegate->completions >= 2; }, 30s));
        const auto calls = countCalls("x");
        const std::string page = "file://" + (dir / file).string();
        if (!c.heard.empty()) {
            ASSERT_TRUE(delegate->waiter.waitFor([&] { return !appUrlsLocked().empty(); }, 15s));
        }
        // What the engine does with the address comes a second or so later.
        std::this_thread::sleep_for(3s);
        EXPECT_EQ(appUrls(), c.heard);
        expectInputStillArrives(page);
        click("#text");
        for (char ch : std::string("abc")) view->layer()->onKeyEvent(Platform::WindowMessageId::kChar, ch, 0);
        EXPECT_EQ(waitForAnswer("document.getElementById('text').value", "abc"), "abc");
        // The screen's handlers still answer the page.
        evaluate("callNative(); 1");
        EXPECT_TRUE(delegate->waiter.waitFor([&] { return *calls == 1; }, 10s));
    }
}

}  // namespace
}  // namespace ZELK::UI
