// The banner on FakeWebView: the layout, frame and picture that follow the
// model, the page's elements reaching the model's commands (and nothing once
// the model is released), and the error page that copies the current layout.

#include "ui/sdk/tests/sdk_test_support.h"

#include "protocol/http_request.h"
#include "ui/javascript_command.h"
#include "ui/javascript_literal.h"
#include "ui/sdk/au_agreement_view.h"
#include "ui/sdk/banner_view.h"
#include "ui/sdk/tmp_page_writer.h"
#include "ui/ui_language.h"
#include "ui/view_ref.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace ZELK::UI {
namespace {

using SdkTest::CallLog;
using SdkTest::eventually;
using SdkTest::fakeOf;

// Wraps a starting value in a new observable, so each model field below begins with its own
// instance.
template <typename T>
std::shared_ptr<Core::ObservableVariable<T>> variable(T value) {
    return std::make_shared<Core::ObservableVariable<T>>(value);
}

// Hands the view fixed observables and logged commands; the tests set values on these fields and
// read the log to see what the view passed on.
class BannerModel : public ZELKBannerModel {
public:
    ICommand& getCloseCommand() override { return *close; }
    ICommand& getNotShowTodayCommand() override { return *notToday; }
    ICommand& getImageButtonCommand() override { return *picture; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getBannerText() override { return text; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getBannerTitle() override { return title; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getImageUrl() override { return imageUrl; }
    std::shared_ptr<Core::ObservableVariable<bool>> getTextVisible() override { return textVisible; }
    std::shared_ptr<Core::ObservableVariable<bool>> getShowFrame() override { return showFrame; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getFrameUrl() override { return frameUrl; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getSecondFrameUrl() override { return secondFrameUrl; }
    std::string getNotShowLabel() override { return "Not <b>today</b>"; }
    // Logs every scheme URL it is asked about and claims only those containing "handled", so
    // fireScheme's result shows whether the view returns the model's answer.
    bool onSchemeProcess(const std::string& url) override {
        log.add("scheme " + url);
        return url.find("handled") != std::string::npos;
    }
    std::shared_ptr<Core::ObservableVariable<RequestList>> getRequestList() override { return requests; }
    std::shared_ptr<Core::ObservableVariable<BannerType>> getBannerType() override { return type; }
    std::shared_ptr<Core::ObservableVariable<float>> getAspectRatio() override { return ratio; }

    CallLog log;
    std::shared_ptr<SdkTest::LoggedCommand> close = SdkTest::loggedCommand(log, "close");
    std::shared_ptr<SdkTest::LoggedCommand> notToday = SdkTest::loggedCommand(log, "notShowToday");
    std::shared_ptr<SdkTest::LoggedCommand> picture = SdkTest::loggedCommand(log, "picture");
    std::shared_ptr<Core::ObservableVariable<std::string>> text = variable<std::string>("Text");
    std::shared_ptr<Core::ObservableVariable<std::string>> title = variable<std::string>("Title");
    std::shared_ptr<Core::ObservableVariable<std::string>> imageUrl = variable<std::string>("https://promo.test/p.png");
    std::shared_ptr<Core::ObservableVariable<bool>> textVisible = variable(true);
    std::shared_ptr<Core::ObservableVariable<bool>> showFrame = variable(true);
    std::shared_ptr<Core::ObservableVariable<std::string>> frameUrl = variable<std::string>("https://promo.test/one");
    std::shared_ptr<Core::ObservableVariable<std::string>> secondFrameUrl = variable<std::string>("https://promo.test/two");
    std::shared_ptr<Core::ObservableVariable<RequestList>> requests = variable(RequestList());
    std::shared_ptr<Core::ObservableVariable<BannerType>> type = variable(Landscape);
    std::shared_ptr<Core::ObservableVariable<float>> ratio = variable(0.0f);
};

// Test clock in milliseconds, starting at 100000; the count lives behind a shared atomic, so the
// function handed to the view reads each advance made later.
struct ManualClock {
    std::shared_ptr<std::atomic<std::int64_t>> now = std::make_shared<std::atomic<std::int64_t>>(100000);
    MillisecondClock function() const {
        return [now = now] { return now->load(); };
    }
    void advance(std::int64_t ms) { *now += ms; }
};

class BannerTest : public ::testing::Test {
protected:
    // Builds the view against the current model and gives it the manual clock before showing it,
    // then fires the page load so the initial bindings run on the fake.
    void start() {
        view = std::make_shared<ZELKBannerView>(model);
        view->setClock(clock.function());
        view->show();
        fake = fakeOf(view);
        fake->firePageLoad();
    }

    std::vector<std::string> scripts() { return SdkTest::settledScripts(*view, *fake); }
    bool ran(const std::string& script) { return SdkTest::settledScriptRan(*view, *fake, script); }

    SdkTest::SourcePages pages;
    ManualClock clock;
    std::shared_ptr<BannerModel> model = std::make_shared<BannerModel>();
    std::shared_ptr<ZELKBannerView> view;
    std::shared_ptr<FakeWebView> fake;
};

TEST_F(BannerTest, LayoutPictureAndFrameFollowTheModel) {
    struct Case {
        IZELKBannerModel::BannerType type;
        bool showFrame;
        float ratio;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        std::string frameUrl;        // the model's frame 1 address after binding
        std::string secondFrameUrl;  // and frame 2's
    };
    using B = ZELKBannerView;
    const Case cases[] = {
        {IZELKBannerModel::Landscape, true, 0,
         {SdkTest::setPropertyScript(B::kFirstBlockXPath, "className", "banner tb land"),
          SdkTest::setPropertyScript(B::kFirstBlockXPath, "style.visibility", "visible"),
          SdkTest::setPropertyScript(B::kSecondBlockXPath, "style.visibility", "hidden"),
          SdkTest::setPropertyScript(B::kFrameXPath, "style.visibility", "visible"),
          SdkTest::setPropertyScript(B::kPictureXPath, "src", "../img/bg_iframe.png"),
          SdkTest::setPropertyScript(B::kFrameXPath, "src", "https://promo.test/one"), SdkTest::setPropertyScript(B::kSecondFrameXPath, "src", "")},
         {SdkTest::setPropertyScript(B::kPictureXPath, "src", "https://promo.test/p.png")},
         "https://promo.test/one",
         ""},
        {IZELKBannerModel::Portrait, true, 1.5f,
         {SdkTest::setPropertyScript(B::kFirstBlockXPath, "className", "banner tb port"),
          SdkTest::setPropertyScript(B::kPictureXPath, "src", "../img/bg_iframe_port.png"),
          SdkTest::setPropertyScript(B::kPictureXPath, "style", "aspect-ratio:1.500000;")},
         {},
         "https://promo.test/one",
         ""},
        {IZELKBannerModel::LinkFrame, true, 0,
         {SdkTest::setPropertyScript(B::kFirstBlockXPath, "style.visibility", "hidden"),
          SdkTest::setPropertyScript(B::kSecondBlockXPath, "style.visibility", "visible"), SdkTest::setPropertyScript(B::kFrameXPath, "src", ""),
          SdkTest::setPropertyScript(B::kFrameXPath, "style.visibility", "hidden"),
          SdkTest::setPropertyScript(B::kSecondFrameXPath, "src", "https://promo.test/two")},
         {SdkTest::setPropertyScript(B::kFrameXPath, "src", "https://promo.test/one")},
         "",
         "https://promo.test/two"},
        {IZELKBannerModel::Landscape, false, 0,
         {SdkTest::setPropertyScript(B::kFrameXPath, "style.visibility", "hidden"),
          SdkTest::setPropertyScript(B::kPictureXPath, "src", "https://promo.test/p.png")},
         {SdkTest::setPropertyScript(B::kPictureXPath, "src", "../img/bg_iframe.png")},
         "https://promo.test/one",
         ""},
    };
    for (const Case& c : cases) {
        // Tags the case by type and frame flag, so the two Landscape cases differ only in the last
        // digit: 1 with the frame and 0 without.
        SCOPED_TRACE(static_cast<int>(c.type) * 10 + c.showFrame);
        // Each case gets a fresh model, since binding rewrites the frame addresses that the
        // previous case's model was left with.
        model = std::make_shared<BannerModel>();
        model->type->setValue(c.type);
        model->showFrame->setValue(c.showFrame);
        model->ratio->setValue(c.ratio);
        start();
        const auto all = scripts();
        // Checks membership, not order: present scripts must appear somewhere among those run,
        // absent ones nowhere.
        for (const std::string& script : c.present)
            EXPECT_NE(std::find(all.begin(), all.end(), script), all.end()) << script;
        for (const std::string& script : c.absent)
            EXPECT_EQ(std::find(all.begin(), all.end(), script), all.end()) << script;
        // Binding also writes back to the model: in the LinkFrame case frame 1's address is
        // cleared to "", in the others frame 2's.
        EXPECT_EQ(model->frameUrl->getValue(), c.frameUrl);
        EXPECT_EQ(model->secondFrameUrl->getValue(), c.secondFrameUrl);
        // Drops this case's view before the next case rebinds with a new model.
        view.reset();
    }
}

TEST_F(BannerTest, LaterValuesReachThePageAndAPictureWaitsWhileTheFrameShows) {
    start();
    model->title->setValue("New \"title\"");
    EXPECT_TRUE(ran(SdkTest::setPropertyScript(ZELKBannerView::kTitleXPath, "innerHTML", "New \"title\"")));
    model->textVisible->setValue(false);
    EXPECT_TRUE(ran(SdkTest::setPropertyScript(ZELKBannerView::kTextListXPath, "style.visibility", "hidden")));
    // While showFrame is true the picture keeps the frame background, so this address is never
    // written; a picture is shown only once the frame is turned off below.
    model->imageUrl->setValue("https://promo.test/ignored.png");
    EXPECT_FALSE(ran(SdkTest::setPropertyScript(ZELKBannerView::kPictureXPath, "src", "https://promo.test/ignored.png")));
    model->showFrame->setValue(false);
    model->imageUrl->setValue("https://promo.test/shown.png");
    EXPECT_TRUE(ran(SdkTest::setPropertyScript(ZELKBannerView::kPictureXPath, "src", "https://promo.test/shown.png")));
    // The label is set as innerHTML, so the markup in the model's label stays markup on the page.
    EXPECT_TRUE(ran(SdkTest::setPropertyScript(ZELKBannerView::kCheckLabelXPath, "innerHTML", "Not <b>today</b>")));
    // Switching to the plain frame clears frame 1; switching back does not restore it.
    model->type->setValue(IZELKBannerModel::LinkFrame);
    model->type->setValue(IZELKBannerModel::Landscape);
    // Both addresses end empty: LinkFrame cleared frame 1, and going back to Landscape writes
    // frame 2 as empty, as in the first layout case.
    EXPECT_EQ(model->frameUrl->getValue(), "");
    EXPECT_EQ(model->secondFrameUrl->getValue(), "");
}

TEST_F(BannerTest, PageElementsAndMessagesReachTheModelUntilItIsReleased) {
    start();
    struct Case {
        std::string xpath;
        std::string call;
    };
    const Case clicks[] = {{ZELKBannerView::kCloseXPath, "close"},
                           {ZELKBannerView::kSecondCloseXPath, "close"},
                           {ZELKBannerView::kPictureXPath, "picture"},
                           {ZELKBannerView::kCheckLabelXPath, "notShowToday"}};
    for (const Case& c : clicks) {
        SCOPED_TRACE(c.xpath);
        model->log.clear();
        // Each bound element fires exactly one handler; the command's call is awaited rather than
        // read at once.
        EXPECT_EQ(fake->fireElementEvent(c.xpath), 1);
        EXPECT_TRUE(model->log.waitFor(c.call));
    }
    // A disabled close command is not run: the click leaves the log empty.
    model->close->enabled = false;
    model->log.clear();
    fake->fireElementEvent(ZELKBannerView::kCloseXPath);
    EXPECT_TRUE(model->log.calls().empty());

    // The page's scheme answer is the model's: true only for the URL containing "handled". The
    // close URL is answered false yet still reaches the model.
    EXPECT_TRUE(fake->fireScheme("zelksdk://ui?button=handled"));
    EXPECT_FALSE(fake->fireScheme("zelksdk://ui?button=close"));
    EXPECT_TRUE(model->log.waitFor("scheme zelksdk://ui?button=close"));

    // Released: the bound elements and messages reach nothing, and nothing throws.
    std::weak_ptr<BannerModel> gone = model;
    model.reset();
    // Its expiry shows the view keeps no strong hold on the model.
    ASSERT_TRUE(gone.expired());
    // The handlers stay bound after the release, each click still counted once, but with no model
    // they reach nothing.
    for (const Case& c : clicks) EXPECT_EQ(fake->fireElementEvent(c.xpath), 1);
    EXPECT_FALSE(fake->fireScheme("zelksdk://ui?button=handled"));
    // With no model, a load error builds no error page, and the close and not-show-today entries
    // return quietly.
    fake->fireLoadError(-106);
    EXPECT_EQ(view->currentErrorPage(), nullptr);
    view->onClose();
    view->onNotShowToday();
}

TEST_F(BannerTest, DisconnectedPlainFrameCopiesItsLayoutAndItsErrorPageRunsTheModel) {
    // The language is Korean when the load fails and English afterwards, so the copy's ko-KR tag
    // shows the copy was written at the error.
    setUILanguage("ko_KR");
    model->type->setValue(IZELKBannerModel::LinkFrame);
    start();
    fake->fireLoadError(-106);
    setUILanguage("en");
    auto errorPage = view->currentErrorPage();
    ASSERT_NE(errorPage, nullptr);
    // The plain-frame layout puts the error frame and close button in the second block, with a
    // not-show-today element of its own.
    EXPECT_EQ(errorPage->layout().pagePath, "promotion_banner/html/comprehensive_banner_error");
    EXPECT_EQ(errorPage->layout().frameSource, "zelk_error_embedTmp.html");
    EXPECT_EQ(errorPage->layout().frameXPath, ZELKBannerView::kSecondFrameXPath);
    EXPECT_EQ(errorPage->layout().closeButtonXPath, ZELKBannerView::kSecondCloseXPath);
    EXPECT_EQ(errorPage->layout().notShowTodayXPath, ZELKBannerView::kErrorNotShowTodayXPath);

    // The copies are read back from the temporary page folder: the page keeps the link_frame block
    // and hides the card block, and the embedded error page is localised too.
    const TmpPageWriter writer("promotion_banner/html");
    const std::string copy = writer.read("comprehensive_banner_error.html");
    EXPECT_NE(copy.find("<div class=\"link_frame\">"), std::string::npos);
    EXPECT_NE(copy.find("div class=\"banner tb\" style=\"visibility: hidden;\""), std::string::npos);
    EXPECT_NE(copy.find("lang=\"ko-KR\""), std::string::npos);  // the copy of the localised page
    EXPECT_NE(writer.read("zelk_error_embedTmp.html").find("lang=\"ko-KR\""), std::string::npos);

    // The error page's not-show-today passes once a second and closes it.
    auto pageFake = fakeOf(errorPage);
    pageFake->firePageLoad();
    EXPECT_EQ(pageFake->fireElementEvent(ZELKBannerView::kErrorNotShowTodayXPath), 1);
    EXPECT_TRUE(model->log.waitFor("notShowToday"));
    EXPECT_TRUE(eventually([&] { return !pageFake->isShown(); }));
    errorPage->show();  // as a test can: the closed page's elements count again
    // The manual clock has not moved, so this second click falls within the same second and does
    // not reach the model, which keeps the count below at 1.
    EXPECT_EQ(pageFake->fireElementEvent(ZELKBannerView::kErrorNotShowTodayXPath), 1);
    // The second block's close still reaches the model's close command from the reshown error
    // page.
    EXPECT_EQ(pageFake->fireElementEvent(ZELKBannerView::kSecondCloseXPath), 1);
    EXPECT_TRUE(model->log.waitFor("close"));
    const auto calls = model->log.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "notShowToday"), 1);
}

TEST_F(BannerTest, CardErrorCopyRevealsTheCardWithTheLabel) {
    // In the Portrait card layout the error copy binds the first block's frame and close button,
    // shows the card, and fills in the label and the portrait background.
    model->type->setValue(IZELKBannerModel::Portrait);
    start();
    fake->fireLoadError(-105);
    auto errorPage = view->currentErrorPage();
    ASSERT_NE(errorPage, nullptr);
    EXPECT_EQ(errorPage->layout().frameXPath, ZELKBannerView::kFrameXPath);
    EXPECT_EQ(errorPage->layout().closeButtonXPath, ZELKBannerView::kCloseXPath);
    const std::string copy = TmpPageWriter("promotion_banner/html").read("comprehensive_banner_error.html");
    for (const char* text : {"<div class=\"banner tb\">", "id=\"iframe1\" title", "<div class=\"check\">",
                             "<label id=\"banner_land_check\">Not <b>today</b></label>", "img src=\"../img/bg_iframe_port.png\"",
                             "div class=\"link_frame\" style=\"visibility: hidden;\""})
        EXPECT_NE(copy.find(text), std::string::npos) << text;
    // The written copy must contain no "{%" marker at all.
    EXPECT_EQ(copy.find("{%"), std::string::npos);
}

TEST_F(BannerTest, RefreshReloadsTheShownLayoutsFrameOnceASecond) {
    start();
    const std::string first = PromotionFrameView::kRefreshScript;
    const std::string second = ZELKBannerView::kSecondFrameRefreshScript;
    // On the manual clock, a refresh at 100000 reloads frame 1. At 101000 the gap is exactly 1000
    // ms and counts as within the second. At 101001 it runs again, now on the LinkFrame layout, so
    // each frame's script appears once.
    view->refresh();
    clock.advance(1000);
    view->refresh();  // within the second: nothing
    model->type->setValue(IZELKBannerModel::LinkFrame);
    clock.advance(1);
    view->refresh();
    auto all = scripts();
    EXPECT_EQ(std::count(all.begin(), all.end(), first), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), second), 1);
    // Without a model nothing reloads, but the refresh still counts.
    model.reset();
    clock.advance(1001);
    // 1001 ms on, there is no model, so no second-frame reload is added and the count stays at
    // one.
    view->refresh();
    all = scripts();
    EXPECT_EQ(std::count(all.begin(), all.end(), second), 1);
}

// ---- the active-user agreement ----

class AgreementModel : public IZELKAUAgreementModel {
public:
    // A fixed agreement address; on show the view must load exactly this, by GET.
    std::string getAgreementUrl() override { return "https://au.test/agree?lang=en"; }
    void onActiveUser(const std::string& url) override { log.add(url); }
    CallLog log;
};

TEST(AUAgreementView, TheActiveUserAnswerReachesTheModelAndClosesTheView) {
    SdkTest::SourcePages pages;
    auto model = std::make_shared<AgreementModel>();
    // The factory also builds a view for the model; the rest of the test drives one made directly.
    EXPECT_NE(UIFactory::createZELKAUAgreementWebView(model), nullptr);
    auto view = std::make_shared<ZELKAUAgreementView>(model);
    view->show();
    auto fake = fakeOf(view);
    ASSERT_FALSE(fake->loads().empty());
    ASSERT_NE(fake->loads().front().request, nullptr);
    EXPECT_EQ(fake->loads().front().request->getURL().toString(), "https://au.test/agree?lang=en");
    EXPECT_EQ(fake->loads().front().request->getMethod(), Core::HTTPMethod::Get);
    struct Case {
        std::string url;
        bool answer;
        bool closes;
    };
    // Only the vnk scheme's activeuser host answers. It is matched regardless of case, and the
    // model receives the URL whole, query included. Other vnk hosts, web addresses and the zelksdk
    // scheme go unanswered and leave the view shown.
    const Case cases[] = {
        {"vnk://other?x=1", false, false},
        {"https://au.test/next", false, false},
        {"zelksdk://activeuser", false, false},
        {"VNK://ACTIVEUSER?Agree=1&t=%22x%22", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        model->log.clear();
        // Shown again each round, since the answering case closes the view.
        view->show();
        EXPECT_EQ(fake->fireScheme(c.url), c.answer);
        EXPECT_EQ(model->log.calls(), c.answer ? std::vector<std::string>{c.url} : std::vector<std::string>{});
        EXPECT_EQ(fake->isShown(), !c.closes);
    }
    model.reset();
    // Without the model, even a matching URL goes unanswered and the view stays open.
    view->show();
    EXPECT_FALSE(fake->fireScheme("vnk://activeuser"));
    EXPECT_TRUE(fake->isShown());
}

}  // namespace
}  // namespace ZELK::UI
