// The Lounge sign-in and finish screens and the social screen on FakeWebView:
// page messages as tables (a released model answers false), the provider
// list escaped for its literals, the clean cookie store and the close
// button, and the user's picture sent only to the request's own origin.

#include "ui/sdk/tests/call_log.h"
#include "ui/sdk/tests/screen_harness.h"
#include "ui/sdk/tests/sdk_test_support.h"

#include "core/image_encoder.h"
#include "protocol/http_request.h"
#include "ui/sdk/lounge_sign_in_view.h"
#include "ui/sdk/member_page_support.h"
#include "ui/sdk/social_web_view.h"
#include "ui/sdk/community_view.h"
#include "ui/testing/fake_ui_library.h"
#include "ui/ui_manager.h"
#include "ui/view_ref.h"

#include <OpenImageIO/imagebuf.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace ZELK::UI {
namespace {

using Testing::CallLog;
using Testing::MessageCase;
using Testing::RecordingCommand;
using Testing::ScreenHarness;

// Builds a GET request for the address with empty headers and an empty body. The remote models
// expose it as their starting request, and the notifier thread makes a new one on each step.
std::shared_ptr<Core::IHTTPRequest> requestFor(const std::string& url) {
    return std::make_shared<Core::HTTPRequest>(Core::URL(url), Core::HTTPMethod::Get, Core::HTTPHeader(), "");
}

// ---- Lounge sign-in ----

class SignInModel : public IZELKLoungeShowSignInModel {
public:
    // Each overridden callback adds one text line to the log, so a test can compare the exact
    // order of model calls the screen made, such as "onSelectIdp(1)".
    void onPageLoaded() override { log.add("onPageLoaded()"); }
    // Returns the RecordingCommand by reference. When the screen runs it, it writes "close" into
    // the same log, and its allowed flag lets a test make it refuse.
    ICommand& getCloseCommand() override { return close; }
    // Returned by value on each call, so a test can replace providers before building the screen
    // and the page-load script uses the new list.
    std::vector<ZELKIdpItem> getIdpList() override { return providers; }
    bool isCheckBoxVisible() override { return checkBoxVisible; }
    Core::URL getAgreeInfoUrl() override { return Core::URL(agreeUrl); }
    void onSelectIdp(int index) override { log.add("onSelectIdp(" + std::to_string(index) + ")"); }
    ICommand& getAutoLoginCommand() override { return autoLogin; }
    bool isAutoLoginChecked() override { return autoLoginChecked; }

