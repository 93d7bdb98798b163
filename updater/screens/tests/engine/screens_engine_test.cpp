// The launcher's screens on the real engine: the twelve pages keep their
// contracts as the screens load them in English and Arabic, the main window
// shows a hostile title as text and fills its banner slider, and a page's
// close button ends the updater through its host window (1026).

#include "updater/screens/launcher_views.h"
#include "ui/launcher_window_models.h"
#include "updater/screens/page_script.h"

#include "platform/launcher_platform.h"
#include "platform/message_loop.h"
#include "ui/javascript_command.h"
#include "ui/testing/page_contract.h"
#include "uiframework/cef_module.h"
#include "uiframework/scheme_registration.h"
#include "uiframework/web_layer.h"
#include "uiframework/zelk_web_view_window.h"

#include "testsupport/engine/engine_environment.h"
#include "testsupport/engine/waiter.h"
#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::UI {
namespace {

using namespace std::chrono_literals;

// A window model that also reports each finished page load.
template <typename Model>
class Watched : public Model {
public:
    using Model::Model;
    // The model's own handling runs first, and the count only rises after that.
    void onViewLoaded() override {
        Model::onViewLoaded();
        // The count is changed through loads so that a thread blocked in waitLoaded sees the new
        // value.
        loads.change([this] { ++count; });
    }
    bool waitLoaded() {
        // True once at least one load has finished. False if none arrives within kPageLoadBound.
        // Later loads add to the count, and it is never reset.
        return loads.waitFor([this] { return count > 0; }, TestSupport::kPageLoadBound);
    }

private:
    TestSupport::Waiter loads;
    // Read and written only inside the loads waiter's change and wait calls.
    int count = 0;
};

// The system language for the pages and the page choice.
void useSystemLanguage(const char* locale) {
    ::setenv("LC_ALL", locale, 1);
    ::unsetenv("LANGUAGE");
}

class ScreensEngineTest : public ::testing::Test {
protected:
    // Every test needs a live engine and the custom scheme registered before any view loads its
    // page. English is set so that each test starts in the same language.
    void SetUp() override {
        auto module = CefModule::current();
        ASSERT_TRUE(module && module->isEngineAlive()) << "the engine did not start";
        registerCustomSchemeHandler();
        useSystemLanguage("en_US.UTF-8");
    }
    // Back to English, so the Arabic pass of one test never carries over into the next.
    void TearDown() override { useSystemLanguage("en_US.UTF-8"); }

    // Shows a view made for `model` and waits for its first load.
    template <typename View, typename Model>
    std::shared_ptr<ZELKWebViewWindow> load(const std::shared_ptr<Watched<Model>>& model,
                                            std::shared_ptr<View>& view) {
        // The view is handed back through `view` so the caller can close it after its checks.
        view = std::make_shared<View>(model);
        // If the view's web view is not a ZELKWebViewWindow, the result is nullptr, which callers
        // treat as a load that never finished.
        auto window = std::dynamic_pointer_cast<ZELKWebViewWindow>(view->getWebView().lock());
        if (!window) return nullptr;
        view->setWindowSize(628, 478);
        view->show();
        // Also nullptr when no load finishes within the bound.
        if (!model->waitLoaded()) return nullptr;
        return window;
    }

    // Evaluates `script` until it answers `expected` (10 s at most); the last answer.
    static std::string waitForAnswer(ZELKWebViewWindow& window, const std::string& script, const std::string& expected) {
        std::string last;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // Polls every 20 ms. Both parts of each reply are joined into last, so a failed EXPECT
        // shows what the page actually said. For example, no reply gives "(no reply)".
        while (std::chrono::steady_clock::now() < deadline) {
            auto answer = PageCheck::evaluateAndWait(window, script);
            last = answer ? answer->first + answer->second : "(no reply)";
            // Only the first part of the reply is compared with expected.
            if (answer && answer->first == expected) break;
            std::this_thread::sleep_for(20ms);
        }
        return last;
    }

