// Change of phone number on FakeWebView: the three pages in turn as the
// model's state moves (pushes posted to the engine thread), their scripts,
// and each page's message table.

#include "ui/sdk/change_phone_number_view.h"

#include "core/logger.h"
#include "testsupport/isolated_env.h"
#include "ui/sdk/tests/fake_device_models.h"
#include "ui/sdk/tests/screen_harness.h"

#include <gtest/gtest.h>

namespace ZELK::UI {
namespace {

using Testing::expectMessages;
using Testing::ScreenHarness;
using State = IZELKDeviceManagementPhoneNumberChangeModel::PhoneNumberChangeState;
using Harness = ScreenHarness<ZELKDeviceManagementChangePhoneNumberView>;

// Each test starts on the check page: source pages, the view on a fresh model, engine tasks routed
// and the first page loaded.
class ChangePhoneNumberTest : public ::testing::Test {
protected:
    void SetUp() override {
        Harness::useSourcePages();
        model = std::make_shared<Testing::PhoneNumberChangeModel>();
        screen = std::make_unique<Harness>(
            std::make_shared<ZELKDeviceManagementChangePhoneNumberView>(std::weak_ptr<PhoneNumberChangeModel>(model)));
        // Engine-thread tasks go to the harness, so the tests run the posted pushes themselves
        // with drainEngine.
        screen->routeEngineTasks();
        screen->fake->firePageLoad();
    }
    void TearDown() override {
        // The screen goes first, then the global engine runner and page path are put back, so
        // later tests start from the library's defaults.
        screen.reset();
        FakeUILibrary::setEngineTaskRunner(nullptr);
        FakeUILibrary::resetHtmlResourcePath();
    }

    // Moves the flow on and loads the page pushed for it.
    void moveTo(State state) {
        // Order matters: the state change posts the push, draining runs it, and only the page load
        // makes the new page send its scripts.
        model->state->setValue(state);
        screen->drainEngine();
        screen->fake->firePageLoad();
    }

    std::shared_ptr<Testing::PhoneNumberChangeModel> model;
    std::unique_ptr<Harness> screen;
};

TEST_F(ChangePhoneNumberTest, CheckPageShowsTheNumberAndSwitchesItsConfirmOffBeforeTheModelHears) {
    EXPECT_EQ(screen->fake->loads().back().page, "phone_certification/html/device_change_1");
    EXPECT_EQ(screen->newScripts(), std::vector<std::string>{R"(setPhoneNumber("82 1012345678");)"});
    expectMessages(*screen, model->log,
                   {
                       {"zelksdk://ui?button=cancel", true, {"onCancelButton"}},
                       {"ZelkSdk://Ui?button=OK", true, {"onConfirmButton"}},
                       {"zelksdk://ui?button=close", true, {"onCloseButton"}},
                       {"zelksdk://ui?button=resend", false, {}},
                   });
    EXPECT_EQ(screen->newScripts(), std::vector<std::string>{"setConfirmBtn(false)"});
    model->state->setValue(State::NewNumberInput);
    screen->drainEngine();
    EXPECT_EQ(screen->view->getItemCount(), 1) << "the check page moves on only to the code page";
}

TEST_F(ChangePhoneNumberTest, CodePageStartsItsTimerOnceAndHandsOverToTheNewNumberPage) {
    // With customerLink set, the code page first reveals the customer-centre link on load.
    model->customerLink = true;
    // Drops the scripts so far, so the next check sees only the code page's.
    screen->newScripts();
    moveTo(State::CurrentNumberCodeInput);
    EXPECT_EQ(screen->view->getItemCount(), 2);
    EXPECT_EQ(screen->fake->loads().back().page, "phone_certification/html/device_change_2");
    EXPECT_EQ(screen->newScripts(), (std::vector<std::string>{
                                        "document.getElementsByClassName('link_customer')[0].style.display = 'block';",
                                        R"(setPhoneNumber("82 1012345678");)",
                                        "startTimer(180);",
                                        "setEnableResend(true);",
                                    }));
    // A second load repeats the number and the resend state but not startTimer(180), so the timer
    // starts once per page.
    screen->fake->firePageLoad();
    EXPECT_EQ(screen->newScripts(),
              (std::vector<std::string>{R"(setPhoneNumber("82 1012345678");)", "setEnableResend(true);"}))
        << "a reload restarts no timer";
    model->codeError->setValue("a \"bad\" code");
    // Turning resend off sends setEnableResend(false), followed by a fresh startTimer(180), after
    // the quoted error text.
    model->resend->setValue(false);
    EXPECT_EQ(screen->newScripts(), (std::vector<std::string>{
                                        R"(setErrorMessage("a \"bad\" code");)",
                                        "setEnableResend(false);",
                                        "startTimer(180);",
                                    }));

    // Cleared so that the only library call left is the browser opened by the customer-centre
    // message, which is answered true with no model call.
    FakeUILibrary::clearCalls();
    expectMessages(*screen, model->log,
                   {
                       {"zelksdk://ui?button=ok&code=4321", true, {"onCodeOkButton(4321)"}},
                       {"zelksdk://ui?button=resend", true, {"onResendButton"}},
                       {"zelksdk://ui?button=cancel", true, {"onCancelButton"}},
                       {"zelksdk://ui?button=close", true, {"onCloseButton"}},
                       {"zelksdk://ui?button=go_to_customer_center", true, {}},
                       {"zelksdk://ui?button=send", false, {}},
                   });
    EXPECT_EQ(FakeUILibrary::calls(), std::vector<std::string>{"openBrowser:https://help.example.test/center"});

