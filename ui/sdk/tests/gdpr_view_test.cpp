// The GDPR consent screen on FakeWebView: the consent page built from the
// model, the consent page's and the detail page's message tables, and what
// the detail page sends to its page.

#include "ui/sdk/gdpr_view.h"

#include "ui/sdk/tests/call_log.h"
#include "ui/sdk/tests/screen_harness.h"
#include "ui/ui_language.h"
#include "ui/ui_manager.h"

#include <gtest/gtest.h>

namespace ZELK::UI {
namespace {

using Core::LocaleID;
using Core::ObservableVariable;
using Testing::CallLog;
using Testing::eventually;
using Testing::ScreenHarness;

// One detail model shared by the terms, privacy and more-detail pages. Its observables let a test
// push a new title and new contents after the page is bound, and language picks are recorded in
// `log` through LocaleID::toString.
class DetailModel : public IZELKMembershipGDPRDetailViewModel {
public:
    std::vector<LocaleID> getLanguageList() override {
        return {LocaleID("ko"), LocaleID("zh-hans"), LocaleID("en")};
    }
    // The current language "zh" is not among the listed ones. The detail test expects the
    // drop-down to show the name getLanguageDisplayName gives it, 繁體中文.
    LocaleID getLanguage() override { return LocaleID("zh"); }
    std::shared_ptr<ObservableVariable<std::string>> getTitle() override { return title; }
    std::shared_ptr<ObservableVariable<std::string>> getContents() override { return contents; }
    void onSelectLanguage(const LocaleID& language) override { log.add("onSelectLanguage(" + language.toString() + ")"); }

    CallLog log;
    std::shared_ptr<ObservableVariable<std::string>> title = std::make_shared<ObservableVariable<std::string>>("Terms");
    // The contents hold an apostrophe, a newline and closing tags. The detail test expects these
    // to arrive as \', dropped, and <\/ in the inserted script.
    std::shared_ptr<ObservableVariable<std::string>> contents =
        std::make_shared<ObservableVariable<std::string>>("<p>It's one</p>\n<p>two</p>");
};

class ConsentModel : public IZELKMembershipGDPRViewModel {
public:
    std::vector<std::pair<std::string, std::string>> getTermsList() override { return terms; }
    // Each flag is appended as its decimal value, so the agreement {1,0,0,0} logs
    // onGameStart(1000).
    void onGameStart(const std::vector<unsigned char>& agreed) override {
        std::string flags;
        for (unsigned char flag : agreed) flags += std::to_string(flag);
        log.add("onGameStart(" + flags + ")");
    }
    void onBack() override { log.add("onBack"); }
    // All three detail getters hand out the same detail model and log which getter was asked, so a
    // test reads from `log` which page the view opened.
    std::weak_ptr<IZELKMembershipGDPRDetailViewModel> getPrivacyDetail() override {
        log.add("getPrivacyDetail");
        return detail;
    }
    std::weak_ptr<IZELKMembershipGDPRDetailViewModel> getTermsDetail() override {
        log.add("getTermsDetail");
        return detail;
    }
    std::weak_ptr<IZELKMembershipGDPRDetailViewModel> getMoreDetail(int index) override {
        log.add("getMoreDetail(" + std::to_string(index) + ")");
        return detail;
    }

    CallLog log;
    // The first title carries <, > and &, which the consent test expects as entities. The contents
    // carry tags that it expects to stay markup.
    std::vector<std::pair<std::string, std::string>> terms = {{"Marketing <e-mail> & news", "<p>Send me <b>news</b></p>"},
                                                              {"Night push", "<p>Quiet</p>"}};
    std::shared_ptr<DetailModel> detail = std::make_shared<DetailModel>();
};

using Harness = ScreenHarness<ZELKMembershipGDPRRootView>;

class GDPRViewTest : public ::testing::Test {
protected:
    // Pages are served from sources before the view is built, and the page load fired here
    // completes the first page, so every test starts on the consent page.
    void SetUp() override {
        Harness::useSourcePages();
        model = std::make_shared<ConsentModel>();
        screen = std::make_unique<Harness>(
            std::make_shared<ZELKMembershipGDPRRootView>(std::weak_ptr<IZELKMembershipGDPRViewModel>(model)));
        screen->fake->firePageLoad();
    }
    // The screen is released first, then the UI language and page path are put back. Some tests
    // change the language, and the next test builds its pages in English.
    void TearDown() override {
        screen.reset();
        setUILanguage("en");
        FakeUILibrary::resetHtmlResourcePath();
    }

