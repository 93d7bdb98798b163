// The tabbed news screen on FakeWebView: the page and event pages it writes
// into the overlay, the error pages of its remote tabs, its page messages as
// one table (retry positions from page text among them), and how it follows
// the model's selected tab.

#include "ui/sdk/tests/screen_harness.h"

#include "ui/javascript_command.h"
#include "ui/javascript_literal.h"
#include "ui/sdk/news_view.h"
#include "ui/sdk/tmp_page_writer.h"
#include "ui/ui_language.h"
#include "ui/ui_library.h"
#include "ui/view_ref.h"
#include "uiframework/page_overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace ZELK::UI {
namespace {

using SdkTest::CallLog;
using Testing::ScreenHarness;

// Every page the news view writes is read back through this writer. An empty read means the page
// was never written or has been erased.
const TmpPageWriter kWriter(ZELKNewsView::kFolder);

// Builds the exact script the view is expected to send: the element script for the XPath, then an
// assignment of the JSON-escaped value in double quotes. Tests compare whole script strings, so
// this text must match the view's output byte for byte.
std::string setScript(const std::string& xpath, const std::string& property, const std::string& value) {
    return make_javascriptXPathElement(xpath).getElementScript() + "." + property + " = \"" + jsonStringBody(value) +
           "\"";
}

// Sets the UI language for one test and puts back "en" in the destructor, so a failed expectation
// cannot leave a later test running in another language.
class LanguageScope {
public:
    explicit LanguageScope(const char* language) { setUILanguage(language); }
    ~LanguageScope() { setUILanguage("en"); }
};

// Removes the pages a news screen writes, before and after each test.
void forgetWrittenPages() {
    // The page and its temporary copy are erased by name; nothing else in the overlay is touched.
    for (const char* name : {"promotion_frameTmp.html", "promotion_frame.html"})
        PageOverlay::instance().erase(kWriter.pathOf(name));
    // No test model has more than four tabs, so positions 0 to 7 cover every event page and error
    // page a test can leave behind.
    for (int i = 0; i < 8; ++i) {
        PageOverlay::instance().erase(kWriter.pathOf("event_banner" + std::to_string(i) + ".html"));
        PageOverlay::instance().erase(kWriter.pathOf("zelk_error_embed_v2_" + std::to_string(i) + ".html"));
    }
}

// The selected icon is "sel<id>.png" and the normal icon is "norm<id>.png". For example, tab(9,
// ...) gives sel9.png and norm9.png, which the expected icon scripts below depend on.
ZELKNewsTab tab(std::int32_t id, const std::string& title) {
    return {"sel" + std::to_string(id) + ".png", "norm" + std::to_string(id) + ".png", title, id};
}

// Each getter returns a public field, so a test can change tabs, maps or observables between
// calls. Each callback writes to the log, so tests can check what the view called and on which
// thread.
class NewsModel : public ZELKNewsModel {
public:
    void onPageLoaded() override { log.add("loaded"); }
    std::vector<std::shared_ptr<Core::IHTTPRequest>> getRequestList() override { return {}; }
    bool onSchemeProcess(const std::string& url) override {
        log.add("message " + url);
        return url.rfind("zelksdk", 0) == 0;
    }
    std::vector<ZELKNewsTab> getTabList() override { return tabs; }
    std::shared_ptr<Core::ObservableVariable<bool>> getShowCheckBoxVisible() override { return checkVisible; }
    std::string getShowCheckBoxLabel() override { return "Don't show <today>"; }
    std::unordered_map<int, std::vector<ZELKNewsEventBanner>> getEventBannerMap() override { return banners; }
    std::unordered_map<int, std::string> getFrameUrlMap() override { return frames; }
    std::shared_ptr<Core::ObservableVariable<unsigned int>> getSelectedTabIndex() override { return selected; }
    void onCloseButton() override { log.add("close"); }
    void onCheckShowButton() override { log.add("not today"); }
    // The log entry records the selection at the moment of the call, so "tab 2" shows that the
    // view updated the model's selection before calling this.
    void onTabButton() override { log.add("tab " + std::to_string(selected->getValue())); }