    // The code page hands the resend flag over to the new-number page.
    moveTo(State::NewNumberInput);
    EXPECT_EQ(screen->view->getItemCount(), 3);
    EXPECT_EQ(screen->fake->loads().back().page, "phone_certification/html/device_change_3");
    // The new-number page opens with send off, since resend was last set false on the code page.
    EXPECT_EQ(screen->newScripts(), (std::vector<std::string>{
                                        R"(setCurrentPhoneNumber("82 1012345678");)",
                                        "setEnableSendButton(false);",
                                        R"(setCountryCodeList(["82","1"],"1");)",
                                    }));
    model->resend->setValue(true);
    // Each later change to the flag sends exactly one script.
    EXPECT_EQ(screen->newScripts(), std::vector<std::string>{"setEnableSendButton(true);"});
}

// A model that hands out no timer and no resend flag: the code and
// new-number pages fill without them (no timer, buttons off).
TEST_F(ChangePhoneNumberTest, CodePagesFillWithoutTheModelsTimerAndResendFlag) {
    // Both members are nulled before the code page loads; the page then sends no startTimer, turns
    // resend off and hides the customer link.
    model->timer = nullptr;
    model->resend = nullptr;
    screen->newScripts();
    moveTo(State::CurrentNumberCodeInput);
    EXPECT_EQ(screen->newScripts(), (std::vector<std::string>{
                                        "document.getElementsByClassName('link_customer')[0].style.display = 'none';",
                                        R"(setPhoneNumber("82 1012345678");)",
                                        "setEnableResend(false);",
                                    }));
    moveTo(State::NewNumberInput);
    EXPECT_EQ(screen->newScripts(), (std::vector<std::string>{
                                        R"(setCurrentPhoneNumber("82 1012345678");)",
                                        "setEnableSendButton(false);",
                                        R"(setCountryCodeList(["82","1"],"1");)",
                                    }));
}

// The next page's folder gone by the time the flow moves on: the push is
// logged with the folder and dropped on the engine thread, and the check
// page stays on top.
TEST_F(ChangePhoneNumberTest, APushedPageWhoseFolderIsMissingIsLoggedAndTheCheckPageStays) {
    // An empty temporary folder serves as the page path, so the code page's folder is missing when
    // the push runs.
    TestSupport::TempDir pages("pages");
    FakeUILibrary::setHtmlResourcePath(pages.path());
    // Core logging is switched on only around the push, with stderr captured, so the message can
    // be searched below.
    Core::Logger::LogSetting::setUseZelkCoreLog(true);
    ::testing::internal::CaptureStderr();
    model->state->setValue(State::CurrentNumberCodeInput);
    screen->drainEngine();
    const std::string log = ::testing::internal::GetCapturedStderr();
    Core::Logger::LogSetting::setUseZelkCoreLog(false);
    EXPECT_EQ(screen->view->getItemCount(), 1);
    EXPECT_EQ(screen->fake->loads().back().page, "phone_certification/html/device_change_1");
    EXPECT_NE(log.find("phone change push: "), std::string::npos) << log;
    // The log names the missing folder as a full path under the temporary one.
    EXPECT_NE(log.find((pages / "phone_certification/html").string()), std::string::npos) << log;
}

TEST_F(ChangePhoneNumberTest, NewNumberPageReportsBothErrorsAndAnswersItsButtons) {
    moveTo(State::CurrentNumberCodeInput);
    moveTo(State::NewNumberInput);
    screen->newScripts();
    screen->fake->firePageLoad();
    EXPECT_EQ(screen->newScripts(),
              (std::vector<std::string>{"setEnableSendButton(true);", R"(setCountryCodeList(["82","1"],"1");)"}))
        << "a reload shows the current number no more";
    // Texts are written as escaped string literals: the newline becomes \n and "</script>" becomes
    // "<\/script>", so neither can break out of the surrounding script.
    model->numberError->setValue("bad\nnumber");
    model->numberCodeError->setValue("</script>");
    EXPECT_EQ(screen->newScripts(), (std::vector<std::string>{
                                        R"(setPhoneNumberInputErrorMessage("bad\nnumber");)",
                                        R"(setCodeInputErrorMessage("<\/script>");)",
                                    }));
    // Missing query values reach the model as empty arguments, as in onSendButton(,) and
    // onNewNumberOkButton().
    expectMessages(*screen, model->log,
                   {
                       {"zelksdk://ui?button=agreement_more", true, {"onAgreementMoreButton"}},
                       {"zelksdk://ui?button=send&country_code=1&phone_number=5551234", true,
                        {"onSendButton(1,5551234)"}},
                       {"zelksdk://ui?button=send", true, {"onSendButton(,)"}},
                       {"zelksdk://ui?button=ok&code=77", true, {"onNewNumberOkButton(77)"}},
                       {"zelksdk://ui?button=ok", true, {"onNewNumberOkButton()"}},
                       {"zelksdk://ui?button=cancel", true, {"onCancelButton"}},
                       {"zelksdk://ui?button=close", true, {"onCloseButton"}},
                       {"zelksdk://ui?button=resend", false, {}},
                   });
    // With its last owner gone, the view answers false even to close.
    model.reset();
    EXPECT_FALSE(screen->fake->fireScheme("zelksdk://ui?button=close"));
}

}  // namespace
}  // namespace ZELK::UI
