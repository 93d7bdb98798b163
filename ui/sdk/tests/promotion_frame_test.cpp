// The promotion frame screens on FakeWebView: the error page raised by a
// network error, its commands and messages, the recovery wait, the rate
// limits (on an injected clock) and the pages written into the overlay.

#include "ui/sdk/tests/sdk_test_support.h"

#include "ui/sdk/fullscreen_banner_view.h"
#include "ui/sdk/tmp_page_writer.h"
#include "ui/ui_language.h"
#include "ui/ui_library.h"
#include "uiframework/page_overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>

namespace ZELK::UI {
namespace {

using SdkTest::CallLog;
using SdkTest::eventually;
using SdkTest::fakeOf;
using SdkTest::scriptsStartingWith;

// Tests the full-screen promotion frames (banner and custom view), their error page, the language
// tags and the temporary page writer, all on fake web views. A network error on the frame hides it
// and raises one error page, whose embedded frame is a template written into the page overlay with
// the UI language filled in. A later good load starts a real-time recovery wait that drops the
// error page and shows the frame again. Refresh and "not show today" are limited to once a second
// on an injected clock that the test moves by hand. Releasing the model or the delegate must leave
// messages harmless. `kRefresh` is the script that `refresh()` evaluates, so counting it counts
// the reloads that actually ran.
const std::string kRefresh = PromotionFrameView::kRefreshScript;

// Each scope sets the UI language and puts back "en" on exit, so later tests see the default
// language.
class LanguageScope {
public:
    explicit LanguageScope(const char* language) { setUILanguage(language); }
    ~LanguageScope() { setUILanguage("en"); }
};

// Records page loads and close commands in `log`. It serves no requests and starts the frame at a
// fixed https address that tests can change.
class FullScreenModel : public ZELKFullScreenModel {
public:
    void onPageLoaded() override { log.add("loaded"); }
    std::vector<std::shared_ptr<Core::IHTTPRequest>> getRequestList() override { return {}; }
    ICommand& getCloseCommand() override { return *close; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getFrameUrl() override { return frameUrl; }

    CallLog log;
    std::shared_ptr<SdkTest::LoggedCommand> close = SdkTest::loggedCommand(log, "close");
    std::shared_ptr<Core::ObservableVariable<std::string>> frameUrl =
        std::make_shared<Core::ObservableVariable<std::string>>("https://promo.test/a");
};

// A clock the test moves by hand.
struct ManualClock {
    // The time sits behind a shared atomic, so clock functions handed to views keep working after
    // the struct is gone and see advances made from the test thread.
    std::shared_ptr<std::atomic<std::int64_t>> now = std::make_shared<std::atomic<std::int64_t>>(100000);
    MillisecondClock function() const {
        return [now = now] { return now->load(); };
    }
    void advance(std::int64_t ms) { *now += ms; }
};

// Counts the scripts that contain `text`, not the number of times it appears inside one script.
int countOf(const std::vector<std::string>& scripts, const std::string& text) {
    int count = 0;
    for (const std::string& script : scripts)
        if (script.find(text) != std::string::npos) ++count;
    return count;
}

class FullScreenBannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        model = std::make_shared<FullScreenModel>();
        view = std::make_shared<ZELKFullScreenBannerView>(model);
        // The clock is injected before `show` so every rate-limit check reads the manual time.
        view->setClock(clock.function());
        view->show();
        fake = fakeOf(view);
        fake->firePageLoad();
    }

    // Null when the view has no error page.
    std::shared_ptr<FakeWebView> errorFake() {
        auto page = view->currentErrorPage();
        return page ? fakeOf(page) : nullptr;
    }

    std::string writtenEmbed() const {
        // Reads the written embed through the writer, which looks in the page overlay rather than
        // on disk.
        return TmpPageWriter("promotion_banner/html").read("zelk_error_embedTmp.html");
    }