    // Shared by the model's own callbacks and by both commands, so one ordered list shows every
    // call the screen caused.
    CallLog log;
    RecordingCommand close{log, "close"};
    RecordingCommand autoLogin{log, "autoLogin"};
    // The expected script below carries only the name and img of each provider; the null first
    // field never shows up in it.
    std::vector<ZELKIdpItem> providers{{nullptr, "a.png", "A"}, {nullptr, "b.png", "B"}};
    bool checkBoxVisible = true;
    bool autoLoginChecked = false;
    // A web address by default, so agree_info opens it; the agreement test puts other schemes in
    // its place.
    std::string agreeUrl = "https://terms.example.test/lounge";
};

// Each MessageCase pairs an address with the answer the screen must give and the model calls it
// must make. The rows show that the scheme and button value match in any case and any host is
// accepted. A missing selectedIndex means 0, and an index beyond the two providers, such as 7,
// still reaches the model. A non-number, negative or too-large index is answered true but selects
// nothing, and checkState false (in any case) holds the selection back while the check box is
// visible.
TEST(LoungeShowSignInView, PageMessagesAnswerAndCallTheModelAsTheTableSays) {
    SdkTest::SourcePages pages;
    auto model = std::make_shared<SignInModel>();
    // The harness lets the test fire page messages at the view's fake web view and read the
    // scripts the view ran since the last look.
    ScreenHarness<ZELKLoungeShowSignInView> screen(std::make_shared<ZELKLoungeShowSignInView>(model));
    const std::vector<MessageCase> cases = {
        {"zelksdk://ui?button=close", true, {"close"}},
        {"ZELKSDK://anyhost?button=CLOSE", true, {"close"}},
        {"zelksdk://?button=close", true, {"close"}},
        {"https://ui?button=close", false, {}},
        {"zelksdk://ui?button=ok&selectedIndex=1&checkState=true", true, {"onSelectIdp(1)"}},
        {"zelksdk://ui?button=ok&selectedIndex=1&checkState=FALSE", true, {}},
        {"zelksdk://ui?button=ok&checkState=true", true, {"onSelectIdp(0)"}},
        {"zelksdk://ui?button=ok&selectedIndex=7", true, {"onSelectIdp(7)"}},
        {"zelksdk://ui?button=ok&selectedIndex=abc", true, {}},
        {"zelksdk://ui?button=ok&selectedIndex=-1", true, {}},
        {"zelksdk://ui?button=ok&selectedIndex=99999999999999999999", true, {}},
        {"zelksdk://ui?button=check_auto_login", true, {"autoLogin"}},
        {"zelksdk://ui?button=agree_info", true, {}},
        {"zelksdk://ui?button=unknown", false, {}},
        {"zelksdk://ui", false, {}},
        {"https://lounge.example.test/", false, {}},
    };
    Testing::expectMessages(screen, model->log, cases);

    // The check box hidden: "false" no longer holds the selection back.
    model->checkBoxVisible = false;
    // With the check box hidden, checkState is no longer read, so the same "false" that held index
    // 1 back above now selects it.
    Testing::expectMessages(screen, model->log,
                            {{"zelksdk://ui?button=ok&selectedIndex=1&checkState=false", true, {"onSelectIdp(1)"}}});

    // Commands that cannot run leave the navigation alone.
    model->close.allowed = model->autoLogin.allowed = false;
    // Both commands are refused through one chained assignment. An empty log in these rows means a
    // refused command is also not run.
    Testing::expectMessages(screen, model->log,
                            {{"zelksdk://ui?button=close", false, {}}, {"zelksdk://ui?button=check_auto_login", false, {}}});

    // Dropping the test's only reference releases the model. After that the screen answers false
    // to every button, including ok and agree_info, which answered true above.
    model.reset();
    for (const char* url : {"zelksdk://ui?button=close", "zelksdk://ui?button=agree_info", "zelksdk://ui?button=ok",
                            "zelksdk://ui?button=check_auto_login"})
        EXPECT_FALSE(screen.fake->fireScheme(url)) << url;
}

// Each row builds a fresh model and screen, fires agree_info and compares the addresses handed to
// the browser. The message is answered true in every row, but only the https address is opened;
// the file path and the launcher scheme are opened nowhere.
TEST(LoungeShowSignInView, AgreementAddressReachesTheBrowserOnlyWhenItIsAWebAddress) {
    SdkTest::SourcePages pages;
    const struct {
        const char* address;
        std::vector<std::string> opened;
    } cases[] = {
        {"https://terms.example.test/lounge", {"https://terms.example.test/lounge"}},
        {"file:///etc/passwd", {}},
        {"zelklauncher://start?gameid=1", {}},
    };
    for (const auto& c : cases) {
        auto model = std::make_shared<SignInModel>();
        model->agreeUrl = c.address;
        ScreenHarness<ZELKLoungeShowSignInView> screen(std::make_shared<ZELKLoungeShowSignInView>(model));
        // Cleared after the screen is built, so only calls caused by the agree_info message are
        // compared.
        FakeUILibrary::clearCalls();
        EXPECT_TRUE(screen.fake->fireScheme("zelksdk://ui?button=agree_info")) << c.address;
        EXPECT_EQ(SdkTest::openedAddresses(), c.opened) << c.address;
    }
}

// The provider list goes to the page as one initIdpList call: the check box flag, the auto-login
// flag, then an array of single-quoted name and img objects. The third row traces the escaping. A
// single quote gains a backslash, a backslash is doubled and the slash of </script> gains a
// backslash, so the image text ending in alert(1);// stays inside its literal. In the last row a
// newline becomes backslash-n.
TEST(LoungeShowSignInView, ProviderListIsFilledAfterTheLoadWithEveryTextEscaped) {
    SdkTest::SourcePages pages;
    const struct {
        bool checkBox;
        bool autoLogin;
        std::vector<ZELKIdpItem> providers;
        std::string script;
    } cases[] = {
        {true, false, {{nullptr, "a.png", "A"}, {nullptr, "b.png", "B"}},
         "initIdpList(true,false,[{'name':'A', 'img':'a.png'},{'name':'B', 'img':'b.png'}])"},
        {false, true, {}, "initIdpList(false,true,[])"},
        {true, true, {{nullptr, "x.png'});alert(1);//", "It's \\ </script>"}},
         "initIdpList(true,true,[{'name':'It\\'s \\\\ <\\/script>', 'img':'x.png\\'});alert(1);//'}])"},
        {false, false, {{nullptr, "", "line\nbreak"}}, "initIdpList(false,false,[{'name':'line\\nbreak', 'img':''}])"},
    };
    for (const auto& c : cases) {
        auto model = std::make_shared<SignInModel>();
        model->checkBoxVisible = c.checkBox;
        model->autoLoginChecked = c.autoLogin;
        model->providers = c.providers;
        ScreenHarness<ZELKLoungeShowSignInView> screen(std::make_shared<ZELKLoungeShowSignInView>(model));
        // Both the list script and the single onPageLoaded call come from this load.
        screen.fake->firePageLoad();
        EXPECT_EQ(screen.newScripts(), std::vector<std::string>{c.script});
        EXPECT_EQ(model->log.calls(), std::vector<std::string>{"onPageLoaded()"});
    }
    // A released model fills nothing.
    auto model = std::make_shared<SignInModel>();
    ScreenHarness<ZELKLoungeShowSignInView> screen(std::make_shared<ZELKLoungeShowSignInView>(model));
    // The release falls after the screen is built and before the load, so the screen starts with a
    // live model but must find it gone when the page finishes.
    model.reset();
    screen.fake->firePageLoad();
    EXPECT_EQ(screen.newScripts(), std::vector<std::string>{});
}

// ---- remote member pages ----

template <typename Interface>
class RemoteModel : public Interface {
public:
    // Returns the same shared observable on each call, so setting its value, or letting two models
    // share it, reaches every screen that follows it.
    std::shared_ptr<Core::ObservableVariable<std::shared_ptr<Core::IHTTPRequest>>> getRequest() override {
        return request;
    }
    int getShowTarget() override { return 0; }
    // Logs every address and answers true only when it starts with "zelksdk:" in lower case; rfind
    // at position 0 is a prefix test. The remote screens pass this answer on unchanged in the
    // tests below.
    bool onSchemeProcess(const std::string& url) override {
        log.add("onSchemeProcess(" + url + ")");
        return url.rfind("zelksdk:", 0) == 0;
    }
    void onUserClose() override { log.add("onUserClose()"); }

