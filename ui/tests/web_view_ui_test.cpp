// The web-view UI base on FakeWebView: content, navigation hooks, notices,
// the JavaScript controller and the root view's stack.

#include "ui/root_web_view_ui.h"
#include "ui/testing/fake_ui_library.h"
#include "ui/ui_manager.h"
#include "ui/web_view_ui.h"

#include "core/thread_pool.h"
#include "protocol/http_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::UI {
namespace {

using namespace std::chrono_literals;

// Waits until every job posted to the UI thread so far has run.
void drainUIThread() {
    // The UI pool has a single worker thread, so a job posted behind every earlier one runs only
    // after all of them have finished; the ten-second bound turns a stuck UI thread into a test
    // failure instead of a hang.
    std::promise<void> done;
    ASSERT_TRUE(getUIManager()->post([&] { done.set_value(); }));
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
}

// Waits until `predicate` holds (bounded).
template <typename Predicate>
bool eventually(Predicate predicate) {
    // The loop checks up to 1000 times with a 10 ms sleep between checks, about ten seconds in
    // all, then checks one last time.
    for (int i = 0; i < 1000; ++i) {
        if (predicate()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return predicate();
}

// Records each hook as a string under a mutex, because hooks can arrive on the fake engine thread
// while the test thread reads the list.
class Screen : public ZELKWebViewUI {
public:
    using ZELKWebViewUI::ZELKWebViewUI;

    // Returns null when the web view has expired or is not a FakeWebView.
    std::shared_ptr<FakeWebView> fake() { return std::dynamic_pointer_cast<FakeWebView>(getWebView().lock()); }
    // Returns a copy so that the caller reads the list without holding the lock.
    std::vector<std::string> hooks() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    // When scheme is unset, onSchemeProcess answers false.
    std::function<bool(const std::string&)> scheme;
    std::function<void()> onLoadStartHook;

protected:
    void onLoadStart() override { note("start"); }
    // onLoadStartHook lets a case run code inside this hook, such as binding data or noting the
    // current thread.
    void onLoadStartWebViewUI() override {
        note("startUI");
        if (onLoadStartHook) onLoadStartHook();
    }
    void onLoadDoneWebViewUI() override { note("done"); }
    bool onSchemeProcess(const std::string& url) override {
        note("scheme:" + url);
        return scheme && scheme(url);
    }
    void onLoadError(int code) override { note("error:" + std::to_string(code)); }
    // Records whether the fake still counts as shown at the moment the hook runs; the tests expect
    // "closed" here.
    void onNativeClose() override { note(std::string("nativeClose:") + (fake()->isShown() ? "shown" : "closed")); }

private:
    void note(std::string call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(std::move(call));
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

// A request whose setters ignore their values and whose getters return defaults; getURL throws, so
// any path that reads the URL fails. The tests pass it only as an object to load.
class Request : public Core::IHTTPRequest {
public:
    const Core::IURL& getURL() const override { throw std::logic_error("unused"); }
    IHTTPRequest& setURL(const Core::IURL&) override { return *this; }
    Core::HTTPMethod getMethod() const override { return {}; }
    IHTTPRequest& setMethod(const Core::HTTPMethod&) override { return *this; }
    Core::HTTPVersion getVersion() const override { return {}; }
    IHTTPRequest& setVersion(const Core::HTTPVersion&) override { return *this; }
    Core::HTTPHeader getHeader() const override { return {}; }
    IHTTPRequest& setHeaderValue(const std::string&, const std::string&) override { return *this; }
    IHTTPRequest& setHeader(const Core::HTTPHeader&) override { return *this; }
    std::string getBody() const override { return {}; }
    IHTTPRequest& setBody(const std::string&) override { return *this; }
    int getConnectTimeout() const override { return 0; }
    IHTTPRequest& setConnectTimeout(int) override { return *this; }
    int getReadTimeout() const override { return 0; }
    IHTTPRequest& setReadTimeout(int) override { return *this; }
};

TEST(WebViewUI, FirstShowHandsOverTheStoredContent) {
    auto request = std::make_shared<Request>();
    struct Case {
        const char* label;
        std::function<std::shared_ptr<Screen>()> make;
        FakeWebView::Load::Kind kind;
        std::string page;
    };
    // Each case gives a way to build the screen, the kind of the one load it expects, and the page
    // of that load.
    const Case cases[] = {
        {"page path", [] { return std::make_shared<Screen>("a/html/a"); }, FakeWebView::Load::LocalHTML, "a/html/a"},
        {"page and frames", [&] { return std::make_shared<Screen>("a/html/a", ZELKWebViewUI::RequestList{request}); },
         FakeWebView::Load::IframeRequests, "a/html/a"},
        {"page and no frames", [] { return std::make_shared<Screen>("a/html/a", ZELKWebViewUI::RequestList{}); },
         FakeWebView::Load::LocalHTML, "a/html/a"},
        {"request", [&] { return std::make_shared<Screen>(request); }, FakeWebView::Load::Request, ""},
        {"nothing", [] { return std::make_shared<Screen>(); }, FakeWebView::Load::HTMLString, ""},
        {"page, then a request before show", [&] {
             // A request given before show replaces the stored page, so the expected load is a
             // Request with an empty page.
             auto screen = std::make_shared<Screen>("a/html/a");
             screen->loadRequest(request);
             return screen;
         }, FakeWebView::Load::Request, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto screen = c.make();
        // Nothing reaches the web view until the first show.
        EXPECT_TRUE(screen->fake()->loads().empty()) << "loaded before show";
        screen->show();
        // A second show must not load again: the load count stays at 1 while showCount reaches 2.
        screen->show();
        const auto loads = screen->fake()->loads();
        ASSERT_EQ(loads.size(), 1u) << "a second show loaded again";
        EXPECT_EQ(loads[0].kind, c.kind);
        EXPECT_EQ(loads[0].page, c.page);
        EXPECT_EQ(screen->fake()->showCount(), 2);
    }
}

TEST(WebViewUI, LoadsAfterTheFirstShowGoStraightToTheWebView) {
    auto screen = std::make_shared<Screen>("a/html/a");
    screen->show();
    screen->loadLocalHTML("b/html/b");
    screen->loadHTMLString("<p>x</p>", "file:///base/");
    const auto loads = screen->fake()->loads();
    // There are three loads: the stored page at show, then each call forwarded straight to the web
    // view.
    ASSERT_EQ(loads.size(), 3u);
    EXPECT_EQ(loads[1].page, "b/html/b");
    EXPECT_EQ(loads[2].kind, FakeWebView::Load::HTMLString);
    EXPECT_EQ(loads[2].base, "file:///base/");
}

TEST(WebViewUI, NavigationHooksOnTheEngineThread) {
    auto screen = std::make_shared<Screen>("a/html/a");
    // The fake now delivers its hooks on its own engine thread instead of the caller's thread.
    screen->fake()->runHooksOnEngineThread();
    std::thread::id hookThread;
    screen->onLoadStartHook = [&] { hookThread = std::this_thread::get_id(); };
    screen->scheme = [](const std::string& url) { return url.rfind("zelksdk://", 0) == 0; };
    screen->show();
    auto fake = screen->fake();
    fake->fireLoadStart();
    // Only the first start after a load gives "startUI". The second start gives only "start", as
    // the expected list shows.
    fake->fireLoadStart();
    fake->fireLoadDone();
    fake->fireLoadError(3);
    EXPECT_TRUE(fake->fireScheme("zelksdk://close"));
    EXPECT_FALSE(fake->fireScheme("https://a.test/"));
    screen->loadLocalHTML("b/html/b");  // a new load: the next start binds again
    fake->fireLoadStart();
    // The two scheme calls reach the hook whatever they answer. The new load makes the next start
    // produce "startUI" again.
    EXPECT_EQ(screen->hooks(), (std::vector<std::string>{"startUI", "start", "start", "done", "error:3",
                                                         "scheme:zelksdk://close", "scheme:https://a.test/",
                                                         "startUI", "start"}));
    // The hook wrote hookThread on the thread it ran on; matching the engine thread's id shows
    // that the hooks did not run on the test thread.
    EXPECT_EQ(hookThread, fake->engineThreadId());
}

TEST(WebViewUI, NativeCloseClosesFirst) {
    auto screen = std::make_shared<Screen>("a/html/a");
    screen->show();
    screen->fake()->fireNativeClose();
    // The fake is already closed when onNativeClose runs, so the screen closes before it notifies.
    EXPECT_EQ(screen->hooks(), std::vector<std::string>{"nativeClose:closed"});
    EXPECT_FALSE(screen->isShown());
}

// Records show and close notices, and clears onUIThread if any notice arrives off the UI thread.
// closeDelay slows the close notice so that a test can see whether showSync waits for it.
class Delegate : public ZELKViewDelegate {
public:
    void onShow(const IZELKView* view) override { record("show", view); }
    void onClose(const IZELKView* view) override {
        if (closeDelay.count()) std::this_thread::sleep_for(closeDelay);
        record("close", view);
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    std::chrono::milliseconds closeDelay{0};
    std::atomic<bool> onUIThread{true};

private:
    void record(const char* what, const IZELKView* view) {
        if (!getUIManager()->isUIThread()) onUIThread = false;
        std::lock_guard<std::mutex> lock(mutex);
        // Appends ":null" when the view pointer is null, so the expected list without the suffix
        // also checks that the pointer was set.
        calls.push_back(std::string(what) + (view ? "" : ":null"));
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

TEST(WebViewUI, NoticesReachTheDelegateOnTheUIThreadAndShowSyncWaitsForTheClose) {
    auto screen = std::make_shared<Screen>("a/html/a");
    auto delegate = std::make_shared<Delegate>();
    // A 50 ms delay in the close notice: showSync must wait it out before it returns.
    delegate->closeDelay = 50ms;
    screen->setUIDelegate(delegate);
    // showSync blocks until close, so it runs on another thread.
    auto returned = std::async(std::launch::async, [&] { screen->showSync(); });
    ASSERT_TRUE(eventually([&] { return screen->fake() && screen->fake()->isShown(); }));
    // The view is shown, yet showSync is still waiting 50 ms later.
    EXPECT_EQ(returned.wait_for(50ms), std::future_status::timeout);
    screen->close();
    ASSERT_EQ(returned.wait_for(10s), std::future_status::ready);
    // showSync returned only after the delegate's close notice had run.
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"show", "close"}));
    EXPECT_TRUE(delegate->onUIThread);
    EXPECT_FALSE(screen->isShown());
}

// Tells when its show has returned: from then on showSync reads nothing of
// the view.
class ShowReporting : public Screen {
public:
    using Screen::Screen;
    // Sets the flag only after the base show has returned.
    void show() override {
        Screen::show();
        showReturned = true;
    }
    std::atomic<bool> showReturned{false};
};

TEST(WebViewUI, ShowSyncWithoutDelegateReturnsOnTheCloseAndOnDestruction) {
    auto screen = std::make_shared<Screen>("a/html/a");
    auto returned = std::async(std::launch::async, [&] { screen->showSync(); });
    ASSERT_TRUE(eventually([&] { return screen->fake()->isShown(); }));
    // Closing the fake directly stands for the user closing the window, not a call to
    // screen->close().
    screen->fake()->close();  // the user closed the window
    ASSERT_EQ(returned.wait_for(10s), std::future_status::ready);

    // The view's last owner lets go while a caller without a reference of
    // its own waits in showSync: the wait ends, and reads only what it holds
    // (a sanitizer reports a read of the destroyed view).
    auto doomed = std::make_shared<ShowReporting>("a/html/a");
    // A raw pointer, so the waiting thread holds no reference and doomed.reset() destroys the view
    // during the wait.
    ShowReporting* unowned = doomed.get();
    auto waiting = std::async(std::launch::async, [unowned] { unowned->showSync(); });
    // The reset must land after show, while showSync is waiting, and not during show itself.
    ASSERT_TRUE(eventually([&] { return doomed->showReturned.load(); }));
    doomed.reset();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);

    // Closing before show does nothing.
    auto unshown = std::make_shared<Screen>("a/html/a");
    unshown->close();
    // close on a never-shown screen does not reach the web view.
    EXPECT_EQ(unshown->fake()->closeCount(), 0);
}

// The close notice of one show runs after the next show: the view stays
// shown, and a later close still closes it and ends the new show's
// showSync.
TEST(WebViewUI, ACloseNoticeAfterTheNextShowLeavesThatShowOpen) {
    auto screen = std::make_shared<Screen>("a/html/a");
    auto delegate = std::make_shared<Delegate>();
    screen->setUIDelegate(delegate);
    screen->show();
    // Drains the UI thread so the show notice has already run before the UI thread is held.
    drainUIThread();
    std::promise<void> release;
    // This job blocks the single UI thread until release is set, for at most ten seconds, so later
    // notices queue behind it.
    ASSERT_TRUE(getUIManager()->post([f = release.get_future().share()] { f.wait_for(10s); }));
    screen->close();  // its notice waits behind the held job
    // The second show starts while the first close's notice is still queued.
    auto returned = std::async(std::launch::async, [&] { screen->showSync(); });
    ASSERT_TRUE(eventually([&] { return screen->fake()->isShown(); }));
    release.set_value();
    // After the release, the drain makes sure the stale close notice has run before the check.
    drainUIThread();
    EXPECT_TRUE(screen->isShown());
    screen->close();
    // Two closes reached the web view: the first, and this one that ends the second show.
    EXPECT_EQ(screen->fake()->closeCount(), 2);
    ASSERT_EQ(returned.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(screen->isShown());
}

TEST(WebViewUI, ANoticeAfterTheViewIsGoneIsSkipped) {
    auto delegate = std::make_shared<Delegate>();
    std::shared_ptr<FakeWebView> fake;
    std::promise<void> release;
    {
        auto screen = std::make_shared<Screen>("a/html/a");
        screen->setUIDelegate(delegate);
        fake = screen->fake();
        // Hold the UI thread so the show notice is still queued when the view dies.
        ASSERT_TRUE(getUIManager()->post([f = release.get_future().share()] { f.wait_for(10s); }));
        // The show notice queues behind the held job; the screen is destroyed at the closing brace
        // before that notice can run.
        screen->show();
    }
    release.set_value();
    drainUIThread();
    // Neither the show notice nor any other notice reached the delegate.
    EXPECT_TRUE(delegate->events().empty());
    // Firing these after the screen is gone must reach no hook of the destroyed screen.
    fake->fireLoadStart();  // the web view's delegates expired with the view
    fake->fireNativeClose();
}

TEST(JavascriptController, CommandsRunNowOrAtTheNextCompletedLoad) {
    // The command and what it reads outlive the view: callCommand's job refers
    // to the caller's command, and the view's workers run until it is gone.
    std::atomic<int> runs{0};
    bool allowed = true;
    // The command runs by counting, and its second lambda decides whether it may run; it reads
    // allowed by reference, so changing allowed later changes the answer.
    auto command = std::make_shared<CommandBase<void, void>>([&] { ++runs; }, [&] { return allowed; });
    auto screen = std::make_shared<Screen>("a/html/a");
    screen->show();
    auto fake = screen->fake();

    screen->executeCommand(command, IZELKWebViewJavascriptController::OnPageLoaded);
    screen->executeCommand(command, IZELKWebViewJavascriptController::OnPageLoaded);
    // Of these three requests, only the two made with OnPageLoaded are counted when the page
    // loads.
    screen->executeCommand(command, static_cast<IZELKWebViewJavascriptController::WhenExecuteCommand>(2));
    // A failed load keeps the queue waiting.
    fake->fireLoadError(-105);
    EXPECT_EQ(runs, 0) << "a failed load ran the queued commands";
    fake->firePageLoad();
    EXPECT_EQ(runs, 2);
    // The first completed load emptied the queue, so a second one runs nothing.
    fake->firePageLoad();
    EXPECT_EQ(runs, 2) << "queued commands ran twice";

    // An Immediately command runs on a worker, not on the caller, hence the wait.
    screen->executeCommand(command, IZELKWebViewJavascriptController::Immediately);
    ASSERT_TRUE(eventually([&] { return runs == 3; }));
    // From here on the command may not run, so the two requests below must leave runs at 3.
    allowed = false;
    screen->executeCommand(command, IZELKWebViewJavascriptController::Immediately);
    // callCommand takes the command by reference; the shared_ptr above keeps it alive past the
    // screen.
    screen->callCommand(*command);
    std::weak_ptr<Screen> watched = screen;
    screen.reset();  // runs the jobs still queued, then joins the workers
    ASSERT_TRUE(watched.expired());
    // The queued jobs ran during the reset, but the command refused to run because allowed was
    // false.
    EXPECT_EQ(runs, 3);
}

TEST(JavascriptController, ScriptsBeforeTheFirstLoadRunAfterItInOrder) {
    auto screen = std::make_shared<Screen>("a/html/a");
    // Before the first show there is no page, so the fake counts this script as dropped instead of
    // keeping it.
    screen->callScript("dropped()");  // no page before the first show
    ASSERT_TRUE(eventually([&] { return screen->fake()->droppedScriptCount() == 1; }));
    screen->show();
    screen->callScript("first()");
    // The string has 16 characters with a NUL after "second()"; the expected output shows that
    // only the text before the NUL is sent.
    screen->callScript(std::string("second()\0ignored", 16));
    // The value is sent quoted and its newline becomes "<br />", as the expected third script
    // shows.
    screen->setElementProperty(make_javascriptXPathElement("//p"), "a\nb", "innerHTML");
    auto fake = screen->fake();
    // The three scripts are held back until the page loads.
    ASSERT_TRUE(eventually([&] { return fake->waitingScripts().size() == 3; }));
    EXPECT_TRUE(fake->evaluatedScripts().empty());
    EXPECT_EQ(fake->droppedScriptCount(), 1u);
    // One completed load runs all three held scripts, in the order they were asked for.
    fake->firePageLoad();
    EXPECT_EQ(fake->evaluatedScripts(),
              (std::vector<std::string>{"first()", "second()",
                                        "document.evaluate('//p', document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, "
                                        "null).singleNodeValue.innerHTML = \"a<br />b\""}));
}

// The scripts that waited for the load run first, in order: one asked for
// while they run (by another thread, here from inside one of them) queues
// behind them. Overtaking them made a fresh case's first scripts show up
// after its later ones, as if left over from the case before.
TEST(JavascriptController, AScriptAskedForWhileTheWaitingOnesRunComesAfterThem) {
    auto fake = std::make_shared<FakeWebView>();
    fake->show();
    fake->loadLocalHTML("a/html/a");
    fake->evaluateJavascript("first()", nullptr);
    // These two are asked for before any load completes, so they wait.
    fake->evaluateJavascript("second()", nullptr);
    FakeWebView* page = fake.get();
    bool asked = false;
    // The responder sees each evaluated script. On the first run of "first()" it asks once for
    // "late()"; the asked flag stops it from asking again.
    fake->setResponder([page, &asked](const std::string& script) -> std::optional<std::pair<std::string, std::string>> {
        if (script == "first()" && !asked) {
            asked = true;
            page->evaluateJavascript("late()", nullptr);
        }
        return std::nullopt;
    });
    // The waiting scripts run here; "late()" must come after both of them.
    fake->fireLoadDone();
    EXPECT_EQ(fake->evaluatedScripts(), (std::vector<std::string>{"first()", "second()", "late()"}));
}

TEST(JavascriptController, GetElementPropertyHandsOverTheTextOrEmptyOnError) {
    auto screen = std::make_shared<Screen>("a/html/a");
    screen->show();
    auto fake = screen->fake();
    fake->firePageLoad();
    std::vector<std::string> answers;
    std::mutex mutex;
    // Two identical requests, so the two answers can be told apart by the order in which they are
    // answered.
    for (int i = 0; i < 2; ++i)
        screen->getElementProperty(JavascriptElementDescriptor("name", JavascriptElementDescriptor::Id), "value",
                                   [&](std::string text) {
                                       std::lock_guard<std::mutex> lock(mutex);
                                       answers.push_back(text);
                                   });
    ASSERT_TRUE(eventually([&] { return fake->evaluatedScripts().size() == 2; }));
    // An Id descriptor reads the property through getElementById with the id quoted.
    EXPECT_EQ(fake->evaluatedScripts()[0], "document.getElementById(\"name\").value");
    fake->answerScript(0, "Kim");
    // An error arrives with partial text, and the callback still gets an empty string.
    fake->answerScript(1, "partial", "Uncaught TypeError: x");
    EXPECT_EQ(answers, (std::vector<std::string>{"Kim", ""}));
}

// A page with one bound button and one bound text field, shown and loaded.
class BoundPage : public ::testing::Test {
protected:
    void SetUp() override {
        screen = std::make_shared<Screen>("a/html/a");
        screen->show();
        fake = screen->fake();
        // Hooks on this page are delivered on the fake engine thread.
        fake->runHooksOnEngineThread();
    }
    std::shared_ptr<Screen> screen;
    std::shared_ptr<FakeWebView> fake;
};

TEST_F(BoundPage, ClickRunsActionThenCommandOnTheUIThreadPerCanExecute) {
    struct Case {
        const char* label;
        bool withCommand;
        bool canRun;
        bool withAction;
        std::vector<std::string> expected;
    };
    // When the command cannot run, the action does not run either, as the second case's empty list
    // shows.
    const Case cases[] = {
        {"command and action", true, true, true, {"action", "command"}},
        {"command that cannot run", true, false, true, {}},
        {"no command", false, false, true, {"action"}},
        {"no action", true, true, false, {"command"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> ran;
        std::atomic<bool> offThread{false};
        auto note = [&](const char* what) {
            if (!getUIManager()->isUIThread()) offThread = true;
            ran.push_back(what);
        };
        // The command lives on the stack and is bound by raw pointer for this case only.
        CommandBase<void, void> command([&] { note("command"); }, [&] { return c.canRun; });
        std::function<void()> action;
        if (c.withAction) action = [&] { note("action"); };
        // The label makes each case's XPath unique, so a click never reaches a listener left by an
        // earlier case.
        const std::string xpath = std::string("//button[@id='") + c.label + "']";
        screen->bindCommandWithXPath(c.withCommand ? &command : nullptr, xpath, action);
        // Binding takes effect only when the page loads: no listener exists yet.
        EXPECT_EQ(fake->fireElementEvent(xpath), 0) << "bound before the page loaded";
        fake->firePageLoad();
        EXPECT_EQ(fake->fireElementEvent(xpath), 1);
        // A click's work is posted to the UI thread, so the drain makes it finish before the
        // check.
        drainUIThread();
        EXPECT_EQ(ran, c.expected);
        EXPECT_FALSE(offThread);
    }
}

TEST_F(BoundPage, ANewDocumentDropsTheListenersOfTheOldOne) {
    std::atomic<int> runs{0};
    auto command = std::make_shared<CommandBase<void, void>>([&] { ++runs; }, [] { return true; });
    screen->bindCommand(command, make_javascriptXPathElement("//button"), nullptr);
    fake->firePageLoad();
    EXPECT_EQ(fake->fireElementEvent("//button"), 1);
    // The page reloads by itself: nothing binds the button again.
    fake->firePageLoad();
    EXPECT_EQ(fake->fireElementEvent("//button"), 0);
    // Bound again for the next load: one listener, not two.
    screen->loadLocalHTML("a/html/a");
    screen->bindCommand(command, make_javascriptXPathElement("//button"), nullptr);
    fake->firePageLoad();
    EXPECT_EQ(fake->fireElementEvent("//button"), 1);
    drainUIThread();
    // The first click and the last click ran; the click after the self-reload found no listener.
    EXPECT_EQ(runs, 2);
}

TEST_F(BoundPage, AClickArrivingAfterTheViewIsGoneDoesNothing) {
    std::atomic<int> runs{0};
    auto command = std::make_shared<CommandBase<void, void>>([&] { ++runs; }, [] { return true; });
    screen->bindCommand(command, make_javascriptXPathElement("//button"), nullptr);
    fake->firePageLoad();
    std::weak_ptr<Screen> watched = screen;
    screen.reset();
    ASSERT_TRUE(watched.expired());
    // The browser still holds the page's handler and delivers a click.
    EXPECT_EQ(fake->fireElementEvent("//button"), 1);
    drainUIThread();
    // With the screen gone, the delivered click runs nothing.
    EXPECT_EQ(runs, 0);
}

TEST_F(BoundPage, AClickAfterTheCommandIsGoneDoesNothing) {
    std::atomic<int> runs{0};
    auto command = std::make_shared<CommandBase<void, void>>([&] { ++runs; }, [] { return true; });
    screen->bindCommand(command, make_javascriptXPathElement("//button"), [&] { ++runs; });
    fake->firePageLoad();
    // The action is also bound and would increment runs, yet the expected 0 shows that neither it
    // nor the command runs once the command is gone.
    command.reset();
    EXPECT_EQ(fake->fireElementEvent("//button"), 1);
    drainUIThread();
    EXPECT_EQ(runs, 0);
}

TEST_F(BoundPage, BoundTextFollowsTypingAndNativeSetsReachThePage) {
    auto text = std::make_shared<Core::ObservableVariable<std::string>>("");
    std::atomic<int> notices{0};
    // Counts every change notice on the bound variable.
    auto counter = Core::ChangeVariableSubscriber<std::string>::create(text, [&](const std::string&) { ++notices; });
    // Reads of .value that assign nothing are answered with "typed"; every other script gets no
    // answer.
    fake->setResponder([](const std::string& script) -> std::optional<std::pair<std::string, std::string>> {
        if (script.find(".value") != std::string::npos && script.find(" = ") == std::string::npos)
            return std::make_pair(std::string("typed"), std::string());
        return std::nullopt;
    });
    screen->bindDataWithXPath(text, "//input", "value");
    fake->firePageLoad();
    // Scripts up to this point set up the binding; the check at the end looks only at the ones
    // that follow.
    const std::size_t installed = fake->evaluatedScripts().size();

    // An input event makes the page report its text, which is stored in the variable.
    EXPECT_EQ(fake->fireElementEvent("//input", "input"), 1);
    ASSERT_TRUE(eventually([&] { return notices == 1; }));
    EXPECT_EQ(fake->fireElementEvent("//input", "input"), 1);
    ASSERT_TRUE(eventually([&] { return notices == 2; })) << "the same text typed again did not notify";
    EXPECT_EQ(text->getValue(), "typed");

    // A native change must produce a script that writes the new value into the page.
    text->setValue("from native");
    ASSERT_TRUE(eventually([&] {
        auto scripts = fake->evaluatedScripts();
        return !scripts.empty() && scripts.back().find("= \"from native\"") != std::string::npos;
    }));
    // What the page reported was never written back into the page.
    for (std::size_t i = installed; i < fake->evaluatedScripts().size(); ++i)
        EXPECT_EQ(fake->evaluatedScripts()[i].find("= \"typed\""), std::string::npos);
}

// Screens bind in onLoadStartWebViewUI, which runs again after every load:
// the new page's bindings replace the earlier page's, so a native set writes
// once into the page that is there. A page that reloads by itself is bound
// once and keeps its binding.
TEST(JavascriptController, ALoadReplacesTheBindingsOfTheEarlierPage) {
    struct Case {
        const char* label;
        std::function<void(Screen&)> load;
    };
    const Case cases[] = {
        {"local page", [](Screen& s) { s.loadLocalHTML("a/html/b"); }},
        {"request", [](Screen& s) { s.loadRequest(std::make_shared<Request>()); }},
        {"frames", [](Screen& s) { s.loadIframeRequests("a/html/b", {std::make_shared<Request>()}); }},
        {"HTML text", [](Screen& s) { s.loadHTMLString("<input>", "https://127.0.0.1/"); }},
        {"the page reloads by itself", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto fresh = std::make_shared<Screen>("a/html/a");
        auto page = fresh->fake();
        auto text = std::make_shared<Core::ObservableVariable<std::string>>("");
        Screen* bound = fresh.get();
        // The hook holds a raw pointer because capturing the screen's own shared_ptr in its member
        // would make the screen own itself.
        fresh->onLoadStartHook = [bound, text] { bound->bindDataWithXPath(text, "//input", "value"); };
        fresh->show();
        // The first load binds through the hook.
        page->firePageLoad();
        if (c.load) c.load(*fresh);
        // After a new load, the hook binds again; after a self-reload, no new load was asked for.
        page->firePageLoad();

        // The value is unique per case, so writes left over from another case are not counted.
        const std::string value = std::string("set after: ") + c.label;
        text->setValue(value);
        // Writes and scripts share one worker: once the marker has run, every
        // write the change asked for has reached the page.
        fresh->callScript("marker()");
        ASSERT_TRUE(eventually([&] {
            auto scripts = page->evaluatedScripts();
            return !scripts.empty() && scripts.back() == "marker()";
        }));
        const auto scripts = page->evaluatedScripts();
        const auto writes = std::count_if(scripts.begin(), scripts.end(), [&](const std::string& script) {
            return script.find("= \"" + value + "\"") != std::string::npos;
        });
        // Exactly one write reaches the page: the earlier page's binding was replaced, not added
        // to.
        EXPECT_EQ(writes, 1);
    }
}

// ---- root view ----

class Item : public IZELKWebViewUIItem {
public:
    // The item keeps a reference to log, which must outlive it.
    Item(std::string page, std::vector<std::string>& log) : page_(std::move(page)), log_(log) {}
    void loadInto(IZELKWebViewContentLoader* loader) override {
        log_.push_back("load:" + page_);
        loader->loadLocalHTML(page_);
    }
    void bind() override { log_.push_back("bind:" + page_); }
    void fill() override { log_.push_back("fill:" + page_); }
    bool onSchemeProcess(const std::string& url) override {
        log_.push_back("scheme:" + page_ + ":" + url);
        // Every scheme counts as handled by the item.
        return true;
    }

private:
    std::string page_;
    std::vector<std::string>& log_;
};

TEST(RootWebViewUI, TopSubPageLoadsAndHandlesTheHooks) {
    std::vector<std::string> log;
    auto root = std::make_shared<ZELKRootWebViewUI>(std::make_shared<Item>("login", log));
    EXPECT_EQ(root->getItemCount(), 1);
    // Popping happens before show, so nothing is loaded yet.
    root->popItem();  // the last sub-page stays and is not reloaded
    EXPECT_EQ(root->getItemCount(), 1);
    root->show();
    auto fake = std::dynamic_pointer_cast<FakeWebView>(root->getWebView().lock());
    // The load completing runs bind and then fill on the top item.
    fake->firePageLoad();
    root->pushItem(std::make_shared<Item>("terms", log));
    EXPECT_EQ(root->getItemCount(), 2);
    fake->firePageLoad();
    // The scheme goes to the top item, which is now "terms".
    EXPECT_TRUE(fake->fireScheme("zelksdk://back"));
    root->popItem();
    fake->firePageLoad();
    EXPECT_EQ(log, (std::vector<std::string>{"load:login", "bind:login", "fill:login", "load:terms", "bind:terms",
                                             "fill:terms", "scheme:terms:zelksdk://back", "load:login", "bind:login",
                                             "fill:login"}));
    const auto loads = fake->loads();
    // Three loads happen: login at show, terms on push, and login again on pop.
    ASSERT_EQ(loads.size(), 3u);
    EXPECT_EQ(loads[2].page, "login");
}

}  // namespace
}  // namespace ZELK::UI