    CallLog log;
    std::vector<ZELKNewsTab> tabs;
    std::unordered_map<int, std::vector<ZELKNewsEventBanner>> banners;
    std::unordered_map<int, std::string> frames;
    // Starts at true, so binding sets the frame class with "stop_view"; setting it to false later
    // drops that class.
    std::shared_ptr<Core::ObservableVariable<bool>> checkVisible = std::make_shared<Core::ObservableVariable<bool>>(true);
    std::shared_ptr<Core::ObservableVariable<unsigned int>> selected =
        std::make_shared<Core::ObservableVariable<unsigned int>>(0u);
};

// Tabs 5 (event banners), 9 (a frame address) and 11 (neither), tab 1 selected.
std::shared_ptr<NewsModel> threeTabModel() {
    auto model = std::make_shared<NewsModel>();
    // The second title holds <, >, & and ' so the expected tab item can show each one escaped.
    model->tabs = {tab(5, "Events"), tab(9, "<b>Sale</b> & 'more'"), tab(11, "Empty")};
    // Only tab 5 has banners. The leading bool chooses whether a gift image is placed inside the
    // gift_box span: b0.png gets gift.png, and b1.png gets an empty span.
    model->banners[5] = {{true, "gift.png", "b0.png"}, {false, "unused.png", "b1.png"}};
    model->frames[9] = "https://news.test/9?a=1&b=2";
    // Id 12 matches no tab, so this address must never appear in the page.
    model->frames[12] = "https://news.test/unused";
    model->selected->setValue(1);
    return model;
}

class NewsViewTest : public ::testing::Test {
protected:
    // Clearing both before and after keeps pages written by one test from satisfying the reads of
    // the next.
    void SetUp() override { forgetWrittenPages(); }
    void TearDown() override { forgetWrittenPages(); }
    SdkTest::SourcePages pages;
};

TEST_F(NewsViewTest, WritesThePageAndOneEventPagePerEventTabIntoTheOverlay) {
    struct Case {
        const char* label;
        std::shared_ptr<NewsModel> model;
        // The expected items are joined and then checked to be directly between the tabs marker
        // and "</ul>", which proves they form the whole list.
        std::vector<std::string> tabItems;  // in order, each a whole item
        std::string panes;
        std::vector<std::string> eventPages;  // each page's inserted list
    };
    auto twoEventTabs = std::make_shared<NewsModel>();
    // The tab at position 3 has id -4. Its event links show it as 4294967292, which is 2^32 - 4,
    // the int32 value read as unsigned 32-bit.
    twoEventTabs->tabs = {tab(1, "A"), tab(2, "B"), tab(3, "C"), tab(-4, "D")};
    twoEventTabs->banners[2] = {{false, "", "x.png"}};
    twoEventTabs->banners[-4] = {{false, "", "y.png"}, {false, "", "z.png"}};
    // Tab 2 is in both the banner map and the frame map, and its pane gets the event iframe rather
    // than the address.
    twoEventTabs->frames[2] = "https://both.test/";  // a tab in both maps gets the event list
    // Event pages are numbered in the order of the event tabs, not by tab position. In the second
    // case, positions 1 and 3 get event_banner0.html and event_banner1.html. In the first case,
    // the selected position 1 gets "active show" and sel9.png, the other tabs get norm icons, and
    // the & in the frame address becomes &amp;.
    const Case cases[] = {
        {"tabs 5, 9 and 11",
         threeTabModel(),
         {"<li class='nav-item'><a class='nav-link' data-index='0' data-toggle='tab' href='#tab-0'><div "
          "class='icon'><img src='norm5.png' alt=''></div><span class='text'>Events</span></a></li>",
          "<li class='nav-item'><a class='nav-link active show' data-index='1' data-toggle='tab' href='#tab-1'><div "
          "class='icon'><img src='sel9.png' alt=''></div><span class='text'>&lt;b&gt;Sale&lt;/b&gt; &amp; "
          "&#39;more&#39;</span></a></li>",
          "<li class='nav-item'><a class='nav-link' data-index='2' data-toggle='tab' href='#tab-2'><div "
          "class='icon'><img src='norm11.png' alt=''></div><span class='text'>Empty</span></a></li>"},
         "<div class='tab-pane' id='tab-0'><iframe src='event_banner0.html' frameborder='0' "
         "scrolling='auto'></iframe></div><div class='tab-pane active show' id='tab-1'><iframe class='iframe' "
         "src='https://news.test/9?a=1&amp;b=2' frameborder='0' scrolling='auto'></iframe></div><div "
         "class='tab-pane' id='tab-2'></div>",
         {"<ul class='event_banner'><li><img src = 'b0.png' alt = '' class = 'mCS_img_loaded'><a "
          "href='zelksdk://?tab=5&index=0'></a><span class = 'gift_box'><img src = 'gift.png' alt = '' class = "
          "'mCS_img_loaded'></span></li></ul><ul class='event_banner'><li><img src = 'b1.png' alt = '' class = "
          "'mCS_img_loaded'><a href='zelksdk://?tab=5&index=1'></a><span class = 'gift_box'></span></li></ul>"}},
        {"event tabs at positions 1 and 3",
         twoEventTabs,
         {},
         "<div class='tab-pane active show' id='tab-0'></div><div class='tab-pane' id='tab-1'><iframe "
         "src='event_banner0.html' frameborder='0' scrolling='auto'></iframe></div><div class='tab-pane' "
         "id='tab-2'></div><div class='tab-pane' id='tab-3'><iframe src='event_banner1.html' frameborder='0' "
         "scrolling='auto'></iframe></div>",
         {"<ul class='event_banner'><li><img src = 'x.png' alt = '' class = 'mCS_img_loaded'><a "
          "href='zelksdk://?tab=2&index=0'></a><span class = 'gift_box'></span></li></ul>",
          "<ul class='event_banner'><li><img src = 'y.png' alt = '' class = 'mCS_img_loaded'><a "
          "href='zelksdk://?tab=4294967292&index=0'></a><span class = 'gift_box'></span></li></ul><ul "
          "class='event_banner'><li><img src = 'z.png' alt = '' class = 'mCS_img_loaded'><a "
          "href='zelksdk://?tab=4294967292&index=1'></a><span class = 'gift_box'></span></li></ul>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case writes event_banner0.html, so a page left from the previous case would hide a
        // missing write.
        forgetWrittenPages();
        auto view = std::make_shared<ZELKNewsView>(c.model);
        const std::string page = kWriter.read("promotion_frameTmp.html");
        ASSERT_FALSE(page.empty());
        std::string items;
        for (const std::string& item : c.tabItems) items += item;
        // The second case leaves tabItems empty, so only its panes and event pages are checked.
        if (!c.tabItems.empty()) {
            EXPECT_NE(page.find(std::string(ZELKNewsView::kTabsMarker) + items + "</ul>"), std::string::npos) << page;
        }
        EXPECT_NE(page.find(std::string(ZELKNewsView::kPanesMarker) + c.panes + "</div>"), std::string::npos) << page;
        for (std::size_t k = 0; k < c.eventPages.size(); ++k) {
            const std::string events = kWriter.read("event_banner" + std::to_string(k) + ".html");
            EXPECT_NE(events.find(std::string(ZELKNewsView::kEventMarker) + c.eventPages[k] + "</div>"),
                      std::string::npos)
                << events;
        }
        // The page right after the last expected one must be absent. The first case checks
        // event_banner1.html and the second checks event_banner2.html, which proves no extra event
        // page was written.
        EXPECT_TRUE(kWriter.read("event_banner" + std::to_string(c.eventPages.size()) + ".html").empty());
        // Only the overlay holds them; the shipped folder is untouched.
        EXPECT_FALSE(std::filesystem::exists(kWriter.pathOf("promotion_frameTmp.html")));
        EXPECT_FALSE(std::filesystem::exists(kWriter.pathOf("event_banner0.html")));
    }
}

TEST_F(NewsViewTest, ThePageTakesTheUILanguageAndAReleasedModelWritesNothing) {
    LanguageScope language("ar");
    auto model = threeTabModel();
    auto view = std::make_shared<ZELKNewsView>(model);
    const std::string page = kWriter.read("promotion_frameTmp.html");
    // "ar" reaches the page both as the html lang attribute and in the name of the stylesheet.
    EXPECT_NE(page.find("<html lang=\"ar\">"), std::string::npos);
    EXPECT_NE(page.find("../css/client_ar.css"), std::string::npos);

    forgetWrittenPages();
    // The only shared owner lives inside the block, so the view is built from an already expired
    // weak pointer.
    std::weak_ptr<IZELKNewsModel> gone;
    {
        auto released = threeTabModel();
        gone = released;
    }
    auto orphan = std::make_shared<ZELKNewsView>(gone);
    EXPECT_TRUE(kWriter.read("promotion_frameTmp.html").empty());
    EXPECT_TRUE(kWriter.read("event_banner0.html").empty());
}

struct Screen {
    // The Screen keeps its own shared owner of the model, so a test can release the model with
    // model.reset() while the view stays alive.
    explicit Screen(std::shared_ptr<NewsModel> newsModel)
        : model(std::move(newsModel)), harness(std::make_shared<ZELKNewsView>(model)) {}
    // The page changes since the last call, without the click listeners.
    std::vector<std::string> newScripts() {
        std::vector<std::string> changes;
        // Listener scripts are dropped so each expectation lists only the changes to element
        // properties, in the order they were sent.
        for (std::string& script : harness.newScripts())
            if (script.find("addEventListener") == std::string::npos) changes.push_back(std::move(script));
        return changes;
    }
    std::shared_ptr<NewsModel> model;
    ScreenHarness<ZELKNewsView> harness;
};

TEST_F(NewsViewTest, NetworkErrorsWriteErrorPagesForTheTabsWithoutEventBanners) {
    LanguageScope language("ko_KR");
    struct Case {
        int code;
        std::vector<std::size_t> written;
    };
    // Codes -3, -102 and -2 write no error page. Codes -106 and -105 write pages for positions 1
    // and 2 only, because position 0 (tab 5) has event banners. Position 2 has no address and
    // still gets one.
    const Case cases[] = {{-3, {}}, {-102, {}}, {-2, {}}, {-106, {1, 2}}, {-105, {1, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        forgetWrittenPages();
        Screen screen(threeTabModel());
        // The page is loaded first and its binding scripts are discarded, so `scripts` holds only
        // what the load error produced.
        screen.harness.fake->firePageLoad();
        screen.newScripts();
        screen.harness.fake->fireLoadError(c.code);
        const auto scripts = screen.newScripts();
        std::vector<std::string> expectedScripts;
        for (std::size_t i = 0; i < 3; ++i) {
            const std::string name = "zelk_error_embed_v2_" + std::to_string(i) + ".html";
            const std::string embed = kWriter.read(name);
            // A position counts as written when it appears exactly once in the case's list.
            const bool written = std::count(c.written.begin(), c.written.end(), i) == 1;
            EXPECT_EQ(!embed.empty(), written) << name;
            if (!written) continue;
            // Each error page carries a retry link for its own position. The language comes from
            // "ko_KR" as "ko", and no "{%lang%}" placeholder is left.
            EXPECT_NE(embed.find("href=\"zelkpromotion://retry?tab=" + std::to_string(i) + "\""), std::string::npos);
            EXPECT_NE(embed.find("<html lang=\"ko\">"), std::string::npos);
            EXPECT_EQ(embed.find("{%lang%}"), std::string::npos);
            // Only the iframe src of each written position is set, in position order.
            expectedScripts.push_back(setScript("//*[@id=\"tab-" + std::to_string(i) + "\"]/iframe", "src", name));
        }
        EXPECT_EQ(scripts, expectedScripts);
    }

    // The model gone: nothing is written.
    forgetWrittenPages();
    Screen screen(threeTabModel());
    screen.harness.fake->firePageLoad();
    // The model is released after the page has loaded, so the load error finds no model and writes
    // nothing.
    screen.model.reset();
    screen.harness.fake->fireLoadError(-106);
    EXPECT_TRUE(kWriter.read("zelk_error_embed_v2_1.html").empty());
}

TEST_F(NewsViewTest, PageMessagesAndRetryPositionsFromPageText) {
    Screen screen(threeTabModel());
    screen.harness.fake->firePageLoad();
    screen.newScripts();
    // A retry on position 1 reloads tab 9's address into that pane's iframe. Here the & stays
    // unescaped because it passes through jsonStringBody, not HTML escaping.
    const std::string pane1 = setScript("//*[@id=\"tab-1\"]/iframe", "src", "https://news.test/9?a=1&b=2");
    struct Case {
        std::string url;
        bool answer;
        std::vector<std::string> calls;
        std::vector<std::string> scripts;
    };
    const Case cases[] = {
        {"zelkpromotion://retry?tab=1", true, {}, {pane1}},
        {"ZELKPROMOTION://RETRY?tab=1", true, {}, {pane1}},
        {"zelkpromotion://retry?tab=0", true, {}, {}},   // tab 5 has event banners, no address
        {"zelkpromotion://retry?tab=2", true, {}, {}},   // tab 11 has neither
        {"zelkpromotion://retry?tab=3", true, {}, {}},   // past the last tab
        {"zelkpromotion://retry?tab=abc", true, {}, {}},
        {"zelkpromotion://retry?tab=", true, {}, {}},
        {"zelkpromotion://retry", true, {}, {}},
        {"zelkpromotion://retry?tab=-1", true, {}, {}},
        {"zelkpromotion://retry?tab=1%22%5D%2F..", true, {}, {}},
        {"zelkpromotion://retry?tab=1\"]/x", true, {}, {}},
        {"zelkpromotion://retry?tab=99999999999", true, {}, {}},
        {"zelkpromotion://other?tab=1", false, {"message zelkpromotion://other?tab=1"}, {}},
        {"zelksdk://?tab=5&index=0", true, {"message zelksdk://?tab=5&index=0"}, {}},
        {"zelksdk://ui?button=close", true, {"message zelksdk://ui?button=close"}, {}},
        {"https://news.test/9", false, {"message https://news.test/9"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // The log is cleared for each row, so calls lists only what that message caused.
        screen.model->log.clear();
        EXPECT_EQ(screen.harness.fake->fireScheme(c.url), c.answer);
        EXPECT_EQ(screen.model->log.calls(), c.calls);
        EXPECT_EQ(screen.newScripts(), c.scripts);
    }

    // "goback": back while the page can go back, else the screen closes.
    screen.harness.fake->setHistory(true, false);
    EXPECT_TRUE(screen.harness.fake->fireScheme("ZELKSDK://UI?button=GOBACK"));
    EXPECT_EQ(screen.harness.fake->backCount(), 1);
    EXPECT_TRUE(screen.harness.fake->isShown());
    screen.harness.fake->setHistory(false, false);
    EXPECT_TRUE(screen.harness.fake->fireScheme("zelksdk://?button=goback"));
    EXPECT_FALSE(screen.harness.fake->isShown());

    // A released model answers nothing but "goback".
    screen.model.reset();
    for (const char* url : {"zelksdk://?tab=5&index=0", "zelkpromotion://retry?tab=1", "https://news.test/9"})
        EXPECT_FALSE(screen.harness.fake->fireScheme(url)) << url;
    EXPECT_TRUE(screen.harness.fake->fireScheme("zelksdk://ui?button=goback"));
}

TEST_F(NewsViewTest, FollowsTheSelectedTabAndBindsItsElements) {
    Screen screen(threeTabModel());
    auto& model = *screen.model;
    screen.harness.fake->firePageLoad();
    // Binding sends four scripts: the frame class, the escaped check-box label, and for the
    // selected position 1 a reset to norm9.png followed by sel9.png.
    const std::string icon1 = ZELKNewsView::tabIconXPath(1), icon2 = ZELKNewsView::tabIconXPath(2);
    // Binding: the frame class, the label (escaped), and the selection once.
    EXPECT_EQ(screen.newScripts(),
              (std::vector<std::string>{setScript("/html/body/div/div", "className", "promotion_frame stop_view"),
                                        setScript("/html/body/div/div/div[3]/label", "innerHTML",
                                                  "Don&#39;t show &lt;today&gt;"),
                                        setScript(icon1, "src", "norm9.png"), setScript(icon1, "src", "sel9.png")}));
    // waitFor is used because the tab callback may arrive after the scripts; it must report the
    // selection 1 read from the model.
    EXPECT_TRUE(model.log.waitFor("tab 1"));

    // A click on a tab selects it in the model; the selected one again runs again.
    struct Click {
        std::size_t tab;
        std::vector<std::string> scripts;
    };
    // The first click on position 2 resets the shown position 1 and selects 2. A second click on
    // position 2 still resets and reselects it, and again calls onTabButton.
    const Click clicks[] = {
        {2, {setScript(icon1, "src", "norm9.png"), setScript(icon2, "src", "sel11.png")}},
        {2, {setScript(icon2, "src", "norm11.png"), setScript(icon2, "src", "sel11.png")}},
    };
    for (const Click& click : clicks) {
        model.log.clear();
        EXPECT_EQ(screen.harness.fake->fireElementEvent(ZELKNewsView::tabXPath(click.tab)), 1);
        EXPECT_TRUE(model.log.waitFor("tab " + std::to_string(click.tab)));
        EXPECT_EQ(screen.newScripts(), click.scripts);
    }

    // A selection past the tabs is dropped; the next good one starts from the shown tab.
    model.log.clear();
    // 7 is past the three tabs, so the view sends no script and makes no model call. Only "tab 0"
    // is logged below.
    model.selected->setValue(7);
    EXPECT_EQ(screen.newScripts(), std::vector<std::string>{});
    // The reset targets position 2, the last tab actually shown, not the dropped 7.
    model.selected->setValue(0);
    EXPECT_EQ(screen.newScripts(),
              (std::vector<std::string>{setScript(icon2, "src", "norm11.png"),
                                        setScript(ZELKNewsView::tabIconXPath(0), "src", "sel5.png")}));
    EXPECT_EQ(model.log.calls(), std::vector<std::string>{"tab 0"});

    model.checkVisible->setValue(false);
    EXPECT_EQ(screen.newScripts(),
              std::vector<std::string>{setScript("/html/body/div/div", "className", "promotion_frame")});

    EXPECT_EQ(screen.harness.fake->fireElementEvent(ZELKNewsView::kCloseXPath), 1);
    EXPECT_TRUE(model.log.waitFor("close"));
    EXPECT_EQ(screen.harness.fake->fireElementEvent(ZELKNewsView::kCheckXPath), 1);
    EXPECT_TRUE(model.log.waitFor("not today"));

    // Clicks after the model is released reach no command of it.
    screen.model.reset();
    EXPECT_EQ(screen.harness.fake->fireElementEvent(ZELKNewsView::kCloseXPath), 1);
    EXPECT_EQ(screen.harness.fake->fireElementEvent(ZELKNewsView::kCheckXPath), 1);
    EXPECT_EQ(screen.newScripts(), std::vector<std::string>{});  // the clicks have been handled
}

TEST_F(NewsViewTest, AnEmptyTabListOrAnOutOfRangeSelectionAtBindingIsLoggedNotFatal) {
    auto model = std::make_shared<NewsModel>();
    // Selection 3 with no tabs is out of range at binding. The page still finishes loading and
    // onPageLoaded is still called.
    model->selected->setValue(3);
    Screen screen(model);
    screen.harness.fake->firePageLoad();
    screen.newScripts();
    EXPECT_TRUE(model->log.waitFor("loaded"));
    // The view reads the tab list again on each selection change, so the new single tab supplies
    // sel1.png.
    model->tabs = {tab(1, "A")};
    model->selected->setValue(0);  // the stale position 3 has no icon to reset
    EXPECT_EQ(screen.newScripts(),
              std::vector<std::string>{setScript(ZELKNewsView::tabIconXPath(0), "src", "sel1.png")});
}

TEST_F(NewsViewTest, MadeThroughTheFactory) {
    auto model = threeTabModel();
    // The factory builds the view at once, which already writes the page into the overlay.
    auto reference = UIFactory::createNewsView(model);
    ASSERT_NE(reference, nullptr);
    EXPECT_FALSE(kWriter.read("promotion_frameTmp.html").empty());
}

}  // namespace
}  // namespace ZELK::UI
