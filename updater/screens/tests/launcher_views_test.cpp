// The six page views on FakeWebView: what each writes into its page, which
// model operation each page button runs, and a model that is gone.

#include "updater/screens/launcher_views.h"
#include "updater/screens/page_script.h"

#include "ui/testing/fake_ui_library.h"
#include "ui/testing/fake_web_view.h"
#include "ui/ui_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::UI {
namespace {

// What the doubles' actions record; clicks arrive on the UI thread.
class Recorder {
public:
    // The witness records first. The entry is then stored under the mutex, and waitFor is woken,
    // because clicks record on the UI thread while the test reads.
    void record(const std::string& name) {
        if (witness) witness->record(name);
        std::lock_guard<std::mutex> lock(mutex_);
        ran_.push_back(name);
        changed_.notify_all();
    }
    std::vector<std::string> recorded() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ran_;
    }
    // Also records every action; outlives the double.
    std::shared_ptr<Recorder> witness;
    // The actions recorded once `count` of them have arrived (10 s at most).
    std::vector<std::string> waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        // On timeout it returns whatever has arrived, so the comparison in the test shows the
        // partial list.
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return ran_.size() >= count; });
        return ran_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        ran_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> ran_;
};

// ZELK_RECORD makes an action record its own name. ZELK_CAN makes an availability check return
// true, so every button on a page can be exercised.
#define ZELK_RECORD(name) \
    void name() override { record(#name); }
#define ZELK_CAN(name) \
    bool name() override { return true; }

// Each double joins a view-model base with a Recorder. Its page load is fired by hand through the
// fake rather than read from the page path.
class Update : public ZELKLauncherUpdateViewModel, public Recorder {
public:
    Update() : ZELKLauncherUpdateViewModel("Cancel") {}
    std::string getPagePath() override { return "/nowhere/player"; }
    // "show" is the first entry that expectButtons requires.
    void onViewLoaded() override { record("show"); }
    ZELK_RECORD(onClose) ZELK_RECORD(onMinimize) ZELK_CAN(canClose) ZELK_CAN(canMinimize)
};

class Notice : public ZELKLauncherUpdateNoticeViewModel, public Recorder {
public:
    // The texts hold backticks, ${ } and an apostrophe, and must still reach the page unchanged as
    // plain literals.
    Notice() : ZELKLauncherUpdateNoticeViewModel("Close", "Update", "New `x` ${y}", "it's", "Title", "<ul><li>a</li></ul>") {}
    std::string getPagePath() override { return "/nowhere/player_notice"; }
    void onViewLoaded() override { record("show"); }
    ZELK_RECORD(onClose) ZELK_RECORD(onMinimize) ZELK_RECORD(onConfirm)
    ZELK_CAN(canClose) ZELK_CAN(canMinimize) ZELK_CAN(canConfirm)
};

class Main : public ZELKLauncherViewModel, public Recorder {
public:
    Main() : ZELKLauncherViewModel("x'y", "Update files") {}
    std::string getPagePath() override { return "/nowhere/player_patcher"; }
    void onViewLoaded() override { record("show"); }
    bool hasNoBanners() override { return banners.empty(); }
    void addBanner(std::string image, std::string link) override { banners.emplace_back(image, link); }
    std::vector<Banner> getBanners() override { return banners; }
    ZELK_RECORD(onClose) ZELK_RECORD(onMinimize) ZELK_RECORD(onStart) ZELK_RECORD(onFileUpdate)
    ZELK_CAN(canClose) ZELK_CAN(canMinimize) ZELK_CAN(canStart) ZELK_CAN(canFileUpdate)
    std::vector<Banner> banners;
};

class SelectPath : public ZELKLauncherSelectPathViewModel, public Recorder {
public:
    SelectPath()
        : ZELKLauncherSelectPathViewModel("Select", "Change", "OK", "Cancel", "Required: ", "/ Remaining: ",
                                          "/home/u/\"Games\"\\G", "1.5GB", "20GB") {}
    std::string getPagePath() override { return "/nowhere/player_popup_1"; }
    void onViewLoaded() override { record("show"); }
    ZELK_RECORD(onClose) ZELK_RECORD(onMinimize) ZELK_RECORD(onConfirm) ZELK_RECORD(onCancel) ZELK_RECORD(onBrowse)
    ZELK_CAN(canClose) ZELK_CAN(canMinimize) ZELK_CAN(canConfirm) ZELK_CAN(canCancel) ZELK_CAN(canBrowse)
};

class Install : public ZELKLauncherInstallGameViewModel, public Recorder {
public:
    Install() : ZELKLauncherInstallGameViewModel("Install", "Start?\nInstall it.") {}
    std::string getPagePath() override { return "/nowhere/player_popup_2"; }
    void onViewLoaded() override { record("show"); }
    ZELK_RECORD(onClose) ZELK_RECORD(onMinimize) ZELK_RECORD(onInstall)
    ZELK_CAN(canClose) ZELK_CAN(canMinimize) ZELK_CAN(canInstall)
};

class ErrorPopup : public ZELKLauncherErrorPopupViewModel, public Recorder {
public:
    // The message has a newline and markup, which must be written as text.
    explicit ErrorPopup(bool tall) : ZELKLauncherErrorPopupViewModel("Disk full\n<b>C:</b>", "Close", tall) {}
    std::string getPagePath() override { return "/nowhere/player_popup_3"; }
    void onViewLoaded() override { record("show"); }
    ZELK_RECORD(onClose) ZELK_RECORD(onMinimize) ZELK_RECORD(onConfirm)
    ZELK_CAN(canClose) ZELK_CAN(canMinimize) ZELK_CAN(canConfirm)
};

// A view on its FakeWebView, shown and loaded once.
template <typename View, typename Model>
struct Loaded {
    std::shared_ptr<Model> model;
    std::shared_ptr<View> view;
    std::shared_ptr<FakeWebView> fake;

    // The view is created, the fake taken from its web view, the view shown, and then the page
    // load fired by hand.
    explicit Loaded(std::shared_ptr<Model> m) : model(std::move(m)) {
        view = std::make_shared<View>(model);
        fake = std::dynamic_pointer_cast<FakeWebView>(view->getWebView().lock());
        view->show();
        fake->firePageLoad();
    }
    // Scripts reach the page through the view's script worker: waits up to
    // 10 s for one holding `script`.
    bool ran(const std::string& script) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            if (ranAlready(script)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
    // Waits up to 10 s for `script` itself to have run on `fake`.
    static void waitForScript(const FakeWebView& fake, const std::string& script) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const auto scripts = fake.evaluatedScripts();
            if (std::find(scripts.begin(), scripts.end(), script) != scripts.end()) return;
            // ASSERT inside a void helper returns only from the helper, failing the test while the
            // caller carries on.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "never ran: " << script;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    bool ranAlready(const std::string& script) const {
        for (const std::string& s : fake->evaluatedScripts())
            if (s.find(script) != std::string::npos) return true;
        return false;
    }
};

// Each page button runs its model operation, once, after the load's show.
struct ButtonCase {
    std::string xpath;
    std::string action;
};

template <typename View, typename Model>
void expectButtons(Loaded<View, Model>& screen, const std::vector<ButtonCase>& buttons) {
    // The load's "show" must come first and alone.
    ASSERT_EQ(screen.model->waitFor(1), std::vector<std::string>{"show"});
    for (const ButtonCase& button : buttons) {
        // Cleared so each wait sees only the action of the button just clicked.
        screen.model->clear();
        // Exactly one element must match the XPath and receive the event.
        ASSERT_EQ(screen.fake->fireElementEvent(button.xpath), 1) << button.xpath;
        EXPECT_EQ(screen.model->waitFor(1), std::vector<std::string>{button.action}) << button.xpath;
    }
}

// The close and minimize buttons sit at the same place on all six pages.
const std::string kClose = "/html/body/div/div/div[1]/ul/li[2]/button";
const std::string kMinimize = "/html/body/div/div/div[1]/ul/li[1]/button";

TEST(LauncherViews, PageButtonsRunTheirModelOperations) {
    {
        Loaded<ZELKLauncherUpdateView, Update> s(std::make_shared<Update>());
        // This page's own button also runs onClose, so two buttons lead to the same operation.
        expectButtons(s, {{kClose, "onClose"}, {kMinimize, "onMinimize"},
                          {"/html/body/div/div/div/div[3]/button", "onClose"}});
    }
    {
        Loaded<ZELKLauncherUpdateNoticeView, Notice> s(std::make_shared<Notice>());
        expectButtons(s, {{kClose, "onClose"}, {kMinimize, "onMinimize"},
                          {"/html/body/div/div/div[2]/ul/li[1]/button", "onClose"},
                          {"/html/body/div/div/div[2]/ul/li[2]/button", "onConfirm"}});
    }
    {
        Loaded<ZELKLauncherView, Main> s(std::make_shared<Main>());
        expectButtons(s, {{kClose, "onClose"}, {kMinimize, "onMinimize"},
                          {"/html/body/div/div/div/div[3]/button", "onStart"},
                          {"/html/body/div/div/div/div[3]/div[2]/div/span[1]/button", "onFileUpdate"}});
    }
    {
        Loaded<ZELKLauncherSelectPathView, SelectPath> s(std::make_shared<SelectPath>());
        expectButtons(s, {{kClose, "onClose"}, {kMinimize, "onMinimize"},
                          {"/html/body/div/div/div[2]/ul/li[1]/button", "onConfirm"},
                          {"/html/body/div/div/div[2]/ul/li[2]/button", "onCancel"},
                          {"/html/body/div/div/div[2]/div/form/dl/dd/div/div[2]/button", "onBrowse"}});
    }
    {
        Loaded<ZELKLauncherInstallGameView, Install> s(std::make_shared<Install>());
        expectButtons(s, {{kClose, "onClose"}, {kMinimize, "onMinimize"},
                          {"/html/body/div/div/div[2]/ul/li/button", "onInstall"}});
    }
    {
        Loaded<ZELKLauncherErrorPopupView, ErrorPopup> s(std::make_shared<ErrorPopup>(false));
        expectButtons(s, {{kClose, "onClose"}, {kMinimize, "onMinimize"},
                          {"/html/body/div/div/div[2]/ul/li/button", "onConfirm"}});
    }
}

TEST(LauncherViews, TextsGoInAsLiteralsAndOnlyTheNoticeContentsAsHtml) {
    Loaded<ZELKLauncherView, Main> main(std::make_shared<Main>());
    EXPECT_TRUE(main.ran(PageScript::textBySelector("div.title", "x'y")));
    // The title must also appear inside double quotes, with its apostrophe untouched.
    EXPECT_TRUE(main.ran("\"x'y\""));

    Loaded<ZELKLauncherUpdateNoticeView, Notice> notice(std::make_shared<Notice>());
    EXPECT_TRUE(notice.ran(PageScript::textBySelector("div.new_update dl dt", "New `x` ${y}")));
    EXPECT_TRUE(notice.ran(PageScript::noticeHtml("dl.update_detail dd", "<ul><li>a</li></ul>")));
    // The Close label is the last text written, so once it has run, the scan below covers all
    // earlier writes.
    ASSERT_TRUE(notice.ran(PageScript::textBySelector("button.btn_cancel span", "Close")));  // the last text
    // No assignment may use a template literal, in which the ${y} in the title would be evaluated.
    for (const std::string& script : notice.fake->evaluatedScripts())
        EXPECT_EQ(script.find("= `"), std::string::npos) << "a template literal: " << script;

    Loaded<ZELKLauncherSelectPathView, SelectPath> path(std::make_shared<SelectPath>());
    EXPECT_TRUE(path.ran(PageScript::valueByXPath("/html/body/div/div/div[2]/div/form/dl/dd/div/div[1]/input",
                                                  "/home/u/\"Games\"\\G")));

    Loaded<ZELKLauncherErrorPopupView, ErrorPopup> popup(std::make_shared<ErrorPopup>(false));
    EXPECT_TRUE(popup.ran(PageScript::textByXPath("/html/body/div/div/div[2]/div/div[2]/p", "Disk full\n<b>C:</b>")));
    ASSERT_TRUE(popup.ran(PageScript::textByXPath("/html/body/div/div/div[2]/ul/li/button/span", "Close")));
    // Even the markup in the error message must not go through innerHTML.
    for (const std::string& script : popup.fake->evaluatedScripts())
        EXPECT_EQ(script.find("innerHTML"), std::string::npos) << script;
}

TEST(LauncherViews, MainPagePushesCurrentValuesAndCallsTheSliderOnce) {
    auto model = std::make_shared<Main>();
    model->addBanner("https://img.test/1.png", "https://a.test/1");
    model->addBanner("https://img.test/2.png", "https://a.test/2");
    Loaded<ZELKLauncherView, Main> main(model);
    // The slider call must carry both banners in the order they were added.
    EXPECT_TRUE(main.ran(PageScript::sliderCall(model->banners)));
    EXPECT_TRUE(main.ran(PageScript::textBySelector("div.num strong", "0")));
    EXPECT_TRUE(main.ran(PageScript::styleBySelector("div.gauge span", "width: 0%")));
    EXPECT_TRUE(main.ran("$('div.state').className='state'"));
    // The start button and the download box keep the page's state.
    EXPECT_FALSE(main.ranAlready("$('button.btn_start').disabled"));
    EXPECT_FALSE(main.ranAlready("$('span.download').style.display"));

    // Changing the properties after the load must push the new state to the page.
    model->getStartButtonEnabled()->setValue(false);
    model->getDownloadInfoVisible()->setValue(false);
    EXPECT_TRUE(main.ran("$('button.btn_start').disabled= true"));
    EXPECT_TRUE(main.ran("$('span.download').style.display='none'"));
}

TEST(LauncherViews, ErrorPopupRunsTheTallLayoutOnlyForALongText) {
    Loaded<ZELKLauncherErrorPopupView, ErrorPopup> tall(std::make_shared<ErrorPopup>(true));
    Loaded<ZELKLauncherErrorPopupView, ErrorPopup> shortText(std::make_shared<ErrorPopup>(false));
    // Pins the length of the tall-layout script at 271 characters, so any edit to it shows up
    // here.
    EXPECT_EQ(std::string(ZELKLauncherErrorPopupView::kTallLayoutScript).size(), 271u);
    EXPECT_TRUE(tall.ran(ZELKLauncherErrorPopupView::kTallLayoutScript));
    // The short popup's text did reach the page, so the missing tall script is not just an
    // unfinished load.
    EXPECT_TRUE(shortText.ran("Disk full"));
    EXPECT_FALSE(shortText.ranAlready(ZELKLauncherErrorPopupView::kTallLayoutScript));
}

// Waits until every job posted to the UI thread so far has run (clicks run
// there in the order they came).
void drainUIThread() {
    std::promise<void> done;
    // The post must be accepted, and the job must run within 10 s.
    ASSERT_TRUE(getUIManager()->post([&] { done.set_value(); }));
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(LauncherViews, AModelGoneBeforeTheLoadLeavesThePageUnboundAndUnshown) {
    auto model = std::make_shared<Main>();
    auto view = std::make_shared<ZELKLauncherView>(model);
    auto fake = std::dynamic_pointer_cast<FakeWebView>(view->getWebView().lock());
    view->show();
    // The model is released after show but before the load fires.
    model.reset();
    fake->firePageLoad();
    // Scripts reach the page in the order they were queued: once a marker
    // queued after the load has run, the load has sent all it would.
    const std::string marker = "/*after the load*/";
    view->callScript(marker);
    Loaded<ZELKLauncherView, Main>::waitForScript(*fake, marker);
    // Only the marker ran, so the load sent nothing for a model that is gone.
    EXPECT_EQ(fake->evaluatedScripts(), std::vector<std::string>{marker});
    // No element answers the close click, so the page holds no bindings.
    EXPECT_EQ(fake->fireElementEvent(kClose), 0);
}

TEST(LauncherViews, AClickAfterTheModelHasGoneRunsNothing) {
    auto witness = std::make_shared<Recorder>();
    auto model = std::make_shared<Update>();
    // The witness is held by the test, so its records outlive the model.
    model->witness = witness;
    Loaded<ZELKLauncherUpdateView, Update> s(model);
    ASSERT_EQ(model->waitFor(1), std::vector<std::string>{"show"});
    // The same click reaches the model while it lives...
    EXPECT_EQ(s.fake->fireElementEvent(kClose), 1);
    drainUIThread();
    EXPECT_EQ(witness->recorded(), (std::vector<std::string>{"show", "onClose"}));
    witness->clear();

    // ...and nothing once it is gone, though the page still dispatches it.
    s.model.reset();
    model.reset();
    // The page still dispatches the click (1), but the witness must record nothing.
    EXPECT_EQ(s.fake->fireElementEvent(kClose), 1);
    drainUIThread();
    EXPECT_TRUE(witness->recorded().empty());
}

}  // namespace
}  // namespace ZELK::UI
