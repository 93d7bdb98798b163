// The community screen on FakeWebView: the frame page written in the model's
// colour, what it binds, its page messages as a table (a released model
// answers false), the loading bar's steps and settle, the error page and
// its recovery, and the user's picture handed only to its own frame page.

#include "ui/sdk/tests/call_log.h"
#include "ui/sdk/tests/screen_harness.h"
#include "ui/sdk/tests/sdk_test_support.h"
#include "ui/sdk/tests/worker_steps.h"

#include "core/image_encoder.h"
#include "protocol/http_request.h"
#include "ui/sdk/community_view.h"
#include "ui/sdk/member_page_support.h"
#include "ui/sdk/tmp_page_writer.h"
#include "ui/ui_language.h"
#include "ui/ui_library.h"

#include <OpenImageIO/imagebuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace ZELK::UI {
namespace {

using Testing::CallLog;
using Testing::MessageCase;
using Testing::ScreenHarness;
using SdkTest::eventually;

// This is the address of the model's request. Tests expect it in the page's scripts and, when it
// comes back as a page message, passed on to the model.
constexpr const char* kContent = "https://community.example.test/board?id=7";

// A test model with fixed colours. It hands out shared request, picture and progress variables,
// logs scheme messages and user closes into log, and records every progress value through
// percentages.
class CommunityModel : public IZELKMemberCommunityWebViewRequestModel {
public:
    CommunityModel() {
        pointColor = "#FF0000";
        disabledIconColor = "#999999";
        navigationBarColor = "#222222";
        // Members are initialised before the constructor body runs, so percentages already exists
        // when it is attached here.
        progress->attach(&percentages);
    }
    // The view may still hold progress after the model is gone, so the observer is detached before
    // percentages is destroyed. Otherwise a later notice would reach a freed observer.
    ~CommunityModel() override { progress->detach(&percentages); }

    std::shared_ptr<Core::ObservableVariable<std::shared_ptr<Core::IHTTPRequest>>> getRequest() override {
        return request;
    }
    // The show target is fixed at 0 for every test.
    int getShowTarget() override { return 0; }
    // Each scheme message is logged with its address and claimed, so a false answer can come only
    // from the view itself.
    bool onSchemeProcess(const std::string& url) override {
        log.add("onSchemeProcess(" + url + ")");
        return true;
    }
    void onUserClose() override { log.add("onUserClose()"); }
    std::shared_ptr<Core::ObservableVariable<std::shared_ptr<Core::ZELKImage>>> getPicture() override { return picture; }
    std::shared_ptr<Core::ObservableVariable<unsigned char>> getLoadingProgress() override { return progress; }

    // Every percentage written, in order.
    class Percentages : public Core::IObserver {
    public:
        explicit Percentages(CommunityModel& model) : model_(model) {}
        // The current value is read at each notice. The mutex is needed because the progress and
        // settle workers notify from their own threads while the test reads values().
        void update() override {
            std::lock_guard<std::mutex> lock(mutex);
            // The unsigned char is stored as an int, so comparisons with literals like 5 and 100
            // read as numbers.
            seen.push_back(model_.progress->getValue());
        }
        // Hands out a copy taken under the lock, so the test can read it while the workers keep
        // adding values.
        std::vector<int> values() {
            std::lock_guard<std::mutex> lock(mutex);
            return seen;
        }

    private:
        CommunityModel& model_;
        std::mutex mutex;
        std::vector<int> seen;
    };

