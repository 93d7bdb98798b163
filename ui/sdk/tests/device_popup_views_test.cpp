// The device-management pop-ups on FakeWebView: the scripts each sends after
// a load, and its answer to each page message with the model call it makes
// on the engine thread.

#include "ui/sdk/device_join_offer_view.h"
#include "ui/sdk/device_popup_views.h"

#include "ui/sdk/tests/call_log.h"
#include "ui/sdk/tests/fake_device_models.h"
#include "ui/sdk/tests/screen_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ZELK::UI {
namespace {

using Testing::CallLog;
using Testing::RecordingCommand;
using Testing::ScreenHarness;
using Testing::expectMessages;
using Testing::RegisterDoneModel;
using Testing::ErrorModel;
using Testing::ConfirmModel;
using Testing::JoinOfferModel;

// Points the harness at the source pages for each test and resets the HTML path afterwards.
class DevicePopupTest : public ::testing::Test {
protected:
    void SetUp() override { ScreenHarness<ZELKWebViewUI>::useSourcePages(); }
    void TearDown() override { FakeUILibrary::resetHtmlResourcePath(); }
};

// Each pop-up answers only its own buttons, matched in any letter case.
TEST_F(DevicePopupTest, EachPopupAnswersItsButtonsInAnyLetterCase) {
    auto done = std::make_shared<RegisterDoneModel>();
    ScreenHarness<ZELKDeviceManagementRegisteredDoneView> doneScreen(
        std::make_shared<ZELKDeviceManagementRegisteredDoneView>(done));
    // This view's only button is confirm, so close answers false here even though other pop-ups
    // accept it.
    expectMessages(doneScreen, done->log,
                   {
                       {"zelksdk://Ui?button=Confirm", true, {"onConfirmButton"}},
                       {"zelksdk://ui?button=close", false, {}},
                   });

    auto error = std::make_shared<ErrorModel>();
    ScreenHarness<ZELKDeviceManagementErrorMessagePopup> errorScreen(
        std::make_shared<ZELKDeviceManagementErrorMessagePopup>(error));
    // Button values match whole: "back" is not taken for goback.
    expectMessages(errorScreen, error->log,
                   {
                       {"zelksdk://ui?button=GOBACK", true, {"onGoBackButton"}},
                       {"zelksdk://ui?button=close", true, {"onCloseButton"}},
                       {"zelksdk://ui?button=go_to_customer_center", true, {"onCustomerCenterButton"}},
                       {"zelksdk://ui?button=back", false, {}},
                   });

    auto confirm = std::make_shared<ConfirmModel>();
    ScreenHarness<ZELKDeviceManagementSimpleConfirmPopup> confirmScreen(
        std::make_shared<ZELKDeviceManagementSimpleConfirmPopup>(confirm));
    // This pop-up's button is "ok", so "confirm" answers false here.
    expectMessages(confirmScreen, confirm->log,
                   {
                       {"zelksdk://ui?button=OK", true, {"onConfirmButton"}},
                       {"zelksdk://ui?button=confirm", false, {}},
                   });

    auto join = std::make_shared<JoinOfferModel>();
    ScreenHarness<ZELKDeviceManagementServiceJoinOfferView> joinScreen(
        std::make_shared<ZELKDeviceManagementServiceJoinOfferView>(join));
    // The join offer handles join and cancel only, and only on the "ui" host.
    expectMessages(joinScreen, join->log,
                   {
                       {"ZELKSDK://UI?button=JOIN", true, {"join"}},
                       {"zelksdk://ui?button=cancel", true, {"cancel"}},
                       {"zelksdk://ui?button=close", false, {}},
                       {"zelksdk://host?button=join", false, {}},
                   });
    join->join.allowed = false;
    // A refused join command still gets a true answer, but nothing is logged.
    expectMessages(joinScreen, join->log, {{"zelksdk://ui?button=join", true, {}}});

    // Released models: every known button answers false and nothing runs.
    done.reset();
    // With every model released, each known button answers false and nothing runs.
    error.reset();
    confirm.reset();
    join.reset();
    for (const char* url : {"zelksdk://ui?button=confirm", "zelksdk://ui?button=close"}) {
        EXPECT_FALSE(doneScreen.fake->fireScheme(url));
        EXPECT_FALSE(errorScreen.fake->fireScheme(url));
    }
    EXPECT_FALSE(confirmScreen.fake->fireScheme("zelksdk://ui?button=ok"));
    EXPECT_FALSE(joinScreen.fake->fireScheme("zelksdk://ui?button=join"));
}

// Each pop-up sends the setter of a text only when that text is non-empty, except the scripts it
// always sends.
TEST_F(DevicePopupTest, ErrorAndConfirmPopupsSendOnlyTheirNonEmptyTexts) {
    auto error = std::make_shared<ErrorModel>();
    ScreenHarness<ZELKDeviceManagementErrorMessagePopup> errorScreen(
        std::make_shared<ZELKDeviceManagementErrorMessagePopup>(error));
    EXPECT_EQ(errorScreen.fake->loads()[0].page, "device_management/html/device_common_error");
    errorScreen.fake->firePageLoad();
    // With every text empty, the error pop-up sends only the customer-center switch, set to false.
    EXPECT_EQ(errorScreen.newScripts(), std::vector<std::string>{"setEnableCustomerCenterButton(false);"});
    error->title = "T";
    error->code = "E-1";
    error->message1 = "a \"quoted\"\nline";
    error->message2 = "b";
    error->customerCenter = true;
    // The non-empty texts go out as title, code, message 1, message 2, then the switch. The quote
    // and newline are escaped.
    errorScreen.fake->firePageLoad();
    EXPECT_EQ(errorScreen.newScripts(), (std::vector<std::string>{
                                            R"(setTitle("T");)",
                                            R"(setErrorCode("E-1");)",
                                            R"(setErrorMessage1("a \"quoted\"\nline");)",
                                            R"(setErrorMessage2("b");)",
                                            "setEnableCustomerCenterButton(true);",
                                        }));

    auto confirm = std::make_shared<ConfirmModel>();
    ScreenHarness<ZELKDeviceManagementSimpleConfirmPopup> confirmScreen(
        std::make_shared<ZELKDeviceManagementSimpleConfirmPopup>(confirm));
    EXPECT_EQ(confirmScreen.fake->loads()[0].page, "device_management/html/device_popup_1");
    confirmScreen.fake->firePageLoad();
    // The confirm pop-up always sends message 1 and the button label, even when empty. Its
    // setConfirmButton script has no trailing semicolon.
    EXPECT_EQ(confirmScreen.newScripts(),
              (std::vector<std::string>{R"(setErrorMessage1("");)", R"(setConfirmButton(""))"}));
    confirm->label = "O\"K";
    confirm->code = "7";
    confirm->message2 = "</script>";
    confirmScreen.fake->firePageLoad();
    // Message 2 and code are sent only when set, in the order message 1, message 2, code, label.
    // "</script>" is sent as "<\/script>" so it cannot end a script block.
    EXPECT_EQ(confirmScreen.newScripts(), (std::vector<std::string>{
                                              R"(setErrorMessage1("");)",
                                              R"(setErrorMessage2("<\/script>");)",
                                              R"(setErrorCode("7");)",
                                              R"(setConfirmButton("O\"K"))",
                                          }))
        << "the label is escaped like every other text";
}

