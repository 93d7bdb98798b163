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

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

namespace ZELK::UI {
namespace {

// Each probe records the object whose operation its command ran. A probe
// whose model holds plain values (not variables) gives them values other
// than a new model's in its own fill().
struct Ran {
    // Null until a probe's command runs its operation, which sets it to the address of that probe.
    const void* on = nullptr;
    // Probes without values to set keep this empty fill; probes that define fill hide it, and the
    // helper calls fill on the probe type, so theirs runs.
    void fill() {}
};

class NewsProbe : public ZELKNewsModel, public Ran {
public:
    // Tab id 7 links the one tab to its event banner list and its frame URL.
    void fill() {
        tabList = {{"on.png", "off.png", "Events", 7}};
        eventBannerMap = {{7, {{true, "gift.png", "banner.png"}}}};
        frameUrlMap = {{7, "https://news.test/7"}};
        // One entry is enough to make the list differ from a new model's empty one.
        requestList.resize(1);
    }
    void onPageLoaded() override {}
    void onCloseButton() override { on = this; }
};

class NewsFrameProbe : public ZELKNewsFrameModel, public Ran {
public:
    void fill() { requestList.resize(2); }
    void onPageLoaded() override {}
    void onCheckShowButton() override { on = this; }
};

class NewsFullscreenProbe : public ZELKNewsFullscreenModel, public Ran {
public:
    void fill() { requestList.resize(1); }
    // Held for the caller only: no accessor reads it.
    using ZELKNewsFullscreenModel::showCheckBoxVisible;
    void onPageLoaded() override {}
    void onCloseButton() override { on = this; }
};

class BannerProbe : public ZELKBannerModel, public Ran {
public:
    void onImageButton() override { on = this; }
};

class FullScreenProbe : public ZELKFullScreenModel, public Ran {
public:
    void fill() { requestList.resize(3); }
    void onPageLoaded() override {}
    void onCloseButton() override { on = this; }
};

class CustomProbe : public ZELKCustomViewModel, public Ran {
public:
    void fill() { requestList.resize(2); }
    void onCloseButton() override { on = this; }
};

// Fixed texts; each fill makes separate objects, so the login members are compared by pointer, not
// by content.
class Terms : public LoginTermsModel {
public:
    std::string getTitle() override { return "Help"; }
    std::string getContents() override { return "<p>help</p>"; }
};

class LoginProbe : public ZELKLoginViewModel, public Ran {
public:
    void fill() {
        // A new model leaves these null, so the fresh-model check sees the filled pointers differ.
        helpTerms = std::make_shared<Terms>();
        serviceTerms = std::make_shared<Terms>();
        privacyTerms = std::make_shared<Terms>();
    }
    void onPageLoaded() override {}
    std::shared_ptr<IZELKSignUpViewModel> getSignUpModel() override { return nullptr; }
    void onLoginButton() override { on = this; }
};

class RealNameProbe : public ZELKRealNameVerifyModel, public Ran {
public:
    void onNextButton() override { on = this; }
};

// Only the check-auth-code operation records; the other operations have empty bodies so the probe
// can be built.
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

// These two overloads turn a command accessor's result, whether a reference or a pointer, into a
// pointer the helper can compare and run.
ICommand* address(ICommand& command) { return &command; }
ICommand* address(ICommand* command) { return command; }

// One member a copy shares with its original: whether the two hold the same
// (the same variable, or an equal value).
template <typename Probe>
struct SharedMember {
    const char* name;
    std::function<bool(Probe& copy, Probe& original)> same;
};

// A member read through `read` (an accessor or a member), compared with ==.
template <typename Probe, typename Read>
SharedMember<Probe> member(const char* name, Read read) {
    // std::invoke accepts a member function, a data member or a free function; == compares shared
    // pointers by identity (the same variable) and plain values by equality.
    return {name, [read](Probe& copy, Probe& original) { return std::invoke(read, copy) == std::invoke(read, original); }};
}

// A copy made and a copy assigned of a filled original hold every member of
// `members` as the original does, and each has its own command (read by
// `command`), whose operation runs on that copy, before and after the
// original is destroyed.
template <typename Probe, typename Command>
void expectCopiesShareValuesAndKeepTheirCommands(Command command, const std::vector<SharedMember<Probe>>& members) {
    // The probe's type name labels any failure below.
    SCOPED_TRACE(typeid(Probe).name());
    // Kept on the heap so it can be destroyed before the last check.
    auto original = std::make_unique<Probe>();
    original->fill();
    Probe copied(*original);
    Probe assigned;
    assigned = *original;
    // A member a copy does not take keeps a new model's: the original's must
    // differ from that for the check below to see it.
    Probe fresh;
    for (const SharedMember<Probe>& shared : members)
        EXPECT_FALSE(shared.same(fresh, *original)) << shared.name << " is the same in a new model";
    for (Probe* copy : {&copied, &assigned}) {
        SCOPED_TRACE(copy == &copied ? "made" : "assigned");
        for (const SharedMember<Probe>& shared : members)
            EXPECT_TRUE(shared.same(*copy, *original)) << shared.name << " was not shared or copied";
        // Each copy must hold its own command object rather than the original's.
        EXPECT_NE(address(command(*copy)), address(command(*original))) << "the copy shares the original's command";
        ICommand* own = address(command(*copy));
        ASSERT_NE(own, nullptr);
        ASSERT_TRUE(own->canExcute());
        own->excute();
        // The copy's command must run the operation on that copy: its on holds the copy's own
        // address.
        EXPECT_EQ(copy->on, static_cast<const void*>(copy));
    }
    // Neither copy's command may have run the original's operation, so the original's on stays
    // null.
    EXPECT_EQ(original->on, nullptr) << "a copy's command ran the original's operation";
    // Once the original is destroyed, the copied model's command must still run on the copy; on is
    // cleared first so only this run can set it.
    original.reset();
    copied.on = nullptr;
    address(command(copied))->excute();
    EXPECT_EQ(copied.on, static_cast<const void*>(&copied));
}

// The news page's tabs and event banners, field by field.
auto tabsOf(NewsProbe& model) {
    // Flattened to tuples of the tab fields so two models' tabs can be compared with ==.
    std::vector<std::tuple<std::string, std::string, std::string, std::int32_t>> tabs;
    for (const ZELKNewsTab& tab : model.getTabList())
        tabs.emplace_back(tab.selectedImage, tab.normalImage, tab.title, tab.tabId);
    return tabs;
}

auto eventBannersOf(NewsProbe& model) {
    // Banners grouped by tab id and flattened field by field, for the same comparison.
    std::map<int, std::vector<std::tuple<bool, std::string, std::string>>> banners;
    for (const auto& [tab, list] : model.getEventBannerMap())
        for (const ZELKNewsEventBanner& banner : list)
            banners[tab].emplace_back(banner.hasGift, banner.giftImage, banner.bannerImage);
    return banners;
}

TEST(ExportedModels, CopiesShareTheValuesAndRunTheirOwnCommands) {
    using News = NewsProbe;
    // The close command comes back as a pointer here and goes through the pointer overload of
    // address.
    expectCopiesShareValuesAndKeepTheirCommands<News>(
        [](News& m) { return m.getCloseCommand(); },
        {
            member<News>("showCheckBoxVisible", &News::getShowCheckBoxVisible),
            member<News>("selectedTabIndex", &News::getSelectedTabIndex),
            member<News>("tabList", tabsOf),
            member<News>("eventBannerMap", eventBannersOf),
            member<News>("frameUrlMap", &News::getFrameUrlMap),
            member<News>("requestList", &News::getRequestList),
        });
    using Frame = NewsFrameProbe;
    expectCopiesShareValuesAndKeepTheirCommands<Frame>(
        [](Frame& m) { return m.getNotShowTodayCommand(); },
        {
            member<Frame>("showCheckBoxVisible", &Frame::getShowCheckBoxVisible),
            member<Frame>("secondButtonVisible", &Frame::getSecondButtonVisible),
            member<Frame>("frameUrl", &Frame::getFrameUrl),
            member<Frame>("requestList", &Frame::getRequestList),
        });
    using Fullscreen = NewsFullscreenProbe;
    expectCopiesShareValuesAndKeepTheirCommands<Fullscreen>(
        [](Fullscreen& m) { return m.getCloseCommand(); },
        {
            member<Fullscreen>("showCheckBoxVisible", &Fullscreen::showCheckBoxVisible),
            member<Fullscreen>("secondButtonVisible", &Fullscreen::getSecondButtonVisible),
            member<Fullscreen>("frameUrl", &Fullscreen::getFrameUrl),
            member<Fullscreen>("requestList", &Fullscreen::getRequestList),
        });
    using Banner = BannerProbe;
    // The explicit ICommand& return keeps the lambda from returning the command by value, so
    // address gets the model's own object.
    expectCopiesShareValuesAndKeepTheirCommands<Banner>(
        [](Banner& m) -> ICommand& { return m.getImageButtonCommand(); },
        {
            member<Banner>("bannerText", &Banner::getBannerText),
            member<Banner>("bannerTitle", &Banner::getBannerTitle),
            member<Banner>("imageUrl", &Banner::getImageUrl),
            member<Banner>("textVisible", &Banner::getTextVisible),
            member<Banner>("showFrame", &Banner::getShowFrame),
            member<Banner>("frameUrl", &Banner::getFrameUrl),
            member<Banner>("secondFrameUrl", &Banner::getSecondFrameUrl),
            member<Banner>("requestList", &Banner::getRequestList),
            member<Banner>("bannerType", &Banner::getBannerType),
            member<Banner>("aspectRatio", &Banner::getAspectRatio),
            member<Banner>("landingUrl", &Banner::getLandingUrl),
            member<Banner>("notShowToday", &Banner::getNotShowToday),
        });
    using FullScreen = FullScreenProbe;
    expectCopiesShareValuesAndKeepTheirCommands<FullScreen>(
        [](FullScreen& m) -> ICommand& { return m.getCloseCommand(); },
        {
            member<FullScreen>("frameUrl", &FullScreen::getFrameUrl),
            member<FullScreen>("requestList", &FullScreen::getRequestList),
        });
    using Custom = CustomProbe;
    expectCopiesShareValuesAndKeepTheirCommands<Custom>(
        [](Custom& m) -> ICommand& { return m.getCloseCommand(); },
        {
            member<Custom>("frameUrl", &Custom::getFrameUrl),
            member<Custom>("requestList", &Custom::getRequestList),
            member<Custom>("fullScreen", &Custom::getFullScreen),
            member<Custom>("pointColor", &Custom::getPointColor),
            member<Custom>("navigationBarColor", &Custom::getNavigationBarColor),
            member<Custom>("disabledIconColor", &Custom::getDisabledIconColor),
            member<Custom>("loadingProgress", &Custom::getLoadingProgress),
        });
    using Login = LoginProbe;
    // The three terms pointers are compared by identity: a copy must hold the very objects the
    // original was filled with.
    expectCopiesShareValuesAndKeepTheirCommands<Login>(
        [](Login& m) -> ICommand& { return m.getLoginCommand(); },
        {
            member<Login>("helpTerms", &Login::getHelpTerms),
            member<Login>("serviceTerms", &Login::getServiceTerms),
            member<Login>("privacyTerms", &Login::getPrivacyTerms),
            member<Login>("email", &Login::getEmail),
            member<Login>("password", &Login::getPassword),
            member<Login>("loginButtonEnabled", &Login::getLoginButtonEnabled),
            member<Login>("emailError", &Login::getEmailError),
            member<Login>("passwordError", &Login::getPasswordError),
            member<Login>("popupError", &Login::getPopupError),
        });
    using RealName = RealNameProbe;
    expectCopiesShareValuesAndKeepTheirCommands<RealName>(
        [](RealName& m) { return m.getNextButtonCommand(); },
        {
            member<RealName>("name", &RealName::getName),
            member<RealName>("idNumber", &RealName::getIDNumber),
            member<RealName>("errorMessage", &RealName::getErrorMessage),
        });
    using Phone = PhoneNumberProbe;
    expectCopiesShareValuesAndKeepTheirCommands<Phone>(
        [](Phone& m) { return m.getCheckAuthCodeButtonCommand(); },
        {
            member<Phone>("phoneNumber", &Phone::getPhoneNumber),
            member<Phone>("authCode", &Phone::getAuthCode),
            member<Phone>("phoneNumberErrorMessage", &Phone::getPhoneNumberErrorMessage),
            member<Phone>("authCodeErrorMessage", &Phone::getAuthCodeErrorMessage),
            member<Phone>("authCodeSent", &Phone::getAuthCodeSent),
            member<Phone>("authCodeVerified", &Phone::getAuthCodeVerified),
            member<Phone>("verifyFinished", &Phone::getVerifyFinished),
            member<Phone>("noticeVisible", &Phone::getNoticeVisible),
            member<Phone>("remainSeconds", &Phone::getRemainSeconds),
        });
}

// What a model holds before the caller fills it: every variable there (a
// screen reads them without a check), with the defaults the screens expect.
TEST(ExportedModels, StartWithEveryVariableTheScreensRead) {
    // A banner starts with text visible, no frame, landscape type, ratio 0 and no requests; every
    // text variable already exists.
    BannerProbe banner;
    EXPECT_TRUE(banner.getTextVisible()->getValue());
    EXPECT_FALSE(banner.getShowFrame()->getValue());
    EXPECT_EQ(banner.getBannerType()->getValue(), IZELKBannerModel::Landscape);
    EXPECT_EQ(banner.getAspectRatio()->getValue(), 0.0f);
    EXPECT_TRUE(banner.getRequestList()->getValue().empty());
    for (auto text : {banner.getBannerText(), banner.getBannerTitle(), banner.getImageUrl(), banner.getFrameUrl(),
                      banner.getSecondFrameUrl()})
        ASSERT_NE(text, nullptr);
    // The close-link command is executable before the caller sets anything.
    EXPECT_TRUE(banner.getCloseLinkButtonCommand().canExcute());

    NewsProbe news;
    // A news model starts at tab 0 with the checkbox hidden and no tabs.
    EXPECT_EQ(news.getSelectedTabIndex()->getValue(), 0u);
    EXPECT_FALSE(news.getShowCheckBoxVisible()->getValue());
    EXPECT_TRUE(news.getTabList().empty());

    CustomProbe custom;
    EXPECT_FALSE(custom.getFullScreen()->getValue());
    EXPECT_EQ(custom.getLoadingProgress()->getValue(), 0);

    LoginProbe login;
    EXPECT_FALSE(login.getLoginButtonEnabled()->getValue());
    // The popup-error variable exists but holds null, while the service terms pointer is null
    // itself until the caller fills it.
    EXPECT_EQ(login.getPopupError()->getValue(), nullptr);
    EXPECT_EQ(login.getServiceTerms(), nullptr);
    EXPECT_TRUE(login.getCloseCommand().canExcute());
}

}  // namespace
}  // namespace ZELK::UI