    CallLog log;
    std::shared_ptr<Core::ObservableVariable<std::shared_ptr<Core::IHTTPRequest>>> request =
        std::make_shared<Core::ObservableVariable<std::shared_ptr<Core::IHTTPRequest>>>(std::make_shared<Core::HTTPRequest>(
            Core::URL(kContent), Core::HTTPMethod::Get, Core::HTTPHeader(), ""));
    std::shared_ptr<Core::ObservableVariable<std::shared_ptr<Core::ZELKImage>>> picture =
        std::make_shared<Core::ObservableVariable<std::shared_ptr<Core::ZELKImage>>>(nullptr);
    std::shared_ptr<Core::ObservableVariable<unsigned char>> progress =
        std::make_shared<Core::ObservableVariable<unsigned char>>(0);
    // Holds a reference back to this model, which outlives it because it is a member. It is
    // declared last, so progress already exists when it is built.
    Percentages percentages{*this};
};

// Reads a page that the view wrote into its temporary folder, named by the view's own folder
// constant.
std::string writtenPage(const char* name) { return TmpPageWriter(ZELKMemberCommunityView::kFolder).read(name); }

// True when the text appears anywhere inside any one of the scripts, not only when a whole script
// matches.
bool contains(const std::vector<std::string>& scripts, const std::string& text) {
    return std::any_of(scripts.begin(), scripts.end(),
                       [&](const std::string& script) { return script.find(text) != std::string::npos; });
}

// Every script the page received so far, once a marker queued behind them
// has run (the workers may add theirs after it).
std::vector<std::string> scriptsSoFar(ScreenHarness<ZELKMemberCommunityView>& screen) {
    // The counter gives each call a marker no earlier call used, so an old marker already among
    // the scripts cannot end the wait.
    static std::atomic<int> markers{0};
    const std::string marker = "/*so far " + std::to_string(++markers) + "*/";
    // The marker is queued behind every script sent so far. Once it shows up as evaluated, all of
    // those earlier scripts have run too.
    screen.view->callScript(marker);
    // A timeout is recorded as a failure, but the scripts are still returned so the caller's own
    // checks report what did arrive.
    EXPECT_TRUE(eventually([&] { return contains(screen.fake->evaluatedScripts(), marker); }));
    return screen.fake->evaluatedScripts();
}

class CommunityViewTest : public ::testing::Test {
protected:
    // pages keeps the source pages in use for as long as the fixture lives, and each test gets a
    // fresh model.
    SdkTest::SourcePages pages;
    std::shared_ptr<CommunityModel> model = std::make_shared<CommunityModel>();
};

// Checks the constructed screen: the border is written in the point colour with no placeholders
// left, one cookie deletion is made, the close button is left alone, and one load of kPage is made
// with one request.
TEST_F(CommunityViewTest, WritesItsFramePageInThePointColourAndStartsFromAnEmptyCookieStore) {
    ScreenHarness<ZELKMemberCommunityView> screen(std::make_shared<ZELKMemberCommunityView>(model));
    const std::string page = writtenPage("custom_viewTmp.html");
    EXPECT_NE(page.find("class=\"custom\" style=\"border: 4px solid #FF0000;\""), std::string::npos);
    EXPECT_EQ(page.find("{%"), std::string::npos);
    EXPECT_EQ(screen.fake->deletedCookies(), std::vector<std::string>{""});
    // nullopt means the view never set the close button's state at all.
    EXPECT_EQ(screen.fake->closeButtonEnabled(), std::nullopt);
    ASSERT_EQ(screen.fake->loads().size(), 1u);
    EXPECT_EQ(screen.fake->loads()[0].page, ZELKMemberCommunityView::kPage);
    ASSERT_EQ(screen.fake->loads()[0].requests.size(), 1u);

    // Released before the screen is made: the template unchanged, cookies kept.
    std::weak_ptr<CommunityModel> gone = std::make_shared<CommunityModel>();
    ScreenHarness<ZELKMemberCommunityView> bare(std::make_shared<ZELKMemberCommunityView>(gone));
    EXPECT_NE(writtenPage("custom_viewTmp.html").find("{%border-color%}"), std::string::npos);
    EXPECT_EQ(bare.fake->deletedCookies(), std::vector<std::string>{});
}

TEST_F(CommunityViewTest, BindsTheFrameColoursAndCloseButtonOnceAndTheCloseTellsTheModel) {
    ScreenHarness<ZELKMemberCommunityView> screen(std::make_shared<ZELKMemberCommunityView>(model));
    screen.fake->firePageLoad();
    // The bindings run on workers, so the scripts are read only after the marker has passed them.
    const std::vector<std::string> scripts = scriptsSoFar(screen);
    // Expected after load: the content address, the bar in the point colour, the navigation bar in
    // its own colour, icons g1 and g2 in the navigation colour, and icons g3 and g4 in the point
    // colour.
    for (const std::string& expected :
         {std::string(kContent), std::string("background:#FF0000;"), std::string("background:#222222;"),
          ZELKMemberCommunityView::iconFillScript("g1", "#222222"), ZELKMemberCommunityView::iconFillScript("g2", "#222222"),
          ZELKMemberCommunityView::iconFillScript("g3", "#FF0000"), ZELKMemberCommunityView::iconFillScript("g4", "#FF0000")})
        EXPECT_TRUE(contains(scripts, expected)) << expected;
    EXPECT_EQ(ZELKMemberCommunityView::iconFillScript("g1", "#222222"),
              "document.getElementById(\"g1\").setAttribute(\"fill\",\"#222222\");");
    // The quote inside the colour becomes \" in the script, so the whole value stays one string
    // argument of setAttribute.
    EXPECT_EQ(ZELKMemberCommunityView::iconFillScript("g1", "red\");alert(1);//"),
              "document.getElementById(\"g1\").setAttribute(\"fill\",\"red\\\");alert(1);//\");");

    // The return value 1 means exactly one handler is bound to the close path, as the test's name
    // requires.
    EXPECT_EQ(screen.fake->fireElementEvent(ZELKMemberCommunityView::kCloseXPath), 1);
    EXPECT_TRUE(eventually([&] { return model->log.calls() == std::vector<std::string>{"onUserClose()"}; }));
    // The close button only calls onUserClose; the screen stays shown until the model acts.
    EXPECT_TRUE(screen.fake->isShown()) << "the close button only tells the model";

    // A later change of the request is not followed.
    model->request->setValue(std::make_shared<Core::HTTPRequest>(Core::URL("https://community.example.test/other"),
                                                                 Core::HTTPMethod::Get, Core::HTTPHeader(), ""));
    // Changing the request after construction triggers no second load, since the view reads the
    // request once.
    EXPECT_EQ(screen.fake->loads().size(), 1u);
}

TEST_F(CommunityViewTest, PageMessagesMoveTheFrameOrGoToTheModel) {
    ScreenHarness<ZELKMemberCommunityView> screen(std::make_shared<ZELKMemberCommunityView>(model));
    screen.fake->firePageLoad();
    // goback, goforward and reload are handled by the view in any case of scheme, host or value,
    // and so is the promotion retry. The other promotion address, the zelksdk close and a plain
    // address go to onSchemeProcess.
    const std::vector<MessageCase> cases = {
        {"zelksdk://ui?button=goback", true, {}},
        {"ZELKSDK://any?button=GoForward", true, {}},
        {"zelksdk://?button=reload", true, {}},
        {"zelksdk://ui?button=RELOAD", true, {}},
        {"zelkpromotion://retry", true, {}},
        {"ZELKPROMOTION://RETRY", true, {}},
        {"zelkpromotion://other", true, {"onSchemeProcess(zelkpromotion://other)"}},
        {"zelksdk://ui?button=close", true, {"onSchemeProcess(zelksdk://ui?button=close)"}},
        {kContent, true, {std::string("onSchemeProcess(") + kContent + ")"}},
    };
    Testing::expectMessages(screen, model->log, cases);
    const std::vector<std::string> scripts = scriptsSoFar(screen);
    // Both reload cases, one lower case and one upper case, each produce the refresh script,
    // giving exactly 2.
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(), PromotionFrameView::kRefreshScript), 2)
        << "the page's reload is not rate limited";
    // No history was set yet, so the goback and goforward cases above were taken but moved
    // nothing.
    EXPECT_EQ(screen.fake->backCount() + screen.fake->forwardCount(), 0) << "no history: nothing moves";
    // With history in both directions, each message moves the frame exactly once.
    screen.fake->setHistory(true, true);
    EXPECT_TRUE(screen.fake->fireScheme("zelksdk://ui?button=goback"));
    EXPECT_TRUE(screen.fake->fireScheme("zelksdk://ui?button=goforward"));
    EXPECT_EQ(screen.fake->backCount(), 1);
    EXPECT_EQ(screen.fake->forwardCount(), 1);

    // The settle worker holds the model until it ends.
    std::weak_ptr<CommunityModel> released = model;
    // Releasing the model waits on eventually because the settle worker keeps the model until it
    // ends.
    model.reset();
    ASSERT_TRUE(eventually([&] { return released.expired(); }));
    // reload needs no model and is still taken. close and the content address need
    // onSchemeProcess, so they are refused.
    EXPECT_TRUE(screen.fake->fireScheme("zelksdk://ui?button=reload"));
    EXPECT_FALSE(screen.fake->fireScheme("zelksdk://ui?button=close"));
    EXPECT_FALSE(screen.fake->fireScheme(kContent));
}