    CallLog log;
    // Starts at the feed address that the creator test expects a remote screen to load, and whose
    // origin the picture test treats as the one allowed.
    std::shared_ptr<Core::ObservableVariable<std::shared_ptr<Core::IHTTPRequest>>> request =
        std::make_shared<Core::ObservableVariable<std::shared_ptr<Core::IHTTPRequest>>>(
            requestFor("https://social.example.test/feed?user=1"));
};

using FinishModel = RemoteModel<IZELKLoungeSignInFinishModel>;

// Adds an observable picture that starts out null; the tests set it to push an image into the
// page.
class SocialModel : public RemoteModel<IZELKMemberSocialWebViewRequestModel> {
public:
    std::shared_ptr<Core::ObservableVariable<std::shared_ptr<Core::ZELKImage>>> getPicture() override { return picture; }
    std::shared_ptr<Core::ObservableVariable<std::shared_ptr<Core::ZELKImage>>> picture =
        std::make_shared<Core::ObservableVariable<std::shared_ptr<Core::ZELKImage>>>(nullptr);
};

// Makes a 2 by 2, three-channel, 8-bit image. Only the extension varies: "png" encodes, while the
// logging test passes an extension that is expected not to.
std::shared_ptr<Core::ZELKImage> pictureAs(const std::string& extension) {
    auto picture = std::make_shared<Core::ZELKImage>();
    picture->extension = extension;
    picture->image = OIIO::ImageBuf(OIIO::ImageSpec(2, 2, 3, OIIO::TypeDesc::UINT8));
    return picture;
}

// Checks two cases. A screen made with a live model records exactly one cookie deletion and
// enables the close button. A model released before create leads to no deletion, yet the button is
// still enabled.
template <typename View, typename Model>
void expectCleanStartAndCloseButton() {
    {
        auto model = std::make_shared<Model>();
        auto view = View::create(model);
        auto fake = SdkTest::fakeOf(view);
        EXPECT_EQ(fake->deletedCookies(), std::vector<std::string>{""});
        EXPECT_EQ(fake->closeButtonEnabled(), std::optional<bool>(true));
    }
    // Released before the screen was made: the cookies stay; the button is on.
    std::weak_ptr<Model> gone = std::make_shared<Model>();
    auto view = View::create(gone);
    auto fake = SdkTest::fakeOf(view);
    EXPECT_EQ(fake->deletedCookies(), std::vector<std::string>{});
    EXPECT_EQ(fake->closeButtonEnabled(), std::optional<bool>(true));
}

// Every message is passed to onSchemeProcess, and the screen answers with the model's result: true
// for the zelksdk close address, false for the https feed address.
template <typename View, typename Model>
void expectMessagesAndCloseGoToTheModel() {
    auto model = std::make_shared<Model>();
    ScreenHarness<View> screen(View::create(model));
    Testing::expectMessages(screen, model->log,
                            {
                                {"zelksdk://ui?button=close", true, {"onSchemeProcess(zelksdk://ui?button=close)"}},
                                {"https://social.example.test/feed?user=1",
                                 false,
                                 {"onSchemeProcess(https://social.example.test/feed?user=1)"}},
                            });
    // Closed by its reference: the model hears nothing; by the framework's
    // close button: onUserClose once.
    model->log.clear();
    // The fake counts the reference close and the framework close together, so closeCount is 2,
    // while the log holds a single onUserClose.
    screen.view->close();
    screen.view->show();
    screen.fake->fireNativeClose();
    EXPECT_EQ(model->log.calls(), std::vector<std::string>{"onUserClose()"});
    EXPECT_EQ(screen.fake->closeCount(), 2);
    // With the model released, the scheme handler answers false. The native close after it must
    // then run with no model to call.
    model.reset();
    EXPECT_FALSE(screen.fake->fireScheme("zelksdk://ui?button=close"));
    screen.fake->fireNativeClose();
}

TEST(LoungeSignInFinishView, StartsFromAnEmptyCookieStoreWithTheCloseButton) {
    expectCleanStartAndCloseButton<ZELKLoungeSignInFinishView, FinishModel>();
    expectMessagesAndCloseGoToTheModel<ZELKLoungeSignInFinishView, FinishModel>();
}

TEST(MemberSocialWebView, StartsFromAnEmptyCookieStoreWithTheCloseButton) {
    expectCleanStartAndCloseButton<ZELKMemberSocialWebView, SocialModel>();
    expectMessagesAndCloseGoToTheModel<ZELKMemberSocialWebView, SocialModel>();
}

// The expected script is built with the same PagePicture::script and encoder the screen uses. The
// assert pins its prefix, so an empty or differently shaped script cannot pass. The same scheme, a
// host in any case and the default port 443 count as the request's origin. A longer host, http,
// port 8443, the feed address placed only in the query, and an empty top address do not.
TEST(MemberSocialWebView, PictureGoesOnlyToTheRequestsOriginAfterTheLoadStarted) {
    const std::string expected = PagePicture::script(Core::encodeImageToBase64(pictureAs("png")));
    ASSERT_EQ(expected.rfind("javascript:window.native.getPictureCallback('", 0), 0u);
    const struct {
        const char* topUrl;
        bool sent;
    } cases[] = {
        {"https://social.example.test/feed?user=1", true},
        {"https://SOCIAL.example.test:443/other#x", true},
        {"https://social.example.test.evil.test/feed", false},
        {"http://social.example.test/feed", false},
        {"https://social.example.test:8443/feed", false},
        {"https://evil.test/?https://social.example.test/", false},
        {"", false},
    };
    for (const auto& c : cases) {
        auto model = std::make_shared<SocialModel>();
        ScreenHarness<ZELKMemberSocialWebView> screen(ZELKMemberSocialWebView::create(model));
        // The screen compares this top document address with the request's origin before sending
        // the picture.
        screen.fake->setTopDocumentUrl(c.topUrl);
        model->picture->setValue(pictureAs("png"));  // before the load started: not followed yet
        screen.fake->firePageLoad();
        // The load alone sends nothing, although a picture was set before it.
        EXPECT_EQ(screen.newScripts(), std::vector<std::string>{}) << c.topUrl;
        // notify() announces the current png again after the load, which gives the one send the
        // row may expect. Setting null next adds no script.
        model->picture->notify();
        model->picture->setValue(nullptr);
        EXPECT_EQ(screen.newScripts(), c.sent ? std::vector<std::string>{expected} : std::vector<std::string>{})
            << c.topUrl;
    }
}

// A picture the encoder cannot handle must not throw out of setValue, and no script may run.
TEST(MemberSocialWebView, APictureWithoutAnEncoderIsLoggedAndNothingIsSent) {
    auto model = std::make_shared<SocialModel>();
    ScreenHarness<ZELKMemberSocialWebView> screen(ZELKMemberSocialWebView::create(model));
    screen.fake->setTopDocumentUrl("https://social.example.test/feed");
    screen.fake->firePageLoad();
    EXPECT_NO_THROW(model->picture->setValue(pictureAs("no-such-format")));
    EXPECT_EQ(screen.newScripts(), std::vector<std::string>{});
    // A released model: nothing is followed any more.
    auto picture = model->picture;
    model.reset();
    picture->setValue(pictureAs("png"));
    EXPECT_EQ(screen.newScripts(), std::vector<std::string>{});
}

// Derived screens made, shown and dropped while another thread keeps
// notifying their request: a notice reaches only a whole, shared-owned
// screen (ThreadSanitizer reports a screen reached while being built or torn
// down), and each screen follows the request once made.
TEST(RemoteMemberScreens, NoticesFromAnotherThreadWhileScreensAreMadeAndDropped) {
    // Both models share one request observable, so a single notifier thread reaches screens of
    // either kind.
    auto finish = std::make_shared<FinishModel>();
    auto social = std::make_shared<SocialModel>();
    social->request = finish->request;
    const struct {
        const char* screen;
        std::function<std::shared_ptr<ZELKWebViewUI>()> create;
    } cases[] = {
        {"sign-in finish", [&] { return ZELKLoungeSignInFinishView::create(finish); }},
        {"social", [&] { return ZELKMemberSocialWebView::create(social); }},
    };
    std::atomic<bool> stop{false};
    // Captures only the shared observable, not the models. It keeps setting a new request with a
    // growing index until stop is set.
    std::thread notifier([&stop, request = finish->request] {
        for (int i = 0; !stop; ++i) request->setValue(requestFor("https://social.example.test/" + std::to_string(i)));
    });
    // Each kind is built, shown and dropped 25 times while notices arrive. Each pass waits for at
    // least two loads: the first request, plus one caused by a notice.
    for (const auto& c : cases)
        for (int i = 0; i < 25; ++i) {
            auto view = c.create();
            auto fake = SdkTest::fakeOf(view);
            view->show();
            EXPECT_TRUE(SdkTest::eventually([&] { return fake->loads().size() >= 2; })) << c.screen;
        }
    // stop is set before join so the notifier loop ends. The atomic flag makes the store visible
    // to the other thread.
    stop = true;
    notifier.join();
}

// Returns null for both picture and progress; the creator test only checks which page the
// community screen loads.
class CommunityModel : public RemoteModel<IZELKMemberCommunityWebViewRequestModel> {
public:
    std::shared_ptr<Core::ObservableVariable<std::shared_ptr<Core::ZELKImage>>> getPicture() override { return nullptr; }
    std::shared_ptr<Core::ObservableVariable<unsigned char>> getLoadingProgress() override { return nullptr; }
};

// Each factory call must add one view to the UI manager and load exactly one thing when shown.
// Once the reference is closed and out of scope, the count must return to its starting value.
TEST(MemberViewCreators, EachCreatorRegistersAScreenLoadingItsPage) {
    SdkTest::SourcePages pages;
    auto signIn = std::make_shared<SignInModel>();
    auto finish = std::make_shared<FinishModel>();
    auto social = std::make_shared<SocialModel>();
    auto community = std::make_shared<CommunityModel>();
    const std::string remote = "https://social.example.test/feed?user=1";
    const struct {
        std::function<std::shared_ptr<ZELKViewRef>()> create;
        std::string page;  // the local page, or the remote address
    } cases[] = {
        {[&] { return UIFactory::createZELKLoungeShowSignInWebView(signIn); }, ZELKLoungeShowSignInView::kPage},
        {[&] { return UIFactory::createZELKLoungeSignInFinishWebView(finish); }, remote},
        {[&] { return UIFactory::createMemberSocialWebView(social); }, remote},
        {[&] { return UIFactory::createMemberCommunityWebView(community); }, ZELKMemberCommunityView::kPage},
    };
    // Counted once before the loop, so every case is measured against the same base and a leftover
    // view from an earlier case shows up.
    const std::size_t before = getUIManager()->viewCount();
    for (const auto& c : cases) {
        {
            std::shared_ptr<ZELKViewRef> ref = c.create();
            ASSERT_TRUE(ref);
            EXPECT_EQ(getUIManager()->viewCount(), before + 1) << c.page;
            ref->show();
            // The fake made by show is the last one the fake library recorded. It is held there as
            // a weak pointer, hence lock.
            auto fake = FakeUILibrary::madeWebViews().back().lock();
            ASSERT_TRUE(fake);
            ASSERT_EQ(fake->loads().size(), 1u) << c.page;
            const FakeWebView::Load load = fake->loads()[0];
            // Remote screens load a request and are compared by its address; local screens load a
            // page and are compared by the page name.
            EXPECT_EQ(load.request ? load.request->getURL().toString() : load.page, c.page);
            ref->close();
        }
        // Checked only after ref has left the inner scope, not right after close().
        EXPECT_EQ(getUIManager()->viewCount(), before) << c.page;
    }
}

TEST(PagePicture, OriginsOfAddresses) {
    const struct {
        const char* url;
        const char* origin;
    } cases[] = {
        {"https://a.test/x", "https://a.test"},
        {"HTTPS://A.Test:443/x?y#z", "https://a.test"},
        {"http://a.test:80", "http://a.test"},
        {"http://a.test:8080/", "http://a.test:8080"},
        {"http://user:pw@a.test:81/", "http://a.test:81"},
        {"http://127.0.0.1:5000/sdk/social", "http://127.0.0.1:5000"},
        {"http://[::1]:5000/x", "http://[::1]:5000"},
        {"https://a.test\\@b.test/", "https://a.test"},
        {"http://a.test:8x/", ""},
        {"file:///etc/passwd", ""},
        {"about:blank", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PagePicture::originOf(c.url), c.origin) << c.url;
}

}  // namespace
}  // namespace ZELK::UI
