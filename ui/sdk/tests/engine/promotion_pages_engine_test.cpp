// The promotion screens on the real engine: their pages and error embeds keep
// their contracts in "en" and "ar"; a banner frame whose host does not
// resolve raises the error page with the embed in its frame; and the
// frame-reload script reloads a remote frame from the stand-in server
// through the page bundle's reload shim.

#include "ui/sdk/banner_view.h"
#include "ui/sdk/custom_view.h"
#include "ui/sdk/fullscreen_banner_view.h"
#include "ui/sdk/tests/engine/page_contract_run.h"
#include "ui/sdk/tmp_page_writer.h"

#include "devserver/testing/devserver_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::UI {
namespace {

using EnginePages::PageCase;
using EnginePages::Recorded;
using EnginePages::Seen;

// Each call makes a new shared observable holding `value`, so every model field gets its own
// variable unless it is deliberately shared.
template <typename T>
std::shared_ptr<Core::ObservableVariable<T>> variable(T value) {
    return std::make_shared<Core::ObservableVariable<T>>(value);
}

// A command that does nothing and always reports that it can run, so a contract check can click
// close, not-today and image buttons without the click changing anything.
class Idle : public ICommand {
public:
    void excute() override {}
    bool canExcute() override { return true; }
};

// One Idle command serves all three commands, and the same text variable feeds both title and
// text; its value holds double quotes, so the banner page receives quote characters in both bound
// fields.
class BannerModel : public ZELKBannerModel {
public:
    ICommand& getCloseCommand() override { return *command; }
    ICommand& getNotShowTodayCommand() override { return *command; }
    ICommand& getImageButtonCommand() override { return *command; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getBannerText() override { return text; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getBannerTitle() override { return text; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getImageUrl() override { return empty; }
    std::shared_ptr<Core::ObservableVariable<bool>> getTextVisible() override { return yes; }
    std::shared_ptr<Core::ObservableVariable<bool>> getShowFrame() override { return yes; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getFrameUrl() override { return frameUrl; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getSecondFrameUrl() override {
        // An empty secondFrameUrl gives the shared empty variable; otherwise each call builds a
        // fresh variable, so a change made through one returned variable is not seen by the next
        // call.
        return secondFrameUrl.empty() ? empty : variable(secondFrameUrl);
    }
    std::shared_ptr<Core::ObservableVariable<RequestList>> getRequestList() override { return requests; }
    std::shared_ptr<Core::ObservableVariable<BannerType>> getBannerType() override { return type; }
    std::shared_ptr<Core::ObservableVariable<float>> getAspectRatio() override { return ratio; }

    std::shared_ptr<Idle> command = std::make_shared<Idle>();
    std::shared_ptr<Core::ObservableVariable<std::string>> text = variable<std::string>("Spring \"event\"");
    std::shared_ptr<Core::ObservableVariable<std::string>> empty = variable<std::string>("");
    std::shared_ptr<Core::ObservableVariable<bool>> yes = variable(true);
    std::shared_ptr<Core::ObservableVariable<std::string>> frameUrl = variable<std::string>("");
    // When set, every call gives a new variable of this address, which the
    // banner's clearing of the hidden layout's frame does not reach.
    std::string secondFrameUrl;
    std::shared_ptr<Core::ObservableVariable<RequestList>> requests = variable(RequestList());
    // A landscape banner with a 1.5 aspect ratio; these stay fixed across every case that uses
    // this model.
    std::shared_ptr<Core::ObservableVariable<BannerType>> type = variable(Landscape);
    std::shared_ptr<Core::ObservableVariable<float>> ratio = variable(1.5f);
};

// The frame address starts empty for the contract cases; the refresh test sets it to the dev
// server's banner path before the screen is made.
class FullScreenModel : public ZELKFullScreenModel {
public:
    void onPageLoaded() override {}
    std::vector<std::shared_ptr<Core::IHTTPRequest>> getRequestList() override { return {}; }
    ICommand& getCloseCommand() override { return *command; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getFrameUrl() override { return frameUrl; }
    std::shared_ptr<Idle> command = std::make_shared<Idle>();
    std::shared_ptr<Core::ObservableVariable<std::string>> frameUrl = variable<std::string>("");
};

class CustomModel : public ZELKCustomViewModel {
public:
    // The point color is set in the constructor, so it is already in place when the custom view
    // first reads the model.
    CustomModel() { pointColor->setValue("#FF0000"); }
    RequestList getRequestList() override { return {}; }
    ICommand& getCloseCommand() override { return *command; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getFrameUrl() override { return frameUrl; }
    std::shared_ptr<Core::ObservableVariable<bool>> getFullScreen() override { return fullScreen; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getPointColor() override { return pointColor; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getNavigationBarColor() override { return navigationBarColor; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getDisabledIconColor() override { return disabledIconColor; }
    std::shared_ptr<Core::ObservableVariable<unsigned char>> getLoadingProgress() override { return loadingProgress; }
    std::shared_ptr<Idle> command = std::make_shared<Idle>();
};

// The error embed of a folder, written as its screens write it, as a page.
std::shared_ptr<ZELKWebViewUI> embedPage(const std::shared_ptr<Seen>& seen, const std::string& folder) {
    // The embed is rewritten each time a case is made, with {%lang%} replaced by the locale tag;
    // problemsOf sets the UI language before making each screen, so the "en" and "ar" runs each
    // get a freshly written file.
    TmpPageWriter(folder).write("zelk_error_embed.html", "zelk_error_embedTmp.html", {{"{%lang%}", makeLocaleLangTag()}});
    // The screen is given the written file's path without its extension, as a page path within the
    // folder.
    return std::make_shared<Recorded<ZELKWebViewUI>>(seen, std::string_view(folder + "/zelk_error_embedTmp"));
}

class PromotionPagesEngineTest : public EnginePages::PagesEngineTest {};

TEST_F(PromotionPagesEngineTest, PromotionPagesAndErrorEmbedsKeepTheirContracts) {
    auto banner = std::make_shared<BannerModel>();
    auto fullScreen = std::make_shared<FullScreenModel>();
    auto custom = std::make_shared<CustomModel>();
    // The model cases capture the shared models by reference and pass them to the screens as weak
    // pointers, so the shared_ptrs above keep the models alive across both languages; the embed
    // cases need no model.
    const std::vector<PageCase> pages = {
        {"comprehensive_banner",
         [&](const std::shared_ptr<Seen>& seen) {
             return std::make_shared<Recorded<ZELKBannerView>>(seen, std::weak_ptr<IZELKBannerModel>(banner));
         }},
        {"custom_view",
         [&](const std::shared_ptr<Seen>& seen) {
             return std::make_shared<Recorded<ZELKCustomView>>(seen, std::weak_ptr<IZELKCustomViewModel>(custom));
         }},
        {"banner_fullscreen",
         [&](const std::shared_ptr<Seen>& seen) {
             return std::make_shared<Recorded<ZELKFullScreenBannerView>>(
                 seen, std::weak_ptr<IZELKFullScreenModel>(fullScreen));
         }},
        {"customview_fullscreen",
         [&](const std::shared_ptr<Seen>& seen) {
             return std::make_shared<Recorded<ZELKFullScreenCutomView>>(
                 seen, std::weak_ptr<IZELKFullScreenModel>(fullScreen));
         }},
        {"promotion_banner_zelk_error_embed",
         [](const std::shared_ptr<Seen>& seen) { return embedPage(seen, "promotion_banner/html"); }},
        {"promotion_customview_zelk_error_embed",
         [](const std::shared_ptr<Seen>& seen) { return embedPage(seen, "promotion_customview/html"); }},
    };
    // problemsOf returns one line per problem, so an empty vector means every page held its
    // contract in both languages.
    EXPECT_EQ(problemsOf(pages), std::vector<std::string>{});
}

// Polls `condition` every 50 ms for 10 s at most.
bool poll(const std::function<bool()>& condition) {
    // The condition is checked before each 50 ms sleep, so a condition that already holds returns
    // at once; after the deadline it gets one last check before the call gives up.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Evaluates `script` in the view's page until it answers `expected`.
bool answers(ZELKWebViewUI& view, const std::string& script, const std::string& expected) {
    auto window = std::dynamic_pointer_cast<ZELKWebViewWindow>(view.getWebView().lock());
    std::string last = "no window";
    const bool ok = window && poll([&] {
        auto reply = PageCheck::evaluateAndWait(*window, script, std::chrono::seconds(2));
        // The answer and the error text are joined, so an error never matches `expected` and still
        // shows up in the failure message.
        last = reply ? reply->first + reply->second : "no reply";
        return last == expected;
    });
    // A failure names the script and its last answer; the callers below ignore the returned bool
    // and rely on this expectation.
    EXPECT_TRUE(ok) << script << " answered " << last;
    return ok;
}

// A banner that keeps the error pages it raises: a load of its other frame
// may bring it back (and close the error page) at any time after.
class RaisingBanner : public Recorded<ZELKBannerView> {
public:
    using Recorded<ZELKBannerView>::Recorded;
    // Blocks on the banner's own waiter until makeErrorPage has stored a page; if waitFor gives up
    // first, the result is null.
    std::shared_ptr<ZELKPromotionErrorPageView> raised() {
        std::shared_ptr<ZELKPromotionErrorPageView> page;
        waiter.waitFor([&] { return (page = raised_) != nullptr; });
        return page;
    }

protected:
    // The page comes from the banner's own makeErrorPage and is returned unchanged, so the banner
    // behaves as made; keeping the shared_ptr holds the page object even if the banner lets it go.
    std::shared_ptr<ZELKPromotionErrorPageView> makeErrorPage() override {
        auto page = Recorded<ZELKBannerView>::makeErrorPage();
        waiter.change([&] { raised_ = page; });
        return page;
    }

private:
    TestSupport::Waiter waiter;
    std::shared_ptr<ZELKPromotionErrorPageView> raised_;
};

TEST_F(PromotionPagesEngineTest, AnUnresolvedBannerFrameRaisesTheErrorPageWithItsEmbed) {
    auto model = std::make_shared<BannerModel>();
    // A host under .invalid does not resolve, so loading the banner frame fails and the banner
    // raises its error page.
    model->frameUrl->setValue("http://promotion.invalid/banner");
    // No frame of the page loads, so nothing brings the banner back while the
    // error page is checked.
    model->secondFrameUrl = "http://promotion.invalid/second";
    auto seen = std::make_shared<Seen>();
    auto view = std::make_shared<RaisingBanner>(seen, std::weak_ptr<IZELKBannerModel>(model));
    view->setWindowSize(800, 600);
    view->show();
    auto errorPage = view->raised();
    ASSERT_NE(errorPage, nullptr) << "no -105 reached the banner";
    // The error page opens the banner's error layout from the same folder as the banner's page.
    EXPECT_EQ(errorPage->layout().pagePath, "promotion_banner/html/comprehensive_banner_error");
    // The error page's card shows the embed, whose retry link is there.
    answers(*errorPage, "document.getElementById('iframe1').getAttribute('src')", "zelk_error_embedTmp.html");
    // If the iframe has no readable document, the lookup falls back to the outer page, so "true"
    // means a retry element exists in one of them.
    answers(*errorPage,
            "String(!!(document.getElementById('iframe1').contentDocument || document).getElementById('retry'))",
            "true");
    // The error page is closed before the banner, which also holds it.
    errorPage->close();
    view->close();
}

TEST_F(PromotionPagesEngineTest, TheRefreshScriptReloadsARemoteFrameThroughTheReloadShim) {
    DevServer::Testing::DevServerOptions options;
    options.content = DevServer::Testing::demoContentFolder();
    DevServer::Testing::DevServerProcess server(options);
    // Counts only requests for the banner path, so the count is 1 after the first load and 2 after
    // one reload.
    auto framesServed = [&] {
        int count = 0;
        for (const auto& request : server.requests()) count += request.path == "/sdk/promotion/banner";
        return count;
    };

    auto model = std::make_shared<FullScreenModel>();
    // The frame comes from the dev server's plain base address, which is a different origin from
    // the page itself.
    model->frameUrl->setValue(server.plainBaseUrl() + "/sdk/promotion/banner");
    auto seen = std::make_shared<Seen>();
    auto view =
        std::make_shared<Recorded<ZELKFullScreenBannerView>>(seen, std::weak_ptr<IZELKFullScreenModel>(model));
    view->setWindowSize(800, 600);
    view->show();
    // Waits for exactly one request, so a duplicate first load fails here instead of passing the
    // reload check below.
    ASSERT_TRUE(poll([&] { return framesServed() == 1; })) << "the frame never loaded";
    // Another origin: the page itself cannot reach the frame's document.
    answers(*view, "String(document.getElementById('iframe1').contentDocument.body === undefined)", "true");
    // refresh runs the frame-reload script, which has to go through the page bundle's reload shim
    // because the page cannot reach the frame's document.
    view->refresh();
    // A second request reaching the server shows that the frame was really fetched again.
    EXPECT_TRUE(poll([&] { return framesServed() == 2; })) << "the refresh did not reload the frame";
    // A missing __zelkErrors counts as an empty list, so "[]" means the page recorded no script
    // error during the reload.
    answers(*view, "JSON.stringify(window.__zelkErrors || [])", "[]");
    view->close();
}

}  // namespace
}  // namespace ZELK::UI