// Checks that the bar steps by 5 while the page loads and that, after the load, it jumps to 100,
// hides the overlay, disables the icons and stays at 100.
TEST_F(CommunityViewTest, TheBarStepsWhileLoadingAndSettlesToAHundredAfterTheLoad) {
    ScreenHarness<ZELKMemberCommunityView> screen(std::make_shared<ZELKMemberCommunityView>(model));
    screen.fake->fireLoadStart();
    // At least two values are awaited, so the bar has stepped before the load completes.
    ASSERT_TRUE(eventually([&] { return model->percentages.values().size() >= 2; }));
    screen.fake->fireLoadDone();
    ASSERT_TRUE(eventually([&] {
        auto values = model->percentages.values();
        return !values.empty() && values.back() == 100;
    }));
    const std::vector<int> values = model->percentages.values();
    // Every value before the last must be 5·(i+1). For example {5, 10, 100} passes: i=0 gives 5
    // and i=1 gives 10. Any drop, skip or repeat fails.
    for (std::size_t i = 0; i + 1 < values.size(); ++i) EXPECT_EQ(values[i], 5 * static_cast<int>(i + 1)) << i;
    // The overlay is hidden by a later settle script, so it is awaited before the other settle
    // scripts are read.
    EXPECT_TRUE(eventually([&] { return contains(screen.fake->evaluatedScripts(), "\"hidden\""); }));
    const std::vector<std::string> scripts = screen.fake->evaluatedScripts();
    EXPECT_TRUE(contains(scripts, "width:100%;"));
    // With no history, icon g1 takes the disabled colour and button b1 is disabled.
    EXPECT_TRUE(contains(scripts, ZELKMemberCommunityView::iconFillScript("g1", "#999999")));
    EXPECT_TRUE(contains(scripts, ZELKMemberCommunityView::disabledScript("b1", true)));
    EXPECT_EQ(ZELKMemberCommunityView::disabledScript("b2", false), "document.getElementById(\"b2\").disabled=false;");
    // Two further step lengths pass and the last value is still 100, so the progress worker wrote
    // nothing after the settle.
    std::this_thread::sleep_for(ZELKMemberCommunityView::kProgressStep * 2);
    EXPECT_EQ(model->percentages.values().back(), 100) << "the bar moved on after the load";
}

