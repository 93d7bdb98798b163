// The member screens on the real engine: the Lounge sign-in page and the
// community frame page with its error embed keep their contracts in English
// and Arabic as their screens load them, and the social page served by the
// stand-in server receives the user's picture through
// window.native.getPictureCallback.

#include "ui/sdk/community_view.h"
#include "ui/sdk/lounge_sign_in_view.h"
#include "ui/sdk/social_web_view.h"
#include "ui/sdk/tests/engine/page_contract_run.h"
#include "ui/sdk/tmp_page_writer.h"

#include "core/image_encoder.h"
#include "devserver/testing/devserver_process.h"
#include "protocol/http_request.h"
#include "uiframework/zelk_web_view_window.h"

#include "testsupport/engine/engine_environment.h"

#include <OpenImageIO/imagebuf.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::UI {
namespace {

using namespace std::chrono_literals;

// Runs the Lounge sign-in page, the community frame page and its error embed through the
// page-contract run, and shows the social page separately to check that a picture set on its model
// reaches the page's script. SignInModel returns fixed identity-provider items, and RemoteModel
// gives each web-view model a GET request for a URL on a local dev-server process, plus a picture
// variable. SocialModel and CommunityModel expose that picture through their own interfaces. Each
// test starts its own server, which runs until the test ends. requestFor builds a GET request with
// empty headers and an empty body.
std::shared_ptr<Core::IHTTPRequest> requestFor(const std::string& url) {
    return std::make_shared<Core::HTTPRequest>(Core::URL(url), Core::HTTPMethod::Get, Core::HTTPHeader(), "");
}

// A sign-in model whose one command always reports it can run, serving as both the close and
// auto-login commands. It shows the checkbox with auto-login unchecked.
class SignInModel : public IZELKLoungeShowSignInModel {
public:
    class Command : public ICommand {
    public:
        void excute() override {}
        bool canExcute() override { return true; }
    };
    void onPageLoaded() override {}
    ICommand& getCloseCommand() override { return command; }
    std::vector<ZELKIdpItem> getIdpList() override {
        // Two entries whose strings carry quotes, a closing script tag, a relative image path and
        // a trailing backslash.
        return {{nullptr, "", "It's \"A\" </script>"}, {nullptr, "../img/none.png", "B\\"}};
    }
    bool isCheckBoxVisible() override { return true; }
    // Not a web address: nothing reaches a browser from this test.
    Core::URL getAgreeInfoUrl() override { return Core::URL("file:///nonexistent/terms"); }
    void onSelectIdp(int) override {}
    ICommand& getAutoLoginCommand() override { return command; }
    bool isAutoLoginChecked() override { return false; }
    Command command;
};

// Builds its request once, in the constructor, from the given URL. getPicture is declared here
// without override, and SocialModel and CommunityModel override it from their interfaces and
// return the same variable.
template <typename Interface>
class RemoteModel : public Interface {
public:
    explicit RemoteModel(const std::string& url)
        : request(std::make_shared<Core::ObservableVariable<std::shared_ptr<Core::IHTTPRequest>>>(requestFor(url))) {}
    std::shared_ptr<Core::ObservableVariable<std::shared_ptr<Core::IHTTPRequest>>> getRequest() override {
        return request;
    }
    int getShowTarget() override { return 0; }
    bool onSchemeProcess(const std::string& url) override { return url.rfind("zelksdk:", 0) == 0; }
    void onUserClose() override {}
    std::shared_ptr<Core::ObservableVariable<std::shared_ptr<Core::ZELKImage>>> getPicture() { return picture; }

    std::shared_ptr<Core::ObservableVariable<std::shared_ptr<Core::IHTTPRequest>>> request;
    std::shared_ptr<Core::ObservableVariable<std::shared_ptr<Core::ZELKImage>>> picture =
        std::make_shared<Core::ObservableVariable<std::shared_ptr<Core::ZELKImage>>>(nullptr);
};

class SocialModel : public RemoteModel<IZELKMemberSocialWebViewRequestModel> {
public:
    using RemoteModel::RemoteModel;
    std::shared_ptr<Core::ObservableVariable<std::shared_ptr<Core::ZELKImage>>> getPicture() override {
        return picture;
    }
};

class CommunityModel : public RemoteModel<IZELKMemberCommunityWebViewRequestModel> {
public:
    // The colours are fields the community interface carries, set here for the page.
    explicit CommunityModel(const std::string& url) : RemoteModel(url) {
        pointColor = "#FF0000";
        disabledIconColor = "#999999";
        navigationBarColor = "#222222";
    }
    std::shared_ptr<Core::ObservableVariable<std::shared_ptr<Core::ZELKImage>>> getPicture() override {
        return picture;
    }
    std::shared_ptr<Core::ObservableVariable<unsigned char>> getLoadingProgress() override { return progress; }
    // Loading progress starts at 0 and nothing in this code changes it.
    std::shared_ptr<Core::ObservableVariable<unsigned char>> progress =
        std::make_shared<Core::ObservableVariable<unsigned char>>(0);
};

// A local page as it is, for pages another screen loads into a frame.
class PlainPage : public ZELKWebViewUI {
public:
    // page is a local page path such as "community_customview/html/zelk_error_embedTmp".
    explicit PlainPage(const std::string& page) : ZELKWebViewUI(std::string_view(page)) {}
};

using EnginePages::PageCase;
using EnginePages::Recorded;
using EnginePages::Seen;

class MemberPagesEngineTest : public EnginePages::PagesEngineTest {
protected:
    static std::shared_ptr<ZELKWebViewWindow> windowOf(const std::shared_ptr<ZELKWebViewUI>& screen) {
        // Null if the screen's web view is gone or is not a ZELKWebViewWindow.
        return std::dynamic_pointer_cast<ZELKWebViewWindow>(screen->getWebView().lock());
    }

