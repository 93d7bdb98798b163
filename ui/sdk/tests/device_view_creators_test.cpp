// UIFactory's creators of the log-in, GDPR, device-management and
// verification screens: each registers its screen while its reference
// lives, and the screen shows its own page.

#include "ui/sdk/gdpr_view_model.h"
#include "ui/sdk/login_view_model.h"
#include "ui/sdk/message_popup_view.h"
#include "ui/sdk/phone_number_verify_view.h"
#include "ui/sdk/real_name_verify_view.h"
#include "ui/sdk/tests/fake_device_models.h"
#include "ui/sdk/tests/screen_harness.h"
#include "testsupport/isolated_env.h"
#include "ui/ui_manager.h"
#include "ui/view_ref.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace ZELK::UI {
namespace {

// Each creator registers exactly one screen while its reference lives, and showing it loads its
// page once.
TEST(DeviceViewCreators, EachCreatorRegistersAScreenShowingItsPage) {
    Testing::ScreenHarness<ZELKWebViewUI>::useSourcePages();
    auto join = std::make_shared<Testing::JoinOfferModel>();
    auto certification = std::make_shared<Testing::PhoneCertificationModel>();
    auto list = std::make_shared<Testing::DeviceListModel>();
    auto done = std::make_shared<Testing::RegisterDoneModel>();
    auto change = std::make_shared<Testing::PhoneNumberChangeModel>();
    auto error = std::make_shared<Testing::ErrorModel>();
    auto confirm = std::make_shared<Testing::ConfirmModel>();
    // Each case pairs a creator with its page; "" marks screens that load an inline HTML string
    // instead of a file.
    const struct {
        std::function<std::shared_ptr<ZELKViewRef>()> create;
        std::string page;  // the page it loads; "" for a compiled page
    } cases[] = {
        {[&] { return UIFactory::createDeviceManagementJoinOfferView(join); },
         "device_management/html/device_personal_info_popup_1"},
        {[&] { return UIFactory::createDeviceManagementPhoneCertificationView(certification); },
         "phone_certification/html/device_personal_info_popup_2"},
        {[&] { return UIFactory::createDeviceManagementDeviceListView(list); }, "device_management/html/device_info"},
        {[] { return UIFactory::createDeviceManagementMessagePopupView(std::weak_ptr<IZELKMessagePopupModel>()); },
         "device_management/html/device_service_cancel"},
        {[&] { return UIFactory::createDeviceManagementRegisteredDoneView(done); },
         "device_management/html/device_registration_finish"},
        {[&] { return UIFactory::createDeviceManagementChangeCertificationView(change); },
         "phone_certification/html/device_change_1"},
        {[&] { return UIFactory::createDeviceManagementCommonErrorView(error); },
         "device_management/html/device_common_error"},
        {[&] { return UIFactory::createDeviceManagementSimpleConfirmView(confirm); },
         "device_management/html/device_popup_1"},
        {[] { return UIFactory::createLoginView(std::weak_ptr<IZELKLoginViewModel>()); }, ""},
        {[] { return UIFactory::createZELKMembershipGDPRView(std::weak_ptr<IZELKMembershipGDPRViewModel>()); }, ""},
        {[] { return UIFactory::createZELKRealNameVerifyWebView(std::weak_ptr<IZELKRealNameVerifyModel>()); },
         "real_name_verify/china_auth_name"},
        {[] { return UIFactory::createZELKPhoneNumberVerifyView(std::weak_ptr<IZELKPhoneNumberVerifyModel>()); },
         "real_name_verify/china_auth"},
    };
    // Counts are compared with this starting value, so screens registered elsewhere do not affect
    // the check.
    const std::size_t before = getUIManager()->viewCount();
    for (const auto& c : cases) {
        {
            // The returned reference holds the registration, so the count is one higher only while
            // it is in scope.
            std::shared_ptr<ZELKViewRef> ref = c.create();
            ASSERT_TRUE(ref);
            EXPECT_EQ(getUIManager()->viewCount(), before + 1) << c.page;
            ref->show();
            // show() made the newest fake web view, so the last one in the list belongs to this
            // screen.
            auto fake = FakeUILibrary::madeWebViews().back().lock();
            ASSERT_TRUE(fake);
            ASSERT_EQ(fake->loads().size(), 1u) << c.page;
            // An inline page is recognised by the HTMLString load kind and its html tag with
            // lang="en".
            if (c.page.empty()) {
                EXPECT_EQ(fake->loads()[0].kind, FakeWebView::Load::HTMLString);
                EXPECT_NE(fake->loads()[0].page.find("<html lang=\"en\">"), std::string::npos);
            } else {
                EXPECT_EQ(fake->loads()[0].page, c.page);
            }
            ref->close();
        }
        // Once the reference leaves scope, the screen is unregistered again.
        EXPECT_EQ(getUIManager()->viewCount(), before) << c.page;
    }
    FakeUILibrary::resetHtmlResourcePath();
}

// A page folder missing from the resources is the creator's failure: it
// throws with the folder it could not list and leaves no screen registered,
// rather than handing out a screen with no page.
TEST(DeviceViewCreators, APageFolderThatIsMissingFailsTheCreatorAndRegistersNothing) {
    // An empty temporary folder as the resource root means every page folder below it is missing.
    TestSupport::TempDir pages("pages");
    FakeUILibrary::setHtmlResourcePath(pages.path());
    auto join = std::make_shared<Testing::JoinOfferModel>();
    auto certification = std::make_shared<Testing::PhoneCertificationModel>();
    auto list = std::make_shared<Testing::DeviceListModel>();
    auto change = std::make_shared<Testing::PhoneNumberChangeModel>();
    // Each creator is paired with the page folder it must fail to list.
    const struct {
        std::function<std::shared_ptr<ZELKViewRef>()> create;
        std::string folder;
    } cases[] = {
        {[&] { return UIFactory::createDeviceManagementJoinOfferView(join); }, "device_management/html"},
        {[&] { return UIFactory::createDeviceManagementPhoneCertificationView(certification); },
         "phone_certification/html"},
        {[&] { return UIFactory::createDeviceManagementDeviceListView(list); }, "device_management/html"},
        {[&] { return UIFactory::createDeviceManagementChangeCertificationView(change); }, "phone_certification/html"},
        {[] { return UIFactory::createZELKPhoneNumberVerifyView(std::weak_ptr<IZELKPhoneNumberVerifyModel>()); },
         "real_name_verify"},
    };
    const std::size_t before = getUIManager()->viewCount();
    for (const auto& c : cases) {
        try {
            // Creation itself must throw; reaching the next line means a screen was made with no
            // page.
            std::shared_ptr<ZELKViewRef> ref = c.create();
            ADD_FAILURE() << c.folder << ": a screen was made without its page";
        } catch (const std::filesystem::filesystem_error& error) {
            // path1 must name the missing folder under the temporary root, which identifies the
            // folder that failed.
            EXPECT_EQ(error.path1(), pages / c.folder) << error.what();
        }
        // Even after a throw, no screen may stay registered.
        EXPECT_EQ(getUIManager()->viewCount(), before) << c.folder;
    }
    // Restores the default path so later tests find their pages.
    FakeUILibrary::resetHtmlResourcePath();
}

}  // namespace
}  // namespace ZELK::UI