TEST_F(DevicePopupTest, RegisteredDoneShowsTheLocalDayAndTheEscapedName) {
    // The program's zone is UTC+9 (test_zone.cpp): late in the UTC day the
    // local day is the next one.
    auto model = std::make_shared<RegisterDoneModel>();
    // One second before a UTC midnight is 08:59:59 the next day at UTC+9, so setRegDate shows the
    // later day.
    model->date = std::chrono::system_clock::from_time_t(1709337599);  // 2024-03-01 23:59:59 UTC
    ScreenHarness<ZELKDeviceManagementRegisteredDoneView> screen(
        std::make_shared<ZELKDeviceManagementRegisteredDoneView>(model));
    EXPECT_EQ(screen.fake->loads()[0].page, "device_management/html/device_registration_finish");
    screen.fake->firePageLoad();
    // The name comes from the fake model's default, with its quotes escaped.
    EXPECT_EQ(screen.newScripts(), (std::vector<std::string>{R"(setRegDate("2024-03-02");)",
                                                             R"(setRegDeviceName("My \"desk\" PC");)"}));

    // Early in the UTC day both days agree.
    model->date = std::chrono::system_clock::from_time_t(1709251200);  // 2024-03-01 00:00:00 UTC
    // A time at UTC midnight is 09:00 local on the same day, so this time both days agree.
    screen.fake->firePageLoad();
    const auto scripts = screen.newScripts();
    // Checked before indexing so that an empty result fails cleanly instead of reading past the
    // end.
    ASSERT_FALSE(scripts.empty());
    EXPECT_EQ(scripts[0], R"(setRegDate("2024-03-01");)");
}

TEST_F(DevicePopupTest, JoinOfferSwitchesTheJoinControlOnAfterEveryLoad) {
    auto model = std::make_shared<JoinOfferModel>();
    ScreenHarness<ZELKDeviceManagementServiceJoinOfferView> screen(
        std::make_shared<ZELKDeviceManagementServiceJoinOfferView>(model));
    EXPECT_EQ(screen.fake->loads()[0].page, "device_management/html/device_personal_info_popup_1");
    screen.fake->firePageLoad();
    // Each load switches the join control on, and it still does so after the model is released.
    EXPECT_EQ(screen.newScripts(), std::vector<std::string>{"set_join_enable(true);"});
    model.reset();
    screen.fake->firePageLoad();
    EXPECT_EQ(screen.newScripts(), std::vector<std::string>{"set_join_enable(true);"})
        << "the join control does not depend on the model";
}

}  // namespace
}  // namespace ZELK::UI