    // Waits until `script` answers `expected` in the page; the last answer.
    static std::string waitForAnswer(ZELKWebViewWindow& window, const std::string& script, const std::string& expected) {
        std::string answer;
        // Up to 250 tries 40 ms apart, about 10 s. It returns the last answer so a failing check
        // prints what the page held, which is an empty string if no reply came.
        for (int i = 0; i < 250 && answer != expected; ++i) {
            auto reply = PageCheck::evaluateAndWait(window, script);
            answer = reply ? reply->first : "";
            if (answer != expected) std::this_thread::sleep_for(40ms);
        }
        return answer;
    }
};

TEST_F(MemberPagesEngineTest, SignInAndCommunityPagesKeepTheirContracts) {
    DevServer::Testing::DevServerOptions options;
    options.content = DevServer::Testing::demoContentFolder();
    DevServer::Testing::DevServerProcess server(options);
    auto signIn = std::make_shared<SignInModel>();
    // The community page comes from the server's /sdk/community address.
    auto community = std::make_shared<CommunityModel>(server.plainBaseUrl() + "/sdk/community");
    const std::vector<PageCase> pages = {
        {"login_idp", EnginePages::recorded<ZELKLoungeShowSignInView>(std::weak_ptr<IZELKLoungeShowSignInModel>(signIn))},
        {"community_custom_view", EnginePages::recorded<ZELKMemberCommunityView>(
                                      std::weak_ptr<IZELKMemberCommunityWebViewRequestModel>(community))},
        {"community_customview_zelk_error_embed",
         [](const std::shared_ptr<Seen>& seen) {
             // Each language run rewrites the temporary copy with {%lang%} replaced by that run's
             // short tag, and PlainPage then loads the copy.
             TmpPageWriter(ZELKMemberCommunityView::kFolder)
                 .write("zelk_error_embed.html", "zelk_error_embedTmp.html", {{"{%lang%}", makeShortLangTag()}});
             return std::make_shared<Recorded<PlainPage>>(seen, "community_customview/html/zelk_error_embedTmp");
         }},
    };
    EXPECT_EQ(problemsOf(pages), std::vector<std::string>{});
}

std::shared_ptr<Core::ZELKImage> smallPicture() {
    auto picture = std::make_shared<Core::ZELKImage>();
    picture->extension = "png";
    // A 3-wide, 2-high, 3-channel 8-bit image, tagged as png.
    picture->image = OIIO::ImageBuf(OIIO::ImageSpec(3, 2, 3, OIIO::TypeDesc::UINT8));
    return picture;
}

TEST_F(MemberPagesEngineTest, TheSocialPageReceivesThePictureThroughItsCallback) {
    DevServer::Testing::DevServerOptions options;
    options.content = DevServer::Testing::demoContentFolder();
    DevServer::Testing::DevServerProcess server(options);
    auto model = std::make_shared<SocialModel>(server.plainBaseUrl() + "/sdk/social");
    auto seen = std::make_shared<Seen>();
    auto screen = std::make_shared<Recorded<ZELKMemberSocialWebView>>(
        seen, std::weak_ptr<IZELKMemberSocialWebViewRequestModel>(model));
    // Takes the window before showing the screen, so the checks below can run scripts in it.
    auto window = windowOf(screen);
    screen->setWindowSize(800, 600);
    screen->show();
    ASSERT_TRUE(seen->waiter.waitFor([&] { return seen->loads >= 1; })) << "the social page never loaded";
    // The title reading "Friends" shows the served page's script has run, so the picture callback
    // exists before the picture is set.
    ASSERT_EQ(waitForAnswer(*window, "document.getElementById('title').textContent", "Friends"), "Friends");

    const std::shared_ptr<Core::ZELKImage> picture = smallPicture();
    // Setting the picture must reach the page as the same base64 string that encodeImageToBase64
    // makes. The img's natural width of 3 shows the page decoded it as the 3-pixel-wide image.
    model->picture->setValue(picture);
    const std::string expected = Core::encodeImageToBase64(picture);
    EXPECT_EQ(waitForAnswer(*window, "window.__picture", expected), expected);
    EXPECT_EQ(waitForAnswer(*window, "String(document.getElementById('picture').naturalWidth)", "3"), "3");
    screen->close();
}

}  // namespace
}  // namespace ZELK::UI
