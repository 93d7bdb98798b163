// The device-management message pop-up on FakeWebView.

#include "ui/sdk/device_message_popup.h"
#include "ui/sdk/message_popup_view.h"

#include "ui/sdk/tests/call_log.h"
#include "ui/sdk/tests/fake_device_models.h"
#include "ui/sdk/tests/screen_harness.h"

#include <gtest/gtest.h>

namespace ZELK::UI {
namespace {

using Testing::CallLog;
using Testing::ScreenHarness;
using Testing::expectMessages;
using Testing::MessageModel;

// The fixture only points the harness at the source pages and resets the HTML path afterwards, so
// no test inherits another's page folder.
class DeviceMessagePopupTest : public ::testing::Test {
protected:
    void SetUp() override { ScreenHarness<ZELKWebViewUI>::useSourcePages(); }
    void TearDown() override { FakeUILibrary::resetHtmlResourcePath(); }
};

// Every text is escaped as a JavaScript string literal, and each button script is sent only when
// its button is enabled.
TEST_F(DeviceMessagePopupTest, MessagePopupEscapesItsTextsAndSendsOnlyTheEnabledButtons) {
    auto model = std::make_shared<MessageModel>();
    // The title holds a quote and a backslash, and the message holds a newline, a tab and a
    // carriage return; the expected scripts show each one as its backslash escape.
    model->title = "Say \"hi\"\\now";
    model->message = "line one\nline\ttwo\r";
    model->confirmText = "O\"K";
    // Only cancel is switched off, so the confirm and close scripts still go out and no cancel
    // script does.
    model->cancelEnabled = false;
    ScreenHarness<ZELKDeviceManagementMessagePopup> screen(std::make_shared<ZELKDeviceManagementMessagePopup>(model));
    EXPECT_EQ(screen.fake->loads()[0].page, "device_management/html/device_service_cancel");
    screen.fake->firePageLoad();
    EXPECT_EQ(screen.newScripts(), (std::vector<std::string>{
                                       R"(setTitle("Say \"hi\"\\now");)",
                                       R"(setErrorMessage1("line one\nline\ttwo\r");)",
                                       R"(setEnableOkButton(true,"O\"K");)",
                                       "setEnableCloseButton(true);",
                                   }));

    // With the title and message empty and every button disabled, a reload sends just
    // setErrorMessage1 with an empty string.
    model->title.clear();
    model->message.clear();
    model->confirmEnabled = model->closeEnabled = false;
    screen.fake->firePageLoad();
    EXPECT_EQ(screen.newScripts(), std::vector<std::string>{R"(setErrorMessage1("");)"})
        << "a reload sends the scripts again; an empty title sends none, the message always one";
}

// Each known button answers true in any letter case; once the model is released it answers false.
TEST_F(DeviceMessagePopupTest, ButtonsAnswerInAnyLetterCaseAndNotWithoutTheModel) {
    auto message = std::make_shared<MessageModel>();
    ScreenHarness<ZELKDeviceManagementMessagePopup> messageScreen(
        std::make_shared<ZELKDeviceManagementMessagePopup>(message));
    // Extra query parameters such as x=1 are ignored. A missing button, an unknown one ("ok"),
    // another host or another scheme answers false and calls nothing.
    expectMessages(messageScreen, message->log,
                   {
                       {"zelksdk://ui?button=confirm", true, {"onConfirmButton"}},
                       {"ZELKSDK://UI?button=CANCEL", true, {"onCancelButton"}},
                       {"zelksdk://ui?button=close&x=1", true, {"onCloseButton"}},
                       {"zelksdk://ui?button=ok", false, {}},
                       {"zelksdk://ui", false, {}},
                       {"zelksdk://other?button=close", false, {}},
                       {"https://ui/?button=close", false, {}},
                   });

    message.reset();
    // Releasing the model turns even a known button's answer to false.
    EXPECT_FALSE(messageScreen.fake->fireScheme("zelksdk://ui?button=confirm"));
}

}  // namespace
}  // namespace ZELK::UI
