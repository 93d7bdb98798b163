// The framed and full-screen news screens on FakeWebView, where they differ
// from the full-screen banner: the error page on a copy of the framed page
// that keeps the check box, the language rule of each error frame, the
// not-show-today element of the error page, the way back from the error page,
// and "goback" closing through the model.

#include "ui/sdk/tests/sdk_test_support.h"

#include "ui/javascript_command.h"
#include "ui/javascript_literal.h"
#include "ui/sdk/news_frame_view.h"
#include "ui/sdk/tmp_page_writer.h"
#include "ui/ui_language.h"
#include "ui/view_ref.h"
#include "uiframework/page_overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace ZELK::UI {
namespace {

using SdkTest::CallLog;
using SdkTest::eventually;
using SdkTest::fakeOf;

// All written pages live under this writer's promotion_news/html directory. Tests read them back
// through it, and forgetWrittenPages erases them by its paths.
const TmpPageWriter kWriter("promotion_news/html");

// Sets the UI language for its scope and sets "en" at the end, whatever the language was before.
class LanguageScope {
public:
    explicit LanguageScope(const char* language) { setUILanguage(language); }
    ~LanguageScope() { setUILanguage("en"); }
};

// Erases the four page names from the PageOverlay singleton, so a page written by one case is
// never read back by the next. It runs in SetUp, in TearDown and at the start of each table row.
void forgetWrittenPages() {
    for (const char* name : {"promotion_type_frameTmp.html", "zelk_error_embed_v2_Tmp.html", "promotion_type_frame.html",
                             "promoton_type_fullscreen.html"})
        PageOverlay::instance().erase(kWriter.pathOf(name));
}

bool ranScript(const FakeWebView& fake, const std::string& xpath, const std::string& property,
               const std::string& value) {
    const std::string script = make_javascriptXPathElement(xpath).getElementScript() + "." + property + " = \"" +
                               jsonStringBody(value) + "\"";
    return eventually([&] {
        const auto scripts = fake.evaluatedScripts();
        return std::find(scripts.begin(), scripts.end(), script) != scripts.end();
    });
}

// Both models log the same calls; the full-screen one has no check box.
template <typename Base>
class LoggingModel : public Base {
public:
    // Callbacks log plain words. The scheme handler logs "message " plus the address and always
    // answers false, so any true answer in the tests comes from the screen itself.
    void onPageLoaded() override { log.add("loaded"); }
    std::vector<std::shared_ptr<Core::IHTTPRequest>> getRequestList() override { return {}; }
    bool onSchemeProcess(const std::string& url) override {
        log.add("message " + url);
        return false;
    }
    std::shared_ptr<Core::ObservableVariable<bool>> getSecondButtonVisible() override { return second; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getFrameUrl() override { return frameUrl; }
    void onCloseButton() override { log.add("close"); }

    CallLog log;
    std::shared_ptr<Core::ObservableVariable<bool>> second = std::make_shared<Core::ObservableVariable<bool>>(false);
    std::shared_ptr<Core::ObservableVariable<std::string>> frameUrl =
        std::make_shared<Core::ObservableVariable<std::string>>("https://news.test/a");
};

class FrameModel : public LoggingModel<ZELKNewsFrameModel> {
public:
    std::shared_ptr<Core::ObservableVariable<bool>> getShowCheckBoxVisible() override { return checkVisible; }
    // An apostrophe and angle brackets let the tests see the label HTML-escaped as Don&#39;t show
    // &lt;today&gt;.
    std::string getShowCheckBoxLabel() override { return "Don't show <today>"; }
    void onCheckShowButton() override { log.add("not today"); }
    std::shared_ptr<Core::ObservableVariable<bool>> checkVisible = std::make_shared<Core::ObservableVariable<bool>>(true);
};

using FullscreenModel = LoggingModel<ZELKNewsFullscreenModel>;

// One of the two screens with its model, shown and loaded once.
struct Screen {
    std::shared_ptr<PromotionFrameView> view;
    std::shared_ptr<CallLog> log;  // aliases the model's log
    // Type-erased owner of the model. Because log also shares ownership, tests reset both to
    // release the model.
    std::shared_ptr<void> model;
    std::shared_ptr<FakeWebView> fake;
};

// Builds the view on the model, shows it, takes its fake and fires one page load, so every screen
// starts loaded with "loaded" in its log.
template <typename View, typename Model>
Screen makeScreen(std::shared_ptr<Model> model) {
    Screen screen;
    auto view = std::make_shared<View>(model);
    screen.view = view;
    // Aliasing constructor: the pointer points at model->log but keeps the whole model alive.
    screen.log = std::shared_ptr<CallLog>(model, &model->log);
    screen.model = model;
    view->show();
    screen.fake = fakeOf(view);
    screen.fake->firePageLoad();
    return screen;
}

// The visibility is set before the view is made, so it is in place from the first load.
Screen frameScreen(bool checkVisible = true) {
    auto model = std::make_shared<FrameModel>();
    model->checkVisible->setValue(checkVisible);
    return makeScreen<ZELKNewsFrameView>(model);
}

Screen fullscreenScreen() { return makeScreen<ZELKNewsFullscreenView>(std::make_shared<FullscreenModel>()); }

class NewsFrameViewTest : public ::testing::Test {
protected:
    void SetUp() override { forgetWrittenPages(); }
    void TearDown() override { forgetWrittenPages(); }
    SdkTest::SourcePages pages;
};

// Under ko_KR, a load error on either form raises an error page, hides the screen and writes the
// shared embed page. The framed form uses its own error page path, a second element and lang
// ko-KR. The full-screen form reuses its page, has no second element and writes lang ko.
TEST_F(NewsFrameViewTest, EachFormRaisesItsOwnErrorPageInItsLanguageRule) {
    LanguageScope language("ko_KR");
    struct Case {
        const char* label;
        std::function<Screen()> make;
        std::string pagePath, frameXPath, firstXPath, secondXPath, lang;
    };
    const Case cases[] = {
        {"framed", [] { return frameScreen(); }, ZELKNewsFrameView::kErrorPagePath, "//*[@id=\"tab-0\"]/iframe",
         "/html/body/div/div/button[1]", "/html/body/div/div/div[2]", "ko-KR"},
        {"full-screen", fullscreenScreen, ZELKNewsFullscreenView::kPage, "//*[@id=\"iframe1\"]",
         "/html/body/div/div/div/button[1]", "", "ko"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        forgetWrittenPages();
        Screen screen = c.make();
        screen.fake->fireLoadError(-106);
        auto errorPage = screen.view->currentErrorPage();
        ASSERT_NE(errorPage, nullptr);
        EXPECT_FALSE(screen.fake->isShown());
        const auto& layout = errorPage->layout();
        EXPECT_EQ(layout.pagePath, c.pagePath);
        EXPECT_EQ(layout.frameSource, "zelk_error_embed_v2_Tmp.html");
        EXPECT_EQ(layout.frameXPath, c.frameXPath);
        EXPECT_EQ(layout.closeButtonXPath, c.firstXPath);
        EXPECT_EQ(layout.notShowTodayXPath, c.secondXPath);
        // Read back through the writer after the error, so the embed's lang attribute and retry
        // link are checked as written for this language.
        const std::string embed = kWriter.read("zelk_error_embed_v2_Tmp.html");
        EXPECT_NE(embed.find("<html lang=\"" + c.lang + "\">"), std::string::npos);
        EXPECT_NE(embed.find("href=\"zelkpromotion://retry\""), std::string::npos);  // the error page answers it

        // The error page's first button closes it and runs the model's close command.
        auto pageFake = fakeOf(errorPage);
        pageFake->firePageLoad();
        // Once the error page loads, the embed page is put into its frame by assigning src at the
        // layout's frame xpath.
        EXPECT_TRUE(ranScript(*pageFake, c.frameXPath, "src", "zelk_error_embed_v2_Tmp.html"));
        EXPECT_EQ(pageFake->fireElementEvent(c.firstXPath), 1);
        EXPECT_TRUE(screen.log->waitFor("close"));
    }
}

// Under ar, the framed copy is filled from the shipped page. With the check box visible it gains
// the stop_view class, the escaped label, lang ar, client_ar.css and the check element, and the
// placeholder is replaced. With it hidden, the placeholder and the plain class stay.
TEST_F(NewsFrameViewTest, TheFramedErrorPageCopiesThePageWithTheCheckBoxAsTheModelSetsIt) {
    LanguageScope language("ar");
    struct Case {
        bool visible;
        std::vector<std::string> present, absent;
    };
    const Case cases[] = {
        {true,
         {"class=\"promotion_frame stop_view\"", ">Don&#39;t show &lt;today&gt;</label>", "<html lang=\"ar\">",
          "client_ar.css", "id=\"promotion_frame_check\""},
         {"{%show_no_more_today%}", "class=\"promotion_frame\""}},
        {false, {"class=\"promotion_frame\"", "{%show_no_more_today%}", "<html lang=\"ar\">"}, {"stop_view"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.visible);
        forgetWrittenPages();
        Screen screen = frameScreen(c.visible);
        screen.fake->fireLoadError(-105);
        ASSERT_NE(screen.view->currentErrorPage(), nullptr);
        const std::string copy = kWriter.read("promotion_type_frameTmp.html");
        for (const std::string& text : c.present) EXPECT_NE(copy.find(text), std::string::npos) << text;
        for (const std::string& text : c.absent) EXPECT_EQ(copy.find(text), std::string::npos) << text;
        // The shipped page is never rewritten.
        EXPECT_FALSE(std::filesystem::exists(kWriter.pathOf("promotion_type_frameTmp.html")));
    }
}

// The framed error page's second element runs the model's not-show-today callback, and the error
// page is then hidden.
TEST_F(NewsFrameViewTest, TheFramedErrorPagesSecondElementRunsNotShowToday) {
    Screen screen = frameScreen();
    screen.fake->fireLoadError(-106);
    auto errorPage = screen.view->currentErrorPage();
    ASSERT_NE(errorPage, nullptr);
    auto pageFake = fakeOf(errorPage);
    pageFake->firePageLoad();
    EXPECT_EQ(pageFake->fireElementEvent(ZELKNewsFrameView::kErrorSecondXPath), 1);
    EXPECT_TRUE(screen.log->waitFor("not today"));
    EXPECT_TRUE(eventually([&] { return !pageFake->isShown(); }));

    // The full-screen form has none: onNotShowToday does nothing.
    Screen full = fullscreenScreen();
    // Called directly because the full-screen page has no such element. The log must still hold
    // only the "loaded" entry from makeScreen.
    full.view->onNotShowToday();
    EXPECT_EQ(full.log->calls(), std::vector<std::string>{"loaded"});
}

TEST_F(NewsFrameViewTest, GoBackFromTheErrorPageShowsTheScreenAgainThenGoesBackOrAsksToClose) {
    struct Case {
        bool canGoBack;
        int backs;
        std::vector<std::string> calls;
    };
    const Case cases[] = {{true, 1, {}}, {false, 0, {"message zelksdk://?action=close"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.canGoBack);
        Screen screen = fullscreenScreen();
        screen.fake->setHistory(c.canGoBack, false);
        screen.fake->fireLoadError(-106);
        auto errorPage = screen.view->currentErrorPage();
        ASSERT_NE(errorPage, nullptr);
        auto pageFake = fakeOf(errorPage);
        pageFake->firePageLoad();
        // Cleared so the log holds only what goback causes.
        screen.log->clear();
        EXPECT_TRUE(pageFake->fireScheme("zelksdk://ui?button=goback"));
        EXPECT_EQ(screen.view->currentErrorPage(), nullptr);
        EXPECT_TRUE(screen.fake->isShown());
        EXPECT_FALSE(pageFake->isShown());
        EXPECT_EQ(screen.fake->backCount(), c.backs);
        EXPECT_EQ(screen.log->calls(), c.calls);

        if (!c.canGoBack) continue;
        // A recovery wait already running finds nothing left to restore.
        screen.fake->firePageLoad();
        // Sleeps past kRecoveryWait with a 200 ms margin, so any pending wait has finished. The
        // error page must still have been closed only once, and the screen must stay shown.
        std::this_thread::sleep_for(PromotionFrameView::kRecoveryWait + std::chrono::milliseconds(200));
        EXPECT_EQ(pageFake->closeCount(), 1);
        EXPECT_TRUE(screen.fake->isShown());
    }
}

// On the screen itself, goback matches in any case and with any host. It steps back, or passes a
// close request to the model, and answers true. Other zelksdk buttons, and goback on an https
// address, go to the model, whose false becomes the answer.
TEST_F(NewsFrameViewTest, GobackMessagesOnTheScreenItself) {
    Screen screen = frameScreen();
    struct Case {
        std::string url;
        bool canGoBack;
        bool answer;
        int backs;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"zelksdk://ui?button=goback", true, true, 1, {}},
        {"ZELKSDK://any?button=GoBack", false, true, 0, {"message zelksdk://?action=close"}},
        {"zelksdk://ui?button=close", false, false, 0, {"message zelksdk://ui?button=close"}},
        {"https://news.test/?button=goback", true, false, 0, {"message https://news.test/?button=goback"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        screen.log->clear();
        // The screen is reused across rows, so backs are counted from this row's start.
        const int backsBefore = screen.fake->backCount();
        screen.fake->setHistory(c.canGoBack, false);
        EXPECT_EQ(screen.fake->fireScheme(c.url), c.answer);
        EXPECT_EQ(screen.fake->backCount() - backsBefore, c.backs);
        EXPECT_EQ(screen.log->calls(), c.calls);
    }
    // The model gone: "goback" still answers true, other messages false.
    screen.model.reset();
    // log aliases the model, so it must be dropped too before the model is really gone.
    screen.log.reset();
    screen.fake->setHistory(false, false);
    EXPECT_TRUE(screen.fake->fireScheme("zelksdk://ui?button=goback"));
    EXPECT_FALSE(screen.fake->fireScheme("zelksdk://ui?button=close"));
}

// On load the framed screen writes the check box class, the escaped label, the hidden second
// button and the frame address. It rewrites each one when its observable changes, and clicks on
// the check and close elements reach the model.
TEST_F(NewsFrameViewTest, BindsTheSecondButtonTheFrameAndTheFramedCheckBox) {
    Screen framed = frameScreen();
    // Cast back from the type-erased owner to reach the observables.
    auto& model = *std::static_pointer_cast<FrameModel>(framed.model);
    EXPECT_TRUE(ranScript(*framed.fake, ZELKNewsFrameView::kFrameClassXPath, "className", "promotion_frame stop_view"));
    EXPECT_TRUE(ranScript(*framed.fake, ZELKNewsFrameView::kLabelXPath, "innerHTML", "Don&#39;t show &lt;today&gt;"));
    EXPECT_TRUE(ranScript(*framed.fake, ZELKNewsFrameView::kSecondXPath, "style.visibility", "hidden"));
    EXPECT_TRUE(ranScript(*framed.fake, "//*[@id=\"iframe1\"]", "src", "https://news.test/a"));
    model.second->setValue(true);
    EXPECT_TRUE(ranScript(*framed.fake, ZELKNewsFrameView::kSecondXPath, "style.visibility", "visible"));
    model.frameUrl->setValue("https://news.test/b");
    EXPECT_TRUE(ranScript(*framed.fake, "//*[@id=\"iframe1\"]", "src", "https://news.test/b"));
    model.checkVisible->setValue(false);
    EXPECT_TRUE(ranScript(*framed.fake, ZELKNewsFrameView::kFrameClassXPath, "className", "promotion_frame"));
    EXPECT_EQ(framed.fake->fireElementEvent(ZELKNewsFrameView::kCheckXPath), 1);
    EXPECT_TRUE(framed.log->waitFor("not today"));
    EXPECT_EQ(framed.fake->fireElementEvent(ZELKNewsFrameView::kCloseXPath), 1);
    EXPECT_TRUE(framed.log->waitFor("close"));
    // Clicks after the model is released reach no command of it.
    framed.model.reset();
    framed.log.reset();
    // The elements stay bound, so each event still counts as one handled click with no model to
    // call.
    EXPECT_EQ(framed.fake->fireElementEvent(ZELKNewsFrameView::kCloseXPath), 1);
    EXPECT_EQ(framed.fake->fireElementEvent(ZELKNewsFrameView::kCheckXPath), 1);

    Screen full = fullscreenScreen();
    EXPECT_TRUE(ranScript(*full.fake, ZELKNewsFullscreenView::kSecondXPath, "style.visibility", "hidden"));
    EXPECT_EQ(full.fake->fireElementEvent(ZELKNewsFullscreenView::kCloseXPath), 1);
    EXPECT_TRUE(full.log->waitFor("close"));
    // The full-screen page binds no check element, so firing it counts 0.
    EXPECT_EQ(full.fake->fireElementEvent(ZELKNewsFrameView::kCheckXPath), 0);
}

TEST_F(NewsFrameViewTest, MadeThroughTheFactory) {
    auto frameModel = std::make_shared<FrameModel>();
    auto fullModel = std::make_shared<FullscreenModel>();
    // Both factory calls must return a view for a live model.
    EXPECT_NE(UIFactory::createNewsFrameView(frameModel), nullptr);
    EXPECT_NE(UIFactory::createNewsFullscreenView(fullModel), nullptr);
}

}  // namespace
}  // namespace ZELK::UI