    SdkTest::SourcePages pages;
    ManualClock clock;
    std::shared_ptr<FullScreenModel> model;
    std::shared_ptr<ZELKFullScreenBannerView> view;
    std::shared_ptr<FakeWebView> fake;
};

TEST_F(FullScreenBannerTest, BindsTheFrameAndTheCloseButtonAndFollowsTheFrameAddress) {
    // Each frame address is scripted exactly once, including after it changes.
    EXPECT_TRUE(eventually([&] { return countOf(fake->evaluatedScripts(), "https://promo.test/a") == 1; }));
    model->frameUrl->setValue("https://promo.test/b");
    EXPECT_TRUE(eventually([&] { return countOf(fake->evaluatedScripts(), "https://promo.test/b") == 1; }));
    EXPECT_EQ(fake->fireElementEvent(ZELKFullScreenBannerView::kCloseXPath), 1);
    EXPECT_TRUE(model->log.waitFor("close"));
    EXPECT_TRUE(model->log.waitFor("loaded"));
}

TEST_F(FullScreenBannerTest, LoadErrorsDecideTheErrorPageByCode) {
    struct Case {
        int code;
        bool failed;
        bool errorPage;
    };
    // Each code fixes whether the view is marked failed and whether it raises an error page. -3
    // does neither, -102 and -2 only mark it failed, and -105 does both. The frame stays shown
    // exactly when no error page is raised.
    const Case cases[] = {{-3, false, false}, {-102, true, false}, {-2, true, false}, {-105, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto freshModel = std::make_shared<FullScreenModel>();
        auto fresh = std::make_shared<ZELKFullScreenBannerView>(freshModel);
        fresh->show();
        auto freshFake = fakeOf(fresh);
        freshFake->firePageLoad();
        freshFake->fireLoadError(c.code);
        EXPECT_EQ(fresh->isLoadFailed(), c.failed);
        EXPECT_EQ(fresh->currentErrorPage() != nullptr, c.errorPage);
        EXPECT_EQ(freshFake->isShown(), !c.errorPage);
    }
}

TEST_F(FullScreenBannerTest, DisconnectedShowsOneErrorPageWithTheLanguageAndStepsAside) {
    LanguageScope language("zh-hant");
    // The error must come after the language is set, because the embed is written when the error
    // page is raised.
    fake->fireLoadError(-106);

    auto errorPage = view->currentErrorPage();
    ASSERT_NE(errorPage, nullptr);
    EXPECT_FALSE(fake->isShown());
    auto pageFake = errorFake();
    EXPECT_TRUE(pageFake->isShown());
    EXPECT_EQ(errorPage->layout().pagePath, ZELKFullScreenBannerView::kPage);
    EXPECT_EQ(errorPage->layout().frameSource, "zelk_error_embedTmp.html");

    // The embed carries the short tag "zh-hant", has no placeholder left, and includes the retry
    // link.
    const std::string embed = writtenEmbed();
    EXPECT_NE(embed.find("lang=\"zh-hant\""), std::string::npos);
    EXPECT_EQ(embed.find("{%lang%}"), std::string::npos);
    EXPECT_NE(embed.find("zelkpromotion://retry"), std::string::npos);
    // Written to the overlay below the resource folder; the shipped template stays.
    EXPECT_TRUE(PageOverlay::instance().contains(getLocalHTMLResourcePath() /
                                                 "promotion_banner/html/zelk_error_embedTmp.html"));
    EXPECT_FALSE(std::filesystem::exists(getLocalHTMLResourcePath() /
                                         "promotion_banner/html/zelk_error_embedTmp.html"));

    // The error page points its frame at the embed and binds only the close button.
    pageFake->firePageLoad();
    // Once loaded, the error page points its frame at the embed exactly once.
    EXPECT_TRUE(eventually([&] { return countOf(pageFake->evaluatedScripts(), "zelk_error_embedTmp.html") == 1; }));
    EXPECT_EQ(pageFake->fireElementEvent(ZELKFullScreenBannerView::kCloseXPath), 1);
    EXPECT_TRUE(model->log.waitFor("close"));
    EXPECT_TRUE(eventually([&] { return !pageFake->isShown(); }));

    // A repeat error reuses the same error page and makes no new web view.
    const std::size_t madeBefore = FakeUILibrary::madeWebViews().size();
    fake->fireLoadError(-106);
    EXPECT_EQ(view->currentErrorPage(), errorPage);
    EXPECT_EQ(FakeUILibrary::madeWebViews().size(), madeBefore);
}

TEST_F(FullScreenBannerTest, AGoodReloadRestoresTheViewAfterTheWaitAndAFailedOneKeepsTheErrorPage) {
    fake->fireLoadError(-105);
    auto pageFake = errorFake();
    ASSERT_NE(pageFake, nullptr);

    // A reload that fails inside the wait keeps the error page.
    fake->fireLoadStart();
    EXPECT_FALSE(view->isLoadFailed());
    fake->fireLoadDone();
    fake->fireLoadError(-106);
    std::this_thread::sleep_for(PromotionFrameView::kRecoveryWait + std::chrono::milliseconds(300));
    EXPECT_NE(view->currentErrorPage(), nullptr);
    EXPECT_FALSE(fake->isShown());

    // A good one brings the view back and drops the error page.
    fake->firePageLoad();
    EXPECT_NE(view->currentErrorPage(), nullptr);  // not before the wait ends
    // The wait drops the page under its lock, then shows and closes.
    EXPECT_TRUE(eventually(
        [&] { return view->currentErrorPage() == nullptr && fake->isShown() && !pageFake->isShown(); }));
}

// Both full-screen screens raise their own error page, in their own language rule.
TEST(FullScreenFrames, EachWritesItsEmbedInItsLanguageRuleAndNotifiesAsItsPageSays) {
    SdkTest::SourcePages pages;
    LanguageScope language("ko_KR");
    struct Case {
        std::function<std::shared_ptr<ZELKFullScreenFrameView>(std::shared_ptr<FullScreenModel>)> make;
        std::string page;
        std::string folder;
        std::string lang;
        std::string errorClose;
        bool notifies;
    };
    // For "ko_KR", the banner writes the short tag "ko" and the custom view the locale tag
    // "ko-KR". The custom error page binds its own close XPath, and neither page binds "not show
    // today". The banner calls `onPageLoaded` exactly once and the custom view does not.
    const Case cases[] = {
        {[](auto m) { return std::make_shared<ZELKFullScreenBannerView>(m); }, ZELKFullScreenBannerView::kPage,
         "promotion_banner/html", "ko", ZELKFullScreenFrameView::kCloseXPath, true},
        {[](auto m) { return std::make_shared<ZELKFullScreenCutomView>(m); }, ZELKFullScreenCutomView::kPage,
         "promotion_customview/html", "ko-KR", "/html/body/div/div/div/button[1]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        auto model = std::make_shared<FullScreenModel>();
        auto view = c.make(model);
        view->show();
        auto fake = fakeOf(view);
        fake->firePageLoad();
        fake->fireLoadError(-106);
        auto errorPage = view->currentErrorPage();
        ASSERT_NE(errorPage, nullptr);
        EXPECT_EQ(errorPage->layout().pagePath, c.page);
        EXPECT_EQ(errorPage->layout().closeButtonXPath, c.errorClose);
        EXPECT_TRUE(errorPage->layout().notShowTodayXPath.empty());
        const std::string embed = TmpPageWriter(c.folder).read("zelk_error_embedTmp.html");
        EXPECT_NE(embed.find("lang=\"" + c.lang + "\""), std::string::npos);
        const auto calls = model->log.calls();  // the load hook has returned
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "loaded") == 1, c.notifies);
        // With the model released, the error page leaves close messages unanswered.
        model.reset();
        EXPECT_FALSE(fake->fireScheme("zelksdk://ui?button=close"));
    }
}

TEST_F(FullScreenBannerTest, RefreshReloadsTheFrameAtMostOnceASecond) {
    // At 100000 the refresh runs, and at 100999, 999 ms later, it is dropped. At 101001, 1001 ms
    // after the first, it runs again, which makes two.
    view->refresh();
    clock.advance(999);
    view->refresh();
    EXPECT_EQ(SdkTest::waitForScripts(*fake, kRefresh, 1).size(), 1u);
    clock.advance(2);
    view->refresh();
    EXPECT_EQ(SdkTest::waitForScripts(*fake, kRefresh, 2).size(), 2u);
}

TEST_F(FullScreenBannerTest, ModelGoneLeavesErrorsAloneButStillRecovers) {
    // A failed state stays failed: a load start without the model clears
    // nothing.
    {
        // The model is released while the view is failed; the later load start must not clear the
        // mark.
        auto gone = std::make_shared<FullScreenModel>();
        auto failed = std::make_shared<ZELKFullScreenBannerView>(gone);
        failed->show();
        auto failedFake = fakeOf(failed);
        failedFake->firePageLoad();
        failedFake->fireLoadError(-106);
        gone.reset();
        failedFake->fireLoadStart();
        EXPECT_TRUE(failed->isLoadFailed());
    }

    fake->fireLoadError(-106);
    const auto errorPage = view->currentErrorPage();
    ASSERT_NE(errorPage, nullptr);
    const auto pageFake = fakeOf(errorPage);
    // The failed mark is cleared because the model is still alive at this load start.
    fake->fireLoadStart();  // the reload starts while the model lives
    EXPECT_FALSE(view->isLoadFailed());
    model.reset();
    // Without the model the error is ignored entirely: the mark stays clear and the same error
    // page stays.
    fake->fireLoadError(-105);  // no model: not even loadFailed changes
    EXPECT_FALSE(view->isLoadFailed());
    EXPECT_EQ(view->currentErrorPage(), errorPage);
    EXPECT_FALSE(fake->fireScheme("zelksdk://ui?button=close"));
    view->onClose();

    // The reload completes: the recovery wait still brings the screen back.
    fake->fireLoadDone();
    EXPECT_TRUE(eventually(
        [&] { return view->currentErrorPage() == nullptr && fake->isShown() && !pageFake->isShown(); }));
}

// Raises a network error from another thread in the middle of its first
// return from the error page, and lets the return go on once the error is
// through or has been held back for a while.
class ErrorDuringReturn : public ZELKFullScreenBannerView {
public:
    using ZELKFullScreenBannerView::ZELKFullScreenBannerView;
    void show() override {
        // `exchange` disarms in the same step, so only the first `show` after arming raises the
        // error. `wait_for` caps how long the return is held back at one second.
        if (armed.exchange(false)) {
            auto engine = std::dynamic_pointer_cast<FakeWebView>(getWebView().lock());
            error = std::async(std::launch::async, [engine] { engine->fireLoadError(-106); });
            error.wait_for(std::chrono::seconds(1));
            // `raised` is set only after `error` is assigned, so a test that sees it true can then
            // wait on the future.
            raised = true;
        }
        ZELKFullScreenBannerView::show();
    }
    std::atomic<bool> armed{false};
    std::atomic<bool> raised{false};  // set once `error` is made
    std::future<void> error;
};

TEST(PromotionFrameRecovery, AnErrorDuringTheReturnLeavesOnlyTheNewErrorPageShown) {
    SdkTest::SourcePages pages;
    auto model = std::make_shared<FullScreenModel>();
    auto view = std::make_shared<ErrorDuringReturn>(model);
    view->show();
    auto fake = fakeOf(view);
    fake->firePageLoad();
    fake->fireLoadError(-106);
    const auto firstPage = view->currentErrorPage();
    ASSERT_NE(firstPage, nullptr);
    view->armed = true;
    // This starts the recovery wait, whose return calls the overridden `show`.
    fake->firePageLoad();  // the recovery wait returns in about two seconds
    ASSERT_TRUE(eventually([&] { return view->raised.load(); }));
    view->error.wait();
    const auto secondPage = view->currentErrorPage();
    ASSERT_NE(secondPage, nullptr);
    // The error raised during the return makes a fresh error page. The first page is then hidden,
    // and the frame stays hidden under the new one.
    EXPECT_NE(secondPage, firstPage);
    EXPECT_TRUE(fakeOf(secondPage)->isShown());
    const auto firstFake = fakeOf(firstPage);
    EXPECT_TRUE(eventually([&] { return !firstFake->isShown(); }));
    EXPECT_FALSE(fake->isShown()) << "the screen is shown under the new error page";
}

TEST_F(FullScreenBannerTest, TheCloseButtonReachesNothingOnceTheModelIsReleased) {
    std::weak_ptr<FullScreenModel> gone = model;
    model.reset();
    // The close command is owned by the model, so it is gone too.
    ASSERT_TRUE(gone.expired());  // its close command is gone with it
    EXPECT_EQ(fake->fireElementEvent(ZELKFullScreenBannerView::kCloseXPath), 1);
    // A marker script queued after the click; seeing it as the last evaluated script shows the
    // view kept running scripts after a click with no command to reach.
    view->callScript("/*after the click*/");
    EXPECT_TRUE(eventually([&] {
        const auto scripts = fake->evaluatedScripts();
        return !scripts.empty() && scripts.back() == "/*after the click*/";
    }));
}

TEST_F(FullScreenBannerTest, DestroyedDuringTheRecoveryWaitWithoutWaitingForIt) {
    fake->fireLoadError(-106);
    fake->firePageLoad();
    const auto start = std::chrono::steady_clock::now();
    // Destroying the view inside the recovery wait must return before the wait would have ended.
    view.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, PromotionFrameView::kRecoveryWait);
}

