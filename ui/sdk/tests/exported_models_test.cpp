// The exported model classes callers derive from: what they hold for the
// screens, and how a copy (made or assigned) shares the original's values
// while its commands run the copy's own operations, also once the original
// is gone.

#include "ui/sdk/banner_view.h"
#include "ui/sdk/custom_view.h"
#include "ui/sdk/fullscreen_banner_view.h"
#include "ui/sdk/login_terms_items.h"
#include "ui/sdk/login_view_model.h"
#include "ui/sdk/news_frame_view.h"
#include "ui/sdk/news_view.h"
#include "ui/sdk/phone_number_verify_view.h"
#include "ui/sdk/real_name_verify_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <typeinfo>

namespace ZELK::UI {
namespace {

// Each probe records the object whose operation its command ran.
struct Ran {
    const void* on = nullptr;
};

class NewsProbe : public ZELKNewsModel, public Ran {
public:
    NewsProbe() { frameUrlMap = {{7, "https://news.test/7"}}; }
    void onPageLoaded() override {}
    void onCloseButton() override { on = this; }
};

class NewsFrameProbe : public ZELKNewsFrameModel, public Ran {
public:
    NewsFrameProbe() { requestList.resize(2); }
    void onPageLoaded() override {}
    void onCheckShowButton() override { on = this; }
};

class NewsFullscreenProbe : public ZELKNewsFullscreenModel, public Ran {
public:
    NewsFullscreenProbe() { requestList.resize(1); }
    void onPageLoaded() override {}
    void onCloseButton() override { on = this; }
};

class BannerProbe : public ZELKBannerModel, public Ran {
public:
    void onImageButton() override { on = this; }
};

class FullScreenProbe : public ZELKFullScreenModel, public Ran {
public:
    FullScreenProbe() { requestList.resize(3); }
    void onPageLoaded() override {}
    void onCloseButton() override { on = this; }
};

class CustomProbe : public ZELKCustomViewModel, public Ran {
public:
    CustomProbe() { requestList.resize(2); }
    void onCloseButton() override { on = this; }
};

class Terms : public LoginTermsModel {
public:
    std::string getTitle() override { return "Help"; }
    std::string getContents() override { return "<p>help</p>"; }
};

class LoginProbe : public ZELKLoginViewModel, public Ran {
public:
    LoginProbe() { helpTerms = std::make_shared<Terms>(); }
    void onPageLoaded() override {}
    std::shared_ptr<IZELKSignUpViewModel> getSignUpModel() override { return nullptr; }
    void onLoginButton() override { on = this; }
};

class RealNameProbe : public ZELKRealNameVerifyModel, public Ran {
public:
    void onNextButton() override { on = this; }
};

class PhoneNumberProbe : public ZELKPhoneNumberVerifyModel, public Ran {
public:
    void onPageLoaded() override {}
    void onSendAuthCodeButton() override {}
    void onCheckAuthCodeButton() override { on = this; }
    void onFinishConfirmButton() override {}
    void onNextButton() override {}
    std::string getVerifiedNoticeText() override { return {}; }
    std::string getSendButtonText() override { return {}; }
    std::string getTimeoutNoticeText() override { return {}; }
};

ICommand* address(ICommand& command) { return &command; }
ICommand* address(ICommand* command) { return command; }

// A copy made and a copy assigned hold what `shared` reads as the original
// does, and each has its own command (read by `command`), whose operation
// runs on that copy, before and after the original is destroyed.
template <typename Probe, typename Command, typename Shared>
void expectCopiesShareValuesAndKeepTheirCommands(Command command, Shared shared) {
    SCOPED_TRACE(typeid(Probe).name());
    auto original = std::make_unique<Probe>();
    Probe copied(*original);
    Probe assigned;
    assigned = *original;
    for (Probe* copy : {&copied, &assigned}) {
        EXPECT_TRUE(shared(*copy) == shared(*original)) << "a value was not shared or copied";
        EXPECT_NE(address(command(*copy)), address(command(*original))) << "the copy shares the original's command";
        ICommand* own = address(command(*copy));
        ASSERT_NE(own, nullptr);
        ASSERT_TRUE(own->canExcute());
        own->excute();
        EXPECT_EQ(copy->on, static_cast<const void*>(copy));
    }
    EXPECT_EQ(original->on, nullptr) << "a copy's command ran the original's operation";
    original.reset();
    copied.on = nullptr;
    address(command(copied))->excute();
    EXPECT_EQ(copied.on, static_cast<const void*>(&copied));
}

TEST(ExportedModels, CopiesShareTheValuesAndRunTheirOwnCommands) {
    expectCopiesShareValuesAndKeepTheirCommands<NewsProbe>(
        [](NewsProbe& m) { return m.getCloseCommand(); },
        [](NewsProbe& m) { return std::make_tuple(m.getSelectedTabIndex(), m.getShowCheckBoxVisible(), m.getFrameUrlMap()); });
    expectCopiesShareValuesAndKeepTheirCommands<NewsFrameProbe>(
        [](NewsFrameProbe& m) { return m.getNotShowTodayCommand(); },
        [](NewsFrameProbe& m) {
            return std::make_tuple(m.getFrameUrl(), m.getSecondButtonVisible(), m.getShowCheckBoxVisible(),
                                   m.getRequestList());
        });
    expectCopiesShareValuesAndKeepTheirCommands<NewsFullscreenProbe>(
        [](NewsFullscreenProbe& m) { return m.getCloseCommand(); },
        [](NewsFullscreenProbe& m) { return std::make_tuple(m.getFrameUrl(), m.getSecondButtonVisible(), m.getRequestList()); });
    expectCopiesShareValuesAndKeepTheirCommands<BannerProbe>(
        [](BannerProbe& m) -> ICommand& { return m.getImageButtonCommand(); },
        [](BannerProbe& m) {
            return std::make_tuple(m.getBannerText(), m.getBannerType(), m.getRequestList(), m.getAspectRatio(),
                                   m.getSecondFrameUrl(), m.getLandingUrl(), m.getNotShowToday());
        });
    expectCopiesShareValuesAndKeepTheirCommands<FullScreenProbe>(
        [](FullScreenProbe& m) -> ICommand& { return m.getCloseCommand(); },
        [](FullScreenProbe& m) { return std::make_tuple(m.getFrameUrl(), m.getRequestList()); });
    expectCopiesShareValuesAndKeepTheirCommands<CustomProbe>(
        [](CustomProbe& m) -> ICommand& { return m.getCloseCommand(); },
        [](CustomProbe& m) {
            return std::make_tuple(m.getFrameUrl(), m.getRequestList(), m.getFullScreen(), m.getPointColor(),
                                   m.getNavigationBarColor(), m.getDisabledIconColor(), m.getLoadingProgress());
        });
    expectCopiesShareValuesAndKeepTheirCommands<LoginProbe>(
        [](LoginProbe& m) -> ICommand& { return m.getLoginCommand(); },
        [](LoginProbe& m) {
            return std::make_tuple(m.getHelpTerms(), m.getEmail(), m.getPassword(), m.getLoginButtonEnabled(),
                                   m.getPasswordError(), m.getPopupError());
        });
    expectCopiesShareValuesAndKeepTheirCommands<RealNameProbe>(
        [](RealNameProbe& m) { return m.getNextButtonCommand(); },
        [](RealNameProbe& m) { return std::make_tuple(m.getName(), m.getIDNumber(), m.getErrorMessage()); });
    expectCopiesShareValuesAndKeepTheirCommands<PhoneNumberProbe>(
        [](PhoneNumberProbe& m) { return m.getCheckAuthCodeButtonCommand(); },
        [](PhoneNumberProbe& m) { return std::make_tuple(m.getPhoneNumber(), m.getAuthCode(), m.getRemainSeconds()); });
}

// What a model holds before the caller fills it: every variable there (a
// screen reads them without a check), with the defaults the screens expect.
TEST(ExportedModels, StartWithEveryVariableTheScreensRead) {
    BannerProbe banner;
    EXPECT_TRUE(banner.getTextVisible()->getValue());
    EXPECT_FALSE(banner.getShowFrame()->getValue());
    EXPECT_EQ(banner.getBannerType()->getValue(), IZELKBannerModel::Landscape);
    EXPECT_EQ(banner.getAspectRatio()->getValue(), 0.0f);
    EXPECT_TRUE(banner.getRequestList()->getValue().empty());
    for (auto text : {banner.getBannerText(), banner.getBannerTitle(), banner.getImageUrl(), banner.getFrameUrl(),
                      banner.getSecondFrameUrl()})
        ASSERT_NE(text, nullptr);
    EXPECT_TRUE(banner.getCloseLinkButtonCommand().canExcute());

    NewsProbe news;
    EXPECT_EQ(news.getSelectedTabIndex()->getValue(), 0u);
    EXPECT_FALSE(news.getShowCheckBoxVisible()->getValue());
    EXPECT_TRUE(news.getTabList().empty());

    CustomProbe custom;
    EXPECT_FALSE(custom.getFullScreen()->getValue());
    EXPECT_EQ(custom.getLoadingProgress()->getValue(), 0);

    LoginProbe login;
    EXPECT_FALSE(login.getLoginButtonEnabled()->getValue());
    EXPECT_EQ(login.getPopupError()->getValue(), nullptr);
    EXPECT_EQ(login.getServiceTerms(), nullptr);
    EXPECT_TRUE(login.getCloseCommand().canExcute());
}

}  // namespace
}  // namespace ZELK::UI
