// The custom view on FakeWebView with hand-driven worker steps: the page
// written from the model, the loading bar's widths, the settle one step after
// a completed load (icons, 100 %, overlay hidden) and the return from the
// error page one step later, and the navigation bar's messages.

#include "ui/sdk/tests/sdk_test_support.h"
#include "ui/sdk/tests/worker_steps.h"

#include "ui/javascript_command.h"
#include "ui/javascript_literal.h"
#include "ui/sdk/custom_view.h"
#include "ui/sdk/tmp_page_writer.h"
#include "ui/view_ref.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ZELK::UI {
namespace {

using namespace std::chrono_literals;
using SdkTest::CallLog;
using SdkTest::eventually;
using SdkTest::fakeOf;

using SdkTest::HandSteps;

// A test model with three colours and a frame address. Scheme messages are logged, and the close
// command logs "close". Every loading-progress change is recorded in percentages under mutex.
class CustomModel : public ZELKCustomViewModel {
public:
    CustomModel() {
        pointColor->setValue("#FF0000");
        navigationBarColor->setValue("#222222");
        disabledIconColor->setValue("#555555");
        frameUrl->setValue("https://promo.test/custom");
        // The subscriber is kept in progressLog so it lives as long as the model. Its callback
        // runs on whichever thread sets the value, hence the lock.
        progressLog = Core::ChangeVariableSubscriber<unsigned char>::create(loadingProgress, [this](const unsigned char& p) {
            std::lock_guard<std::mutex> lock(mutex);
            percentages.push_back(p);
        });
    }
    RequestList getRequestList() override { return requestList; }
    ICommand& getCloseCommand() override { return *close; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getFrameUrl() override { return frameUrl; }
    bool onSchemeProcess(const std::string& url) override {
        log.add("scheme " + url);
        return true;
    }
    std::shared_ptr<Core::ObservableVariable<bool>> getFullScreen() override { return fullScreen; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getPointColor() override { return pointColor; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getNavigationBarColor() override { return navigationBarColor; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getDisabledIconColor() override { return disabledIconColor; }
    std::shared_ptr<Core::ObservableVariable<unsigned char>> getLoadingProgress() override { return loadingProgress; }

    // Returns a copy taken under the lock, widened to int, so it compares with lists like {5, 10,
    // 100}.
    std::vector<int> written() {
        std::lock_guard<std::mutex> lock(mutex);
        return {percentages.begin(), percentages.end()};
    }
    void setFullScreen(bool full) { fullScreen->setValue(full); }

    CallLog log;
    std::shared_ptr<SdkTest::LoggedCommand> close = SdkTest::loggedCommand(log, "close");
    std::mutex mutex;  // guards percentages
    std::vector<unsigned char> percentages;
    std::shared_ptr<Core::ChangeVariableSubscriber<unsigned char>> progressLog;
};

class CustomViewTest : public ::testing::Test {
protected:
    // The step waiters are installed before show, so the first load's workers already use them and
    // no step passes until the test releases it.
    void start() {
        view = std::make_shared<ZELKCustomView>(model);
        view->setStepWaiters(progressSteps, settleSteps);
        view->show();
        fake = fakeOf(view);
    }
    // scripts and ran both go through the settle helpers with this view and fake; ran checks one
    // script among them.
    std::vector<std::string> scripts() { return SdkTest::settledScripts(*view, *fake); }
    bool ran(const std::string& script) { return SdkTest::settledScriptRan(*view, *fake, script); }

    SdkTest::SourcePages pages;
    std::shared_ptr<HandSteps> progressSteps = std::make_shared<HandSteps>();
    std::shared_ptr<HandSteps> settleSteps = std::make_shared<HandSteps>();
    std::shared_ptr<CustomModel> model = std::make_shared<CustomModel>();
    std::shared_ptr<ZELKCustomView> view;
    std::shared_ptr<FakeWebView> fake;
};

TEST_F(CustomViewTest, WritesItsPageFromTheLayoutAndTheBorderColour) {
    struct Case {
        bool alive;
        bool full;
        std::vector<std::string> texts;
    };
    // A full-screen model gives class "custom full" and a 0px border, a normal one gives a 4px
    // border, and a released model leaves both placeholders unfilled.
    const Case cases[] = {
        {true, true, {"<div class=\"custom full\">", "style=\"border: 0px solid #FF0000;\""}},
        {true, false, {"<div class=\"custom\">", "style=\"border: 4px solid #FF0000;\""}},
        {false, false, {"{%fullscreen%}", "{%border-color%}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.alive) + std::to_string(c.full));
        model->setFullScreen(c.full);
        std::weak_ptr<IZELKCustomViewModel> weak = model;
        // Resetting the weak pointer hands the view an empty one, the same as a model already
        // gone.
        if (!c.alive) weak.reset();
        auto made = std::make_shared<ZELKCustomView>(weak);
        // Each construction rewrites the page, so reading it right after shows that case's output.
        const std::string page = TmpPageWriter("promotion_customview/html").read("custom_viewTmp.html");
        for (const std::string& text : c.texts) EXPECT_NE(page.find(text), std::string::npos) << text;
        // The lang attribute is written as en even with no model.
        EXPECT_NE(page.find("<html lang=\"en\""), std::string::npos);
    }
    EXPECT_NE(UIFactory::createCustomView(model), nullptr);
}

// The point colour is a value, never markup: in the written page's style
// attribute and in the close icon of the error page's copy.
TEST_F(CustomViewTest, ThePointColourIsWrittenAsTextIntoItsPages) {
    // The quote and angle brackets come out as HTML entities, so the value stays inside the style
    // attribute and cannot open a tag.
    const std::string hostile = "red\"><script>alert(1)</script>";
    const std::string escaped = "red&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;";
    model->getPointColor()->setValue(hostile);
    start();
    const TmpPageWriter pages("promotion_customview/html");
    std::string page = pages.read("custom_viewTmp.html");
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_NE(page.find("style=\"border: 4px solid " + escaped + ";\""), std::string::npos);
    // The error state rewrites the page, and the point colour is escaped again, this time in icon
    // g4's fill.
    fake->fireLoadError(-106);
    ASSERT_NE(view->currentErrorPage(), nullptr);
    page = pages.read("custom_viewTmp.html");
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_NE(page.find("id=g4 fill=\"" + escaped + "\""), std::string::npos);
}

TEST_F(CustomViewTest, TheBarAdvancesFivePercentAStepUpToSixtyFive) {
    start();
    fake->fireLoadStart();
    // Each release lets one wait end. 13 releases give 13 steps of 5: 5, 10, …, 65.
    for (std::size_t step = 1; step <= 13; ++step) ASSERT_TRUE(progressSteps->release(step));
    EXPECT_TRUE(eventually([&] { return model->written().size() == 13; }));
    std::vector<int> expected;
    for (int p = 5; p <= 65; p += 5) expected.push_back(p);
    EXPECT_EQ(model->written(), expected);
    // Every progress wait has the length kProgressStep.
    for (auto wait : progressSteps->waits()) EXPECT_EQ(wait, ZELKCustomView::kProgressStep);
    fake->fireLoadDone();  // the page runs its queued scripts
    const auto all = scripts();
    // The bar's width scripts from the first step and the last step are both among the page's
    // scripts.
    for (const char* width : {"width:5%;", "width:65%;"})
        EXPECT_NE(std::find(all.begin(), all.end(), SdkTest::setPropertyScript(ZELKCustomView::kBarXPath, "style", width)), all.end());
    EXPECT_TRUE(ran(SdkTest::setPropertyScript(ZELKCustomView::kOverlayXPath, "style.visibility", "visible")));
    EXPECT_TRUE(ran(SdkTest::setPropertyScript(ZELKCustomView::kNavigationBarXPath, "style", "background:#222222;")));
    EXPECT_TRUE(ran(SdkTest::setPropertyScript(ZELKCustomView::kBarFillXPath, "style", "background:#FF0000;")));
    EXPECT_TRUE(ran(ZELKCustomView::iconFillScript("g1", "#555555")));
    EXPECT_TRUE(ran(ZELKCustomView::iconFillScript("g4", "#FF0000")));
    EXPECT_EQ(progressSteps->waits().size(), 13u);  // 70 ends the worker without a wait
}

TEST_F(CustomViewTest, ALastOwnerGoneOnTheProgressWorkerLeavesTheWorkerOutOfTheDestroyedScreen) {
    start();
    std::weak_ptr<ZELKCustomView> weak = view;
    // The owner drops the last reference at the first progress notice, so the screen is destroyed
    // on its own progress worker.
    SdkTest::LastOwnerOnNotice<ZELKCustomView, unsigned char> owner(std::move(view), model->getLoadingProgress());
    fake->fireLoadStart();
    EXPECT_TRUE(eventually([&] { return owner.droppedOnWorker() && weak.expired(); }));
    // The worker's next wait answers the destructor's stop; nothing of the
    // screen is read after it (a sanitizer reports any such read).
    EXPECT_TRUE(eventually([&] { return progressSteps->waits().size() == 1; }));
    // Exactly one value, 5, is written before the stop.
    EXPECT_EQ(model->written(), std::vector<int>{5});
}

TEST_F(CustomViewTest, OneStepAfterTheLoadTheBarSettlesAndTheIconsFollowTheHistory) {
    start();
    // With only back history, after the settle g1 takes the point colour and g2 the disabled
    // colour.
    fake->setHistory(true, false);
    fake->fireLoadStart();
    ASSERT_TRUE(progressSteps->release(1));  // 5, then 10 written
    EXPECT_TRUE(eventually([&] { return model->written().size() == 2; }));
    fake->fireLoadDone();
    // Releasing the first settle step finishes the load: 100 is written, the bar is filled and the
    // overlay is hidden.
    ASSERT_TRUE(settleSteps->release(1));
    EXPECT_TRUE(eventually([&] { return view->isLoadFinished(); }));
    EXPECT_TRUE(eventually([&] { return settleSteps->waits().size() == 2; }));
    // The settle's first wait has the length kSettleStep.
    EXPECT_EQ(settleSteps->waits().front(), ZELKCustomView::kSettleStep);
    EXPECT_EQ(model->written(), (std::vector<int>{5, 10, 100}));
    EXPECT_TRUE(ran(ZELKCustomView::iconFillScript("g1", "#FF0000")));
    EXPECT_TRUE(ran(ZELKCustomView::iconFillScript("g2", "#555555")));
    EXPECT_TRUE(ran(SdkTest::setPropertyScript(ZELKCustomView::kBarXPath, "style", "width:100%;")));
    EXPECT_TRUE(ran(SdkTest::setPropertyScript(ZELKCustomView::kOverlayXPath, "style.visibility", "hidden")));
    // The progress worker's next step sees the finished load and ends.
    progressSteps->release(2);
    std::this_thread::sleep_for(50ms);
    // Releasing the progress worker's second step adds no value after 100.
    EXPECT_EQ(model->written(), (std::vector<int>{5, 10, 100}));
}

TEST_F(CustomViewTest, ErrorsDropTheBarAndDisconnectedStepsAsideUntilAReloadSettles) {
    start();
    fake->fireLoadStart();
    // The first progress step writes 5.
    ASSERT_TRUE(eventually([&] { return model->written().size() == 1; }));
    // Aborted: the bar drops to 0 and the worker goes on.
    fake->fireLoadError(-3);
    EXPECT_FALSE(view->isLoadFailed());
    ASSERT_TRUE(progressSteps->release(1));
    // The abort inserts 0 between 5 and 10, and the released step still writes 10, so the worker
    // goes on.
    EXPECT_TRUE(eventually([&] { return model->written() == std::vector<int>{5, 0, 10}; }));

    // The -106 error drops the bar to 0 and raises the error page.
    fake->fireLoadError(-106);
    EXPECT_EQ(model->written().back(), 0);
    auto errorPage = view->currentErrorPage();
    ASSERT_NE(errorPage, nullptr);
    EXPECT_FALSE(fake->isShown());
    EXPECT_EQ(errorPage->layout().pagePath, ZELKCustomView::kPage);
    EXPECT_EQ(errorPage->layout().frameSource, "zelk_error_embedTmp.html");
    EXPECT_EQ(errorPage->layout().frameXPath, ZELKCustomView::kErrorFrameXPath);
    EXPECT_EQ(errorPage->layout().closeButtonXPath, ZELKCustomView::kCloseXPath);
    // The custom view has no not-show-today path, so that field stays empty.
    EXPECT_TRUE(errorPage->layout().notShowTodayXPath.empty());
    const std::string page = TmpPageWriter("promotion_customview/html").read("custom_viewTmp.html");
    EXPECT_NE(page.find("id=g4 fill=\"#FF0000\""), std::string::npos);
    // The copy made for the error page no longer holds the icon path with that fixed fill colour.
    EXPECT_EQ(page.find("#61676D\" d=\"M19"), std::string::npos);
    fake->fireLoadError(-106);
    // A repeated error returns the same error page.
    EXPECT_EQ(view->currentErrorPage(), errorPage);
    // The failed load's worker ended at its step.
    progressSteps->release(2);
    std::this_thread::sleep_for(50ms);
    // The last value is still 0, so the failed load's worker wrote nothing more.
    EXPECT_EQ(model->written().back(), 0);

    // A reload that fails inside the settle keeps the error page.
    fake->fireLoadStart();
    fake->fireLoadDone();
    fake->fireLoadError(-105);
    ASSERT_TRUE(settleSteps->release(1));
    ASSERT_TRUE(settleSteps->release(2));
    std::this_thread::sleep_for(50ms);
    // Two settle steps have passed after the failing reload, and the error page stays.
    EXPECT_EQ(view->currentErrorPage(), errorPage);

    // A good one: shown again after the second step, the error page closed.
    auto pageFake = fakeOf(errorPage);
    fake->fireLoadStart();
    fake->fireLoadDone();
    ASSERT_TRUE(settleSteps->release(3));
    // After the first step of a good reload the settle waits a fourth time, and the error page is
    // still up.
    EXPECT_TRUE(eventually([&] { return settleSteps->waits().size() == 4; }));
    EXPECT_NE(view->currentErrorPage(), nullptr);
    // The fourth step brings the screen back and hides the error page's view.
    ASSERT_TRUE(settleSteps->release(4));
    EXPECT_TRUE(eventually(
        [&] { return view->currentErrorPage() == nullptr && fake->isShown() && !pageFake->isShown(); }));
}

TEST_F(CustomViewTest, TheBarsMessagesAreAnsweredAndOthersGoToTheModel) {
    start();
    fake->firePageLoad();
    // The settle holds the model until it ends.
    ASSERT_TRUE(settleSteps->release(1));
    ASSERT_TRUE(settleSteps->release(2));
    // With only forward history, GoBack moves nothing and goforward moves once.
    fake->setHistory(false, true);
    struct Case {
        std::string url;
        int back;
        int forward;
        int reloads;
        std::vector<std::string> calls;
    };
    const std::string reload = PromotionFrameView::kRefreshScript;
    // The counts are running totals over all cases so far. Each reload adds one refresh script,
    // retry adds none, and close and the plain address reach the model.
    const Case cases[] = {
        {"zelksdk://ui?button=GoBack", 0, 0, 0, {}},
        {"zelksdk://x?button=goforward", 0, 1, 0, {}},
        {"ZELKSDK://any?button=reload", 0, 1, 1, {}},
        {"zelksdk://ui?button=RELOAD", 0, 1, 2, {}},  // not rate-limited
        {"zelkpromotion://retry", 0, 1, 2, {}},
        {"zelksdk://ui?button=close", 0, 1, 2, {"scheme zelksdk://ui?button=close"}},
        {"https://promo.test/next", 0, 1, 2, {"scheme https://promo.test/next"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        model->log.clear();
        EXPECT_TRUE(fake->fireScheme(c.url));
        EXPECT_EQ(model->log.calls(), c.calls);
        EXPECT_EQ(fake->backCount(), c.back);
        EXPECT_EQ(fake->forwardCount(), c.forward);
        const auto all = scripts();
        // The refresh script is counted across every script sent so far, matching the running
        // totals in the table.
        EXPECT_EQ(std::count(all.begin(), all.end(), reload), c.reloads);
    }
    EXPECT_EQ(fake->fireElementEvent(ZELKCustomView::kCloseXPath), 1);
    // The close element runs the model's close command, which logs "close".
    EXPECT_TRUE(model->log.waitFor("close"));

    std::weak_ptr<CustomModel> gone = model;
    model.reset();
    // The settle has ended, so nothing else keeps the model, and it is freed.
    ASSERT_TRUE(eventually([&] { return gone.expired(); }));
    EXPECT_TRUE(fake->fireScheme("zelksdk://ui?button=reload"));
    // Without the model, close is refused, while reload is still handled by the view.
    EXPECT_FALSE(fake->fireScheme("zelksdk://ui?button=close"));
    EXPECT_EQ(fake->fireElementEvent(ZELKCustomView::kCloseXPath), 1);  // reaches nothing
}

}  // namespace
}  // namespace ZELK::UI