TEST_F(CommunityViewTest, ANetworkErrorRaisesOneErrorPageAndAGoodReloadBringsTheScreenBack) {
    // The language is zh-hant while the error occurs and set back to en afterwards. The error page
    // keeps lang="zh-hant", which shows the language is read when the page is written.
    setUILanguage("zh-hant");
    ScreenHarness<ZELKMemberCommunityView> screen(std::make_shared<ZELKMemberCommunityView>(model));
    screen.fake->firePageLoad();
    // The -3 error neither marks the load failed nor raises an error page, and the bar stays at 0.
    screen.fake->fireLoadError(-3);
    EXPECT_FALSE(screen.view->isLoadFailed());
    EXPECT_EQ(model->progress->getValue(), 0);
    // The -106 error raises the error page and hides the screen.
    screen.fake->fireLoadError(-106);
    setUILanguage("en");
    auto errorPage = screen.view->currentErrorPage();
    ASSERT_NE(errorPage, nullptr);
    EXPECT_FALSE(screen.fake->isShown());
    // The error page reuses the screen's page and close path, with the error frame page as its
    // frame source.
    EXPECT_EQ(errorPage->layout().pagePath, ZELKMemberCommunityView::kPage);
    EXPECT_EQ(errorPage->layout().frameSource, "zelk_error_embedTmp.html");
    EXPECT_EQ(errorPage->layout().closeButtonXPath, ZELKMemberCommunityView::kCloseXPath);
    EXPECT_NE(writtenPage("zelk_error_embedTmp.html").find("lang=\"zh-hant\""), std::string::npos);
    // The frame page is rewritten for the error state, with icon g4 filled in the point colour.
    EXPECT_NE(writtenPage("custom_viewTmp.html").find("id=g4 fill=\"#FF0000\""), std::string::npos);
    screen.fake->fireLoadError(-105);
    // A further error while the error page is shown reuses that same page instead of opening
    // another.
    EXPECT_EQ(screen.view->currentErrorPage(), errorPage) << "one error page per error state";

    // The error page's close reaches the model.
    auto errorFake = SdkTest::fakeOf(errorPage);
    // The error page's close is bound once and reaches the model's onUserClose, just like the
    // screen's own close.
    errorFake->firePageLoad();
    EXPECT_EQ(errorFake->fireElementEvent(ZELKMemberCommunityView::kCloseXPath), 1);
    EXPECT_TRUE(eventually([&] { return model->log.calls() == std::vector<std::string>{"onUserClose()"}; }));

    // A good reload: about two seconds after it, the screen is back.
    screen.fake->firePageLoad();
    // The screen comes back only after a delay, so the check polls instead of reading once.
    EXPECT_TRUE(eventually([&] { return screen.view->currentErrorPage() == nullptr; }));
    EXPECT_TRUE(screen.fake->isShown());
}