    std::shared_ptr<ConsentModel> model;
    std::unique_ptr<Harness> screen;
};

// In English the template is fully filled, with no {% left. A German screen built with no terms
// carries the German text and no term rows.
TEST_F(GDPRViewTest, ConsentPageShowsTheEntriesTitlesAsTextAndTextsAsHTML) {
    const std::string page = screen->fake->loads()[0].page;
    for (const char* part : {"Marketing &lt;e-mail&gt; &amp; news", "<p>Send me <b>news</b></p>", "Night push",
                             "Zelk Log-in", "Select all", "<html lang=\"en\">"})
        EXPECT_NE(page.find(part), std::string::npos) << part;
    EXPECT_EQ(page.find("{%"), std::string::npos);

    setUILanguage("de");
    model->terms.clear();
    Harness german(std::make_shared<ZELKMembershipGDPRRootView>(std::weak_ptr<IZELKMembershipGDPRViewModel>(model)));
    const std::string germanPage = german.fake->loads()[0].page;
    EXPECT_NE(germanPage.find("nicht einverstanden bist. <"), std::string::npos);
    EXPECT_EQ(germanPage.find("Night push"), std::string::npos);
}

TEST_F(GDPRViewTest, ConsentMessagesAreByteExactAndPushDetailPages) {
    struct Case {
        std::string url;
        bool answer;
        std::vector<std::string> calls;
        int items;
    };
    // Only terms1 to terms4 with an exact lowercase true count as agreed, so TRUE and a missing
    // terms3 give 0. An uppercase host or button value is refused with false. A non-numeric or
    // absent index becomes 0, while -7 is passed on unchanged, and each view_more pushes a second
    // page.
    const Case cases[] = {
        {"zelksdk://ui?button=game_start&terms1=true&terms2=false&terms4=TRUE", true, {"onGameStart(1000)"}, 1},
        {"zelksdk://ui?button=game_start&terms1=true&terms2=true&terms3=true&terms4=true", true,
         {"onGameStart(1111)"}, 1},
        {"zelksdk://UI?button=game_start&terms1=true", false, {}, 1},
        {"zelksdk://ui?button=GAME_START", false, {}, 1},
        {"zelksdk://ui?button=view_more&index=2", true, {"getMoreDetail(2)"}, 2},
        {"zelksdk://ui?button=view_more&index=x2", true, {"getMoreDetail(0)"}, 2},
        {"zelksdk://ui?button=view_more", true, {"getMoreDetail(0)"}, 2},
        {"zelksdk://ui?button=view_more&index=-7", true, {"getMoreDetail(-7)"}, 2},
    };
    for (const Case& c : cases) {
        model->log.clear();
        EXPECT_EQ(screen->fake->fireScheme(c.url), c.answer) << c.url;
        EXPECT_EQ(model->log.calls(), c.calls) << c.url;
        EXPECT_EQ(screen->view->getItemCount(), c.items) << c.url;
        // The model calls made for these messages run on the engine thread.
        for (std::thread::id thread : model->log.threads()) EXPECT_EQ(thread, screen->engineThread()) << c.url;
        // A pushed detail page is popped again, so the next case starts from the consent page
        // alone.
        if (c.items == 2) {
            EXPECT_TRUE(screen->fake->fireScheme("zelksdk://ui?button=back")) << "the detail page";
        }
    }
}

TEST_F(GDPRViewTest, TermsAndPrivacyPushTheirPageYetAnswerFalseAndBackRunsOnTheUIThread) {
    EXPECT_FALSE(screen->fake->fireScheme("zelksdk://ui?button=terms"));
    EXPECT_EQ(screen->view->getItemCount(), 2);
    EXPECT_EQ(screen->fake->loads().back().page, "gdpr_login_detail/html/gdpr_login_detail");
    EXPECT_TRUE(screen->fake->fireScheme("zelksdk://ui?button=back")) << "the detail page pops itself";
    EXPECT_EQ(screen->view->getItemCount(), 1);
    EXPECT_FALSE(screen->fake->fireScheme("zelksdk://ui?button=privacy"));
    EXPECT_EQ(screen->view->getItemCount(), 2);
    screen->fake->fireScheme("zelksdk://ui?button=back");

    model->log.clear();
    // The scheme is matched case-sensitively here, so the uppercase one is refused without calling
    // onBack.
    EXPECT_FALSE(screen->fake->fireScheme("ZELKSDK://ui?button=back"));
    EXPECT_TRUE(screen->fake->fireScheme("zelksdk://ui?button=back"));
    // onBack runs later on the UI thread, so the test waits for the log before checking the
    // thread.
    ASSERT_TRUE(eventually([&] { return !model->log.calls().empty(); }));
    EXPECT_EQ(model->log.calls(), std::vector<std::string>{"onBack"});
    EXPECT_EQ(model->log.threads()[0], getUIManager()->getUIThreadID());

    // With the model released, the view holds only a weak pointer, and every message, back
    // included, answers false.
    model.reset();
    for (const char* url : {"zelksdk://ui?button=back", "zelksdk://ui?button=game_start", "zelksdk://ui?button=terms"})
        EXPECT_FALSE(screen->fake->fireScheme(url)) << url;
}

TEST_F(GDPRViewTest, DetailPageListsItsLanguagesAndFollowsTitleAndText) {
    auto detail = model->detail;
    screen->fake->fireScheme("zelksdk://ui?button=terms");
    screen->fake->firePageLoad();
    const auto scripts = screen->newScripts();
    // Seven scripts follow the page load: one appendButton per listed language, the drop-down
    // label, the title, then clearing and filling the contents.
    ASSERT_EQ(scripts.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(scripts.begin(), scripts.begin() + 4),
              (std::vector<std::string>{
                  R"(appendButton("한국어", "ko");)",
                  R"(appendButton("简体中文", "zh-hans");)",
                  R"(appendButton("English", "en");)",
                  R"(updateDropDownSelect("繁體中文");)",
              }));
    EXPECT_NE(scripts[4].find("/html/body/div/div/div/div/h1"), std::string::npos);
    EXPECT_NE(scripts[4].find(".innerHTML = \"Terms\""), std::string::npos);
    EXPECT_EQ(scripts[5], "document.querySelector('#contents').innerHTML = '';");
    // Single quotes are escaped, </ becomes <\/ and the newline is dropped, so the markup fits one
    // single-quoted script literal.
    EXPECT_EQ(scripts[6],
              R"(document.querySelector('#contents').insertAdjacentHTML("beforeend",'<p>It\'s one<\/p><p>two<\/p>');)");

    // The title is text, as on the consent page; the contents are markup.
    detail->title->setValue("A <b>&</b>\nB");
    // A title change sends one script, with the title escaped as text and its newline turned into
    // <br />.
    const auto titled = screen->newScripts();
    ASSERT_EQ(titled.size(), 1u);
    EXPECT_NE(titled[0].find(".innerHTML = \"A &lt;b&gt;&amp;&lt;/b&gt;<br />B\""), std::string::npos) << titled[0];
    // A contents change clears the box and then inserts the new markup.
    detail->contents->setValue("<p>new</p>");
    EXPECT_EQ(screen->newScripts(), (std::vector<std::string>{
                                        "document.querySelector('#contents').innerHTML = '';",
                                        R"(document.querySelector('#contents').insertAdjacentHTML("beforeend",'<p>new<\/p>');)",
                                    }));

    // A language button must match a listed tag exactly; uppercase or unlisted tags answer false
    // and call nothing.
    EXPECT_TRUE(screen->fake->fireScheme("zelksdk://ui?button=zh-hans"));
    EXPECT_FALSE(screen->fake->fireScheme("zelksdk://ui?button=ZH-HANS"));
    EXPECT_FALSE(screen->fake->fireScheme("zelksdk://ui?button=ja"));
    EXPECT_EQ(detail->log.calls(), std::vector<std::string>{"onSelectLanguage(zh-hans)"});

    // Dropping both strong references expires the view's weak pointer. Language messages then
    // answer false, but back still pops the page.
    model->detail.reset();
    detail.reset();
    EXPECT_FALSE(screen->fake->fireScheme("zelksdk://ui?button=en"));
    EXPECT_TRUE(screen->fake->fireScheme("zelksdk://ui?button=back")) << "back pops also without a model";
    EXPECT_EQ(screen->view->getItemCount(), 1);
}

// Only the exact lowercase script part hans picks simplified Chinese; zh, zh-hant and zh-Hans all
// give traditional. The language part is matched case-sensitively and the region is ignored, so
// pt_BR and de-DE find their rows while ZH and xx fall back to English.
TEST(GDPRLanguageNames, ByLanguagePartWithTheScriptDecidingChinese) {
    const struct {
        const char* tag;
        const char* name;
    } cases[] = {
        {"ko", "한국어"},        {"zh", "繁體中文"},       {"zh-hant", "繁體中文"}, {"zh-hans", "简体中文"},
        {"zh-Hans", "繁體中文"}, {"pt_BR", "português"}, {"de-DE", "Deutsche"}, {"ZH", "English"},
        {"ar", "عربى"},          {"en", "English"},       {"xx", "English"},
    };
    for (const auto& c : cases) EXPECT_EQ(getLanguageDisplayName(LocaleID(c.tag)), c.name) << c.tag;
}

}  // namespace
}  // namespace ZELK::UI