    static std::vector<std::string> contractProblems(ZELKWebViewWindow& window, const std::string& page) {
        const auto contract =
            PageCheck::loadContract(TestSupport::sourcePath("resources/html/contract/" + page + ".json"));
        // The filter accepts every entry, so the whole contract is checked.
        auto problems = PageCheck::enginePageProblems(window, contract, [](const std::string&) { return true; });
        // The served file's marker comment names the page. For page "player_ar" the body must
        // contain "zelk-page: player_ar -->", so an English file served for Arabic is reported as
        // a problem.
        const std::string marker = "zelk-page: " + page + " -->";
        if (waitForAnswer(window, "String(document.body.innerHTML.indexOf(" + PageScript::literal(marker) + ") >= 0)",
                          "true") != "true")
            problems.push_back("another page was loaded than " + page);
        return problems;
    }
};

TEST_F(ScreensEngineTest, TwelvePagesKeepTheirContractsInEnglishAndArabic) {
    struct Language {
        const char* locale;
        const char* suffix;
        const char* lang;
    };
    // Arabic adds "_ar" to both the contract name and the marker, and each page's lang attribute
    // must equal language.lang.
    for (const Language& language : {Language{"en_US.UTF-8", "", "en"}, Language{"ar_SA.UTF-8", "_ar", "ar"}}) {
        useSystemLanguage(language.locale);
        // The model and view come in by value, so each check gets its own pair. load fills the
        // view.
        auto check = [&](auto model, auto view, const std::string& page) {
            auto window = load(model, view);
            ASSERT_TRUE(window) << page << language.suffix << " never finished loading";
            EXPECT_EQ(contractProblems(*window, page + language.suffix), std::vector<std::string>{}) << page;
            EXPECT_EQ(waitForAnswer(*window, "document.documentElement.lang", language.lang), language.lang) << page;
            // Each page's view is closed before the next check loads another one.
            view->close();
        };
        check(std::make_shared<Watched<ZELKLauncherUpdate>>("Cancel"), std::shared_ptr<ZELKLauncherUpdateView>(),
              "player");
        check(std::make_shared<Watched<ZELKLauncherUpdateNotice>>("Close", "Update", "New", "Please", "1.0.2",
                                                                   "<ul><li>fix</li></ul>"),
              std::shared_ptr<ZELKLauncherUpdateNoticeView>(), "player_notice");
        check(std::make_shared<Watched<ZELKLauncher>>("Game", "Update files"), std::shared_ptr<ZELKLauncherView>(),
              "player_patcher");
        auto selectPath = std::make_shared<Watched<ZELKLauncherSelectPath>>(
            "Select", "Change", "OK", "Cancel", "Disk Storage (Required: ", "/ Remaining: ", "/home/u/Games", "G",
            "1.00GB", "10GB");
        selectPath->setShowDelay(10ms);
        check(selectPath, std::shared_ptr<ZELKLauncherSelectPathView>(), "player_popup_1");
        check(std::make_shared<Watched<ZELKLauncherInstallGame>>("Install", "Start?\nInstall."),
              std::shared_ptr<ZELKLauncherInstallGameView>(), "player_popup_2");
        check(std::make_shared<Watched<ZELKLauncherErrorPopup>>("Failed\nagain", "Close",
                                                                 Platform::LauncherWindowType::Updater, false),
              std::shared_ptr<ZELKLauncherErrorPopupView>(), "player_popup_3");
    }
}

TEST_F(ScreensEngineTest, MainWindowShowsAQuotedTitleAsTextAndSlidesTwoBanners) {
    // The title holds a single quote. It must come back unchanged as textContent, which only
    // happens if the quote stayed inside the string literal.
    auto model = std::make_shared<Watched<ZELKLauncher>>("x'y", "Update files");
    // Two banners must give exactly two .swiper_slide elements inside .bannerWrapper.
    model->addBanner("http://127.0.0.1:9/1.png", "https://example.test/1");
    model->addBanner("http://127.0.0.1:9/2.png", "https://example.test/2");
    std::shared_ptr<ZELKLauncherView> view;
    auto window = load(model, view);
    ASSERT_TRUE(window);
    EXPECT_EQ(waitForAnswer(*window, "document.querySelector('div.title').textContent", "x'y"), "x'y");
    EXPECT_EQ(waitForAnswer(*window, "String(document.querySelectorAll('.bannerWrapper .swiper_slide').length)", "2"),
              "2");
    // The page must also define $ as a function.
    EXPECT_EQ(waitForAnswer(*window, "typeof $", "function"), "function") << "the view's shorthand is missing";
    view->close();
}

TEST_F(ScreensEngineTest, TallErrorPopupScrollsItsMessageThroughThePagesSelection) {
    // With true as the last argument, the page must show no .img or .desc elements, and a
    // scrolling .desc1 whose paragraph holds all three lines.
    auto model = std::make_shared<Watched<ZELKLauncherErrorPopup>>("one\ntwo\nthree", "Close",
                                                                   Platform::LauncherWindowType::Updater, true);
    std::shared_ptr<ZELKLauncherErrorPopupView> view;
    auto window = load(model, view);
    ASSERT_TRUE(window);
    const std::string layout =
        "[document.querySelectorAll('.img').length, document.querySelectorAll('.desc').length,"
        " getComputedStyle(document.querySelector('.desc1')).overflowY,"
        " document.querySelector('.desc1 p').textContent].join('|')";
    EXPECT_EQ(waitForAnswer(*window, layout, "0|0|scroll|one\ntwo\nthree"), "0|0|scroll|one\ntwo\nthree");
    view->close();
}

// The updater's host window on a loop of its own, recording its messages.
class HostWindow {
public:
    // A thread builds its own message loop and window, records every message id, and runs the loop
    // until the destructor quits it. The constructor waits on ready, so loop_ and window_ are set
    // before the handle is registered.
    HostWindow() {
        std::promise<void> ready;
        // ready lives on the constructor's stack. That works only because the constructor waits
        // for set_value before it returns.
        thread_ = std::thread([this, &ready] {
            loop_ = &Platform::MessageLoop::current();
            window_ = Platform::Window::create(
                [this](const Platform::WindowMessage& m) { received_.change([&] { ids_.push_back(m.id); }); });
            ready.set_value();
            loop_->run();
            // The window is released on its own thread once the loop has returned.
            window_.reset();
        });
        ready.get_future().wait();
        // Registers the window as the Updater's host, so pages have a window to post their
        // messages to.
        Core::LauncherPlatform::setHandle(Platform::LauncherWindowType::Updater, std::any(window_->handle()));
    }
    ~HostWindow() {
        // The handle is cleared first, then the loop is quit and the thread joined.
        Core::LauncherPlatform::setHandle(Platform::LauncherWindowType::Updater, std::any());
        loop_->quit();
        thread_.join();
    }
    bool waitFor(unsigned int id) {
        // Matches any message with that id that has arrived so far, not only new ones.
        return received_.waitFor([&] { return std::find(ids_.begin(), ids_.end(), id) != ids_.end(); });
    }

private:
    std::thread thread_;
    Platform::MessageLoop* loop_ = nullptr;
    std::shared_ptr<Platform::Window> window_;
    TestSupport::Waiter received_;
    std::vector<unsigned int> ids_;
};

TEST_F(ScreensEngineTest, UpdatePageRevealsItsHostAndItsCloseButtonEndsTheUpdater) {
    HostWindow host;
    auto model = std::make_shared<Watched<ZELKLauncherUpdate>>("Cancel");
    std::shared_ptr<ZELKLauncherUpdateView> view;
    auto window = load(model, view);
    ASSERT_TRUE(window);
    // Loading the page must post kShow to the host window.
    EXPECT_TRUE(host.waitFor(Platform::WindowMessageId::kShow)) << "the loaded page never revealed its window";
    // Scripts run in order: once this one answers, the page's listeners are in.
    ASSERT_TRUE(PageCheck::evaluateAndWait(*window, "1").has_value());

    // A click in the page, as the user's: the element's own click event.
    const std::string close = "/html/body/div/div/div/ul/li[2]/button";
    // The reply's first part is "clicked" only when the script found and clicked the element. The
    // second part carries the detail shown on failure.
    auto clicked = PageCheck::evaluateAndWait(*window, PageCheck::clickScript(close));
    ASSERT_TRUE(clicked && clicked->first == "clicked") << (clicked ? clicked->second : "no reply");
    // Clicking the page's close button must end with kEndProgram arriving at the host window.
    EXPECT_TRUE(host.waitFor(Platform::WindowMessageId::kEndProgram)) << "the close button never posted 1026";
    view->close();
}

}  // namespace
}  // namespace ZELK::UI
