// The UI core on the real engine: the sample screen behaves as it does on
// FakeWebView (sample_screen_test.cpp), and its page keeps its contract.

#include "ui/javascript_command.h"
#include "ui/testing/page_contract.h"
#include "ui/testing/sample_screen.h"
#include "ui/ui_manager.h"
#include "uiframework/cef_module.h"
#include "uiframework/scheme_registration.h"
#include "uiframework/web_layer.h"
#include "uiframework/zelk_web_view_window.h"

#include "testsupport/engine/engine_environment.h"
#include "testsupport/engine/waiter.h"
#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::UI {
namespace {

using namespace std::chrono_literals;

// Each test gets a fresh SampleScreen on the one shared engine, and TearDown closes it so the next
// test starts without it.
class UIEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto module = CefModule::current();
        ASSERT_TRUE(module && module->isEngineAlive()) << "the engine did not start";
        registerCustomSchemeHandler();  // as InitUILibrary does: the page overlay is served
        // The same manifest the static check reads, taken from the source tree.
        contract = PageCheck::loadContract(TestSupport::sourcePath("resources/html/contract/ui_sample.json"));
        makeScreen();
    }
    void TearDown() override {
        if (screen) screen->close();
        screen.reset();
    }

    // A sample screen, as its creator makes it.
    void makeScreen() {
        screen = std::make_shared<SampleScreen>();
        // The engine exports make a ZELKWebViewWindow, which the tests need for its layer; any
        // other view type fails here.
        window = std::dynamic_pointer_cast<ZELKWebViewWindow>(screen->getWebView().lock());
        ASSERT_TRUE(window);
        screen->setWindowSize(800, 600);
    }

    std::vector<std::string> contractProblems() {
        // True once the screen has recorded exactly this address, from this click or an earlier
        // one.
        auto reached = [&](const std::string& url) {
            for (const std::string& seen : screen->schemeUrls())
                if (seen == url) return true;
            return false;
        };
        return PageCheck::enginePageProblems(*window, contract, reached);
    }

    void showAndLoad() {
        screen->show();
        ASSERT_TRUE(screen->waitFor([](const SampleScreen& s) { return s.loadsDone() >= 1; },
                                    TestSupport::kPageLoadBound))
            << "the page never loaded";
        // Scripts run in order: once this one answers, the listeners queued
        // for the load are in the page.
        ASSERT_TRUE(PageCheck::evaluateAndWait(*window, "1").has_value());
    }

    // A press and release at the centre of the element an XPath names.
    void realClick(const std::string& xpath) {
        const auto at = PageCheck::evaluateAndWait(
            *window, "(function() { var r = " + make_javascriptXPathElement(xpath).getElementScript() +
                         ".getBoundingClientRect(); return Math.round(r.x + r.width / 2) + ',' + "
                         "Math.round(r.y + r.height / 2); })()");
        ASSERT_TRUE(at && at->second.empty()) << (at ? at->second : "no reply");
        // The reply is "x,y": "412,300" gives x 412, since stoi stops at the comma, and y 300 from
        // the text after it.
        const int x = std::stoi(at->first);
        const int y = std::stoi(at->first.substr(at->first.find(',') + 1));
        window->layer()->onMouseClick(0, false, x, y);
        window->layer()->onMouseClick(0, true, x, y);
    }

    PageCheck::Contract contract;
    std::shared_ptr<SampleScreen> screen;
    std::shared_ptr<ZELKWebViewWindow> window;
};

TEST_F(UIEngineTest, RealClickOnAButtonBoundByXPathRunsItsCommandOnceOnTheUIThread) {
    showAndLoad();
    realClick(SampleScreen::kConfirmXPath);
    ASSERT_TRUE(screen->waitFor([](const SampleScreen& s) { return !s.confirmThreads().empty(); }))
        << "the click never reached the command";
    // A 500 ms wait that should time out, giving any duplicate run time to show.
    EXPECT_FALSE(screen->waitFor([](const SampleScreen& s) { return s.confirmThreads().size() > 1; }, 500ms))
        << "one click ran the command more than once";
    // The command must run on the UI manager's thread, not the engine thread that delivered the
    // click.
    EXPECT_EQ(screen->confirmThreads()[0], getUIManager()->getUIThreadID());
}

TEST_F(UIEngineTest, ScriptsAskedForBeforeTheFirstLoadRunAfterItInCallOrder) {
    screen->show();
    // Asked for right after show, before the page has loaded, so they must wait for completion
    // rather than run or be dropped.
    for (int i = 1; i <= 3; ++i) screen->callScript("window.__order = (window.__order || []).concat([" + std::to_string(i) + "]);");
    // Read back through the same script worker, so the read comes last.
    TestSupport::Waiter done;
    std::string order;
    auto read = std::make_shared<JavascriptCallCommand>(screen->getWebView(), "JSON.stringify(window.__order)");
    read->setCallback([&](std::string result, std::string) { done.change([&] { order = result; }); });
    screen->executeCommand(read, IZELKWebViewJavascriptController::Immediately);
    ASSERT_TRUE(done.waitFor([&] { return !order.empty(); }));
    // "[1,2,3]" shows all three ran, once each, in the order asked.
    EXPECT_EQ(done.read([&] { return order; }), "[1,2,3]");
}

TEST_F(UIEngineTest, SamplePageKeepsItsContractAndABrokenContractIsNamed) {
    showAndLoad();
    EXPECT_EQ(contractProblems(), std::vector<std::string>{});
    auto reached = [&](const std::string& url) {
        for (const std::string& seen : screen->schemeUrls())
            if (seen == url) return true;
        return false;
    };

    PageCheck::Contract broken = contract;
    broken.xpaths = {"//*[@id='absent']"};
    broken.ids = {"nothing"};
    broken.functions = {"notDefined"};
    // The title is clickable but navigates nowhere, so after the one-second wait the button line
    // is reported.
    broken.buttons = {{"//*[@id='title']", "zelksdk://never"}};
    // Lines come in pageCheckScript's order, xpath, id, function, followed by the button line.
    EXPECT_EQ(PageCheck::enginePageProblems(*window, broken, reached, 1s),
              (std::vector<std::string>{"xpath //*[@id='absent']", "id nothing", "function notDefined",
                                        "button //*[@id='title'] did not reach the screen as zelksdk://never"}));
}

}  // namespace
}  // namespace ZELK::UI