// ---- the error page alone ----

class RecordingDelegate : public IWebviewRefreshDelegate {
public:
    // Logs each delegate call by name so tests can compare the sequence.
    void refresh() override { log.add("refresh"); }
    void onClose() override { log.add("close"); }
    void onGoBack() override { log.add("goback"); }
    void onNotShowToday() override { log.add("notShowToday"); }
    CallLog log;
};

TEST(PromotionErrorPage, NotShowTodayRunsOnceASecondAndIsBoundOnlyWhenNamed) {
    SdkTest::SourcePages pages;
    ManualClock clock;
    auto delegate = std::make_shared<RecordingDelegate>();
    const std::string notToday = "//*[@id=\"not_today\"]";
    auto page = std::make_shared<ZELKPromotionErrorPageView>(
        ZELKPromotionErrorPageView::Layout{ZELKFullScreenBannerView::kPage, "e.html", "//*[@id=\"iframe1\"]",
                                           ZELKFullScreenBannerView::kCloseXPath, notToday},
        delegate, clock.function());
    page->show();
    auto pageFake = fakeOf(page);
    pageFake->firePageLoad();
    // At 100000 the first click runs. At 101000 the click is exactly 1000 ms later and is dropped,
    // while at 101001 it runs again, so two runs are expected.
    EXPECT_EQ(pageFake->fireElementEvent(notToday), 1);
    EXPECT_TRUE(delegate->log.waitFor("notShowToday"));
    page->show();
    clock.advance(1000);
    EXPECT_EQ(pageFake->fireElementEvent(notToday), 1);
    clock.advance(1);
    EXPECT_EQ(pageFake->fireElementEvent(notToday), 1);
    EXPECT_TRUE(eventually([&] {
        int runs = 0;
        for (const std::string& call : delegate->log.calls()) runs += call == "notShowToday";
        return runs == 2;
    }));
    // Waits 50 ms, then counts again to confirm no late third run arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int runs = 0;
    for (const std::string& call : delegate->log.calls()) runs += call == "notShowToday";
    EXPECT_EQ(runs, 2);

    // A delegate that is gone: the page's messages still answer.
    delegate.reset();
    EXPECT_TRUE(pageFake->fireScheme("zelkpromotion://retry"));
    page->show();
    EXPECT_EQ(pageFake->fireElementEvent(ZELKFullScreenBannerView::kCloseXPath), 1);

    // An empty "not show today" XPath binds nothing, so the click reaches no handler.
    auto unbound = std::make_shared<ZELKPromotionErrorPageView>(
        ZELKPromotionErrorPageView::Layout{ZELKFullScreenBannerView::kPage, "e.html", "//*[@id=\"iframe1\"]",
                                           ZELKFullScreenBannerView::kCloseXPath, ""},
        std::weak_ptr<IWebviewRefreshDelegate>(), clock.function());
    unbound->show();
    auto unboundFake = fakeOf(unbound);
    unboundFake->firePageLoad();
    EXPECT_EQ(unboundFake->fireElementEvent(notToday), 0);
}