// Three times over, a shown and loaded screen and its fake are dropped while the workers wait. The
// teardown must take under a second, so the destructor does not wait out their steps.
TEST_F(CommunityViewTest, DestroyedWhileItsWorkersWaitWithoutWaitingForThem) {
    for (int i = 0; i < 3; ++i) {
        auto view = std::make_shared<ZELKMemberCommunityView>(model);
        auto fake = SdkTest::fakeOf(view);
        view->show();
        fake->firePageLoad();
        const auto start = std::chrono::steady_clock::now();
        view.reset();
        fake.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
}

TEST_F(CommunityViewTest, ALastOwnerGoneOnTheProgressWorkerLeavesTheWorkerOutOfTheDestroyedScreen) {
    // HandSteps makes every worker wait last until the test releases it. Passing the same steps
    // for both workers means no step is released here at all.
    auto steps = std::make_shared<SdkTest::HandSteps>();
    auto view = std::make_shared<ZELKMemberCommunityView>(model);
    view->setStepWaiters(steps, steps);
    auto fake = SdkTest::fakeOf(view);
    view->show();
    std::weak_ptr<ZELKMemberCommunityView> weak = view;
    // The owner takes the only strong reference and drops it at the first progress notice on the
    // worker. The screen's destructor therefore runs on its own progress worker.
    SdkTest::LastOwnerOnNotice<ZELKMemberCommunityView, unsigned char> owner(std::move(view), model->progress);
    fake->fireLoadStart();
    EXPECT_TRUE(eventually([&] { return owner.droppedOnWorker() && weak.expired(); }));
    // The worker's next wait answers the destructor's stop; nothing of the
    // screen is read after it (a sanitizer reports any such read).
    EXPECT_TRUE(eventually([&] { return steps->waits().size() == 1; }));
    // Exactly one value, 5, is written: the worker's first step ran, then the stop ended it.
    EXPECT_EQ(model->percentages.values(), std::vector<int>{5});
}

// Makes a 2×2 image with three 8-bit channels, marked as png.
std::shared_ptr<Core::ZELKImage> picture() {
    auto image = std::make_shared<Core::ZELKImage>();
    image->extension = "png";
    image->image = OIIO::ImageBuf(OIIO::ImageSpec(2, 2, 3, OIIO::TypeDesc::UINT8));
    return image;
}

TEST_F(CommunityViewTest, PictureGoesOnlyToItsOwnFramePage) {
    // The expected script wraps the base64 text of the same picture. Each call builds an equal
    // image, so the texts match.
    const std::string expected = PagePicture::script(Core::encodeImageToBase64(picture()));
    // own is the frame page's full path under the HTML resource path; only a file address of this
    // path counts as the screen's own page.
    const std::string own = (getLocalHTMLResourcePath() / "community_customview/html/custom_viewTmp.html").string();
    // A file address of own, with or without a query and fragment, gets the picture. A longer
    // path, the content address, https with the same path and an empty address do not.
    const struct {
        std::string topUrl;
        bool sent;
    } cases[] = {
        {"file://" + own, true},
        {"file://" + own + "?x=1#y", true},
        {"file:///tmp/community_customview/html/custom_viewTmp.html.evil", false},
        {kContent, false},
        {"https://evil.test/community_customview/html/custom_viewTmp.html", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh model and screen, so a script sent in one case cannot be counted
        // in another.
        auto fresh = std::make_shared<CommunityModel>();
        ScreenHarness<ZELKMemberCommunityView> screen(std::make_shared<ZELKMemberCommunityView>(fresh));
        screen.fake->setTopDocumentUrl(c.topUrl);
        screen.fake->firePageLoad();
        fresh->picture->setValue(picture());
        // The marker wait lets the picture's script run; the scripts it returns are not needed
        // here.
        scriptsSoFar(screen);
        // The picture script is the only script expected to start with "javascript:", so this list
        // is either exactly that script or empty.
        EXPECT_EQ(SdkTest::scriptsStartingWith(*screen.fake, "javascript:"),
                  c.sent ? std::vector<std::string>{expected} : std::vector<std::string>{})
            << c.topUrl;
    }
}

}  // namespace
}  // namespace ZELK::UI
