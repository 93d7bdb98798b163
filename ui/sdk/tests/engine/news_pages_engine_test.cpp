// The news screens on the real engine: their pages keep their contracts as
// the screens load them in "en" and "ar", the tabbed page switches its panes
// by its own script while the screen follows the selection, an event banner
// reaches the screen, and a name that does not resolve in a frame gives the
// error pages (per tab on the tabbed page, an error page screen for the
// framed page, whose way back restores the screen).

#include "ui/sdk/news_frame_view.h"
#include "ui/sdk/news_view.h"
#include "ui/sdk/tests/call_log.h"
#include "ui/sdk/tests/engine/page_contract_run.h"

#include "testsupport/engine/engine_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::UI {
namespace {

using namespace std::chrono_literals;
using EnginePages::PageCase;
using EnginePages::Recorded;
using EnginePages::Seen;
using Testing::CallLog;

class NewsPagesEngineTest : public EnginePages::PagesEngineTest {};

bool within10s(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The answer of `script` in the web view once it is `expected` (10 s at
// most), else its last answer.
std::string answerOf(IZELKWebView& window, const std::string& script, const std::string& expected) {
    std::string answer;
    within10s([&] {
        const auto reply = PageCheck::evaluateAndWait(window, script, 2s);
        answer = !reply ? "no reply" : reply->second.empty() ? reply->first : "error: " + reply->second;
        return answer == expected;
    });
    return answer;
}

// Clicks the first element of a frame's document that `selector` names, once
// there is one; the click runs after the answer, which a page message that
// closes the page would otherwise cut off.
std::string clickInFrame(const std::string& frameSelector, const std::string& selector) {
    return "(function(){var f=document.querySelector(\"" + frameSelector +
           "\");var d=f&&f.contentDocument;var a=d&&d.querySelector(\"" + selector +
           "\");if(!a)return 'missing';setTimeout(function(){a.click();},0);return 'clicked';})()";
}

bool sawUrl(Seen& seen, const std::string& url) {
    return seen.waiter.waitFor([&] { return std::count(seen.urls.begin(), seen.urls.end(), url) > 0; });
}

bool logged(const CallLog& log, const std::string& call) {
    return within10s([&] {
        const auto calls = log.calls();
        return std::count(calls.begin(), calls.end(), call) > 0;
    });
}

// Tabs 5 (an event banner), 9 (`frame`) and 11 (neither); tab changes logged.
class NewsModel : public ZELKNewsModel {
public:
    explicit NewsModel(std::string frame) : frame_(std::move(frame)) {}
    void onPageLoaded() override {}
    std::vector<std::shared_ptr<Core::IHTTPRequest>> getRequestList() override { return {}; }
    std::vector<ZELKNewsTab> getTabList() override {
        return {{"", "", "Events", 5}, {"", "", "Notice", 9}, {"", "", "Empty", 11}};
    }
    std::shared_ptr<Core::ObservableVariable<bool>> getShowCheckBoxVisible() override { return visible_; }
    std::string getShowCheckBoxLabel() override { return "Not today"; }
    std::unordered_map<int, std::vector<ZELKNewsEventBanner>> getEventBannerMap() override {
        return {{5, {{false, "", ""}}}};
    }
    std::unordered_map<int, std::string> getFrameUrlMap() override { return {{9, frame_}}; }
    std::shared_ptr<Core::ObservableVariable<unsigned int>> getSelectedTabIndex() override { return selected_; }
    void onTabButton() override { log.add("tab " + std::to_string(selected_->getValue())); }
    // Back to the first tab with an empty log, for the next screen.
    void rewind() {
        selected_->setValue(0);  // the live screen's tab command runs before this returns
        log.clear();
    }

    CallLog log;

private:
    std::string frame_;
    std::shared_ptr<Core::ObservableVariable<bool>> visible_ = std::make_shared<Core::ObservableVariable<bool>>(true);
    std::shared_ptr<Core::ObservableVariable<unsigned int>> selected_ =
        std::make_shared<Core::ObservableVariable<unsigned int>>(0u);
};

template <typename Base>
class FrameModelOf : public Base {
public:
    explicit FrameModelOf(std::string frame)
        : frame_(std::make_shared<Core::ObservableVariable<std::string>>(std::move(frame))) {}
    void onPageLoaded() override {}
    std::vector<std::shared_ptr<Core::IHTTPRequest>> getRequestList() override { return {}; }
    std::shared_ptr<Core::ObservableVariable<bool>> getSecondButtonVisible() override { return second_; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getFrameUrl() override { return frame_; }

private:
    std::shared_ptr<Core::ObservableVariable<bool>> second_ = std::make_shared<Core::ObservableVariable<bool>>(true);
    std::shared_ptr<Core::ObservableVariable<std::string>> frame_;
};

class FrameModel : public FrameModelOf<ZELKNewsFrameModel> {
public:
    using FrameModelOf::FrameModelOf;
    std::shared_ptr<Core::ObservableVariable<bool>> getShowCheckBoxVisible() override { return visible_; }
    std::string getShowCheckBoxLabel() override { return "Not today"; }

private:
    std::shared_ptr<Core::ObservableVariable<bool>> visible_ = std::make_shared<Core::ObservableVariable<bool>>(true);
};

using FullscreenModel = FrameModelOf<ZELKNewsFullscreenModel>;

TEST_F(NewsPagesEngineTest, PagesKeepTheirContractsInEnglishAndArabic) {
    auto news = std::make_shared<NewsModel>("about:blank");
    // The tabs and the event banner of the tabbed page, on the page's own script.
    auto tabsAndEvents = [news](const std::shared_ptr<Seen>& seen) {
        const std::string where = seen->language + ": ";
        EXPECT_TRUE(logged(news->log, "tab 0")) << where << "the selection never reached the tab command";
        EXPECT_EQ(answerOf(*seen->window, "document.readyState", "complete"), "complete") << where;
        const auto clicked =
            PageCheck::evaluateAndWait(*seen->window, PageCheck::clickScript("//*[@id='add_tabs']/li[3]/a"));
        EXPECT_TRUE(clicked && clicked->first == "clicked") << where;
        const std::string switched = "tab-pane active show|tab-pane|nav-link active show";
        EXPECT_EQ(answerOf(*seen->window,
                           "document.getElementById('tab-2').className + '|' + "
                           "document.getElementById('tab-0').className + '|' + "
                           "document.querySelector(\"#add_tabs a[data-index='2']\").className",
                           switched),
                  switched)
            << where
            << answerOf(*seen->window,
                        "location.href+'|'+Array.prototype.map.call(document.querySelectorAll('.tab-pane'),"
                        "function(p){return p.id+':'+p.className;}).join(',')+'|'+"
                        "document.getElementById('tabContent').children.length",
                        "");
        EXPECT_TRUE(logged(news->log, "tab 2")) << where << "the screen did not follow the page's tab";
        EXPECT_EQ(answerOf(*seen->window, "document.documentElement.lang", seen->language), seen->language);
        // The page fills its window, not only the width of its tab strip.
        const std::string fills = "fills";
        EXPECT_EQ(answerOf(*seen->window,
                           "document.querySelector('.promotion_frame').getBoundingClientRect().width >= "
                           "window.innerWidth - 40 ? 'fills' : String(document.querySelector('.promotion_frame')"
                           ".getBoundingClientRect().width)",
                           fills),
                  fills)
            << where;
        EXPECT_EQ(answerOf(*seen->window, clickInFrame("#tab-0 iframe", ".event_banner a"), "clicked"), "clicked");
        EXPECT_TRUE(sawUrl(*seen, "zelksdk://?tab=5&index=0")) << where << "the event banner did not reach the screen";
        news->rewind();
    };
    EXPECT_EQ(problemsOf({
                  {"promotion_frame", EnginePages::recorded<ZELKNewsView>(news), tabsAndEvents},
                  {"promotion_type_frame", EnginePages::recorded<ZELKNewsFrameView>(
                                               std::make_shared<FrameModel>("about:blank"))},
                  {"promoton_type_fullscreen", EnginePages::recorded<ZELKNewsFullscreenView>(
                                                   std::make_shared<FullscreenModel>("about:blank"))},
              }),
              std::vector<std::string>{});
}

TEST_F(NewsPagesEngineTest, AnUnresolvedFrameGivesTheErrorPages) {
    const std::string unresolved = "http://news.invalid/";
    auto hadError = [](Seen& seen) {
        return seen.waiter.waitFor(
            [&] { return std::count(seen.loadErrors.begin(), seen.loadErrors.end(), -105) > 0; });
    };
    {
        auto seen = std::make_shared<Seen>();
        auto model = std::make_shared<NewsModel>(unresolved);  // screens hold their models weakly
        auto view = std::make_shared<Recorded<ZELKNewsView>>(seen, model);
        auto window = std::dynamic_pointer_cast<ZELKWebViewWindow>(view->getWebView().lock());
        ASSERT_TRUE(window);
        view->setWindowSize(800, 600);
        view->show();
        ASSERT_TRUE(hadError(*seen)) << "the frame's name resolved or its error never came";
        // The remote tab's frame shows its error page, whose retry names the tab.
        const std::string embed = "en|zelkpromotion://retry?tab=1";
        EXPECT_EQ(answerOf(*window,
                           "(function(){var d=document.querySelector('#tab-1 iframe').contentDocument;"
                           "var r=d&&d.getElementById('retry');return r?d.documentElement.lang+'|'+"
                           "r.getAttribute('href'):'none';})()",
                           embed),
                  embed);
        EXPECT_EQ(answerOf(*window, clickInFrame("#tab-1 iframe", "#retry"), "clicked"), "clicked");
        EXPECT_TRUE(sawUrl(*seen, "zelkpromotion://retry?tab=1"));
        view->close();
    }
    {
        auto seen = std::make_shared<Seen>();
        auto model = std::make_shared<FrameModel>(unresolved);
        auto view = std::make_shared<Recorded<ZELKNewsFrameView>>(seen, model);
        view->setWindowSize(800, 600);
        view->show();  // the screen steps aside as soon as its frame fails
        ASSERT_TRUE(hadError(*seen)) << "the frame's name resolved or its error never came";
        std::shared_ptr<ZELKPromotionErrorPageView> errorPage;
        ASSERT_TRUE(within10s([&] { return (errorPage = view->currentErrorPage()) != nullptr; }))
            << "no error page came up";
        auto pageWindow = std::dynamic_pointer_cast<ZELKWebViewWindow>(errorPage->getWebView().lock());
        ASSERT_TRUE(pageWindow);
        // The copy of the page keeps the check box; its frame shows the error embed.
        const std::string copy = "promotion_frame stop_view|en";
        EXPECT_EQ(answerOf(*pageWindow,
                           "(function(){var d=document.querySelector('#tab-0 iframe').contentDocument;"
                           "var r=d&&d.getElementById('retry');return r?document.querySelector('.promotion_frame')"
                           ".className+'|'+d.documentElement.lang:'none';})()",
                           copy),
                  copy);
        // The embed's way back brings the screen back and drops the error page.
        EXPECT_EQ(answerOf(*pageWindow, clickInFrame("#tab-0 iframe", "#goback"), "clicked"), "clicked");
        EXPECT_TRUE(within10s([&] { return view->currentErrorPage() == nullptr; }));
        view->close();
    }
}

}  // namespace
}  // namespace ZELK::UI