TEST(PromotionErrorPage, MessagesIgnoreLetterCaseAndCallTheDelegate) {
    SdkTest::SourcePages pages;
    auto delegate = std::make_shared<RecordingDelegate>();
    auto page = std::make_shared<ZELKPromotionErrorPageView>(
        ZELKPromotionErrorPageView::Layout{ZELKFullScreenBannerView::kPage, "e.html", "//*[@id=\"iframe1\"]",
                                           ZELKFullScreenBannerView::kCloseXPath, ""},
        delegate);
    page->show();
    auto pageFake = fakeOf(page);
    struct Case {
        std::string url;
        bool answer;
        std::vector<std::string> calls;
    };
    // The promotion scheme matches in any case and ignores a query, and only the retry host is
    // answered. Any `zelksdk` host is answered, but only `button=GoBack` (in any case) calls the
    // delegate, and close calls nothing. Other schemes and text that is not an address are not
    // answered.
    const Case cases[] = {
        {"ZELKPROMOTION://RETRY", true, {"refresh"}},
        {"zelkpromotion://retry?x=1", true, {"refresh"}},
        {"zelkpromotion://other", false, {}},
        {"zelksdk://ui?button=close", true, {}},
        {"zelksdk://ui", true, {}},
        {"ZelkSdk://any?button=GoBack", true, {"goback"}},
        {"https://promo.test/?button=goback", false, {}},
        {"not an address", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        delegate->log.clear();
        EXPECT_EQ(pageFake->fireScheme(c.url), c.answer);
        EXPECT_EQ(delegate->log.calls(), c.calls);
        EXPECT_TRUE(pageFake->isShown());  // the page never closes itself for a message
    }
}

TEST(PromotionLanguageTags, ShortAndLocaleForms) {
    struct Case {
        const char* language;
        const char* shortTag;
        const char* localeTag;
    };
    // The short tag maps any other "zh" form to "zh-hans", and only the exact lowercase "zh-hant"
    // is kept. Other languages keep the part before the underscore. The locale tag keeps the text
    // and turns underscores into hyphens: "zh-Hant_TW" becomes "zh-Hant-TW".
    const Case cases[] = {
        {"zh", "zh-hans", "zh"},          {"zh-hant", "zh-hant", "zh-hant"}, {"zh-Hant", "zh-hans", "zh-Hant"},
        {"ko_KR", "ko", "ko-KR"},          {"ja_JP", "ja", "ja-JP"},          {"zh-Hant_TW", "zh-hans", "zh-Hant-TW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        LanguageScope language(c.language);
        EXPECT_EQ(makeShortLangTag(), c.shortTag);
        EXPECT_EQ(makeLocaleLangTag(), c.localeTag);
    }
}

TEST(TmpPageWriterTest, ReplacesEveryPlaceholderAndNamesTmpPages) {
    SdkTest::SourcePages pages;
    TmpPageWriter writer("promotion_banner/html");
    PageOverlay::instance().put(writer.pathOf("t.html"), "<a>{%lang%}</a><b>{%lang%}</b>");
    // Every placeholder is replaced, not only the first; the result is both returned and readable
    // under the temporary name.
    EXPECT_EQ(writer.write("t.html", "tTmp.html", {{"{%lang%}", "ko"}}), "<a>ko</a><b>ko</b>");
    EXPECT_EQ(writer.read("tTmp.html"), "<a>ko</a><b>ko</b>");
    // A template that does not exist yields an empty page.
    EXPECT_EQ(writer.write("missing.html", "mTmp.html", {{"{%lang%}", "ko"}}), "");
    // `tmpName` inserts "Tmp" before the extension, or appends it when there is none.
    EXPECT_EQ(TmpPageWriter::tmpName("zelk_error_embed.html"), "zelk_error_embedTmp.html");
    EXPECT_EQ(TmpPageWriter::tmpName("page"), "pageTmp");
    // The overlay is process-wide, so the entries written here are erased so that later tests do
    // not see them.
    PageOverlay::instance().erase(writer.pathOf("t.html"));
    PageOverlay::instance().erase(writer.pathOf("tTmp.html"));
    PageOverlay::instance().erase(writer.pathOf("mTmp.html"));
}

}  // namespace
}  // namespace ZELK::UI
