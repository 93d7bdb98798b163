// Phone certification on FakeWebView: which page the flow starts with, the
// pushes and the code phase the model's state causes (posted to the engine
// thread), the scripts of each page, and each page's message table.

#include "ui/sdk/phone_certification_view.h"

#include "ui/sdk/tests/fake_device_models.h"
#include "ui/sdk/tests/screen_harness.h"

#include <gtest/gtest.h>

#include <deque>

namespace ZELK::UI {
namespace {

using Testing::expectMessages;
using Testing::ScreenHarness;
using State = IZELKDeviceManagementServicePhoneCertificationModel::CertificationState;
using Harness = ScreenHarness<ZELKDeviceManagementPhoneCertificationView>;

// Tests the phone certification view on a fake web view, one screen per test, over a fake model
// that logs each call the view makes. The fixture keeps the only strong reference to the model and
// hands the view a weak one, so a test drops the model with `model.reset()`. `makeScreen` routes
// engine tasks before it fires the first page load, so posted work runs when `drainEngine` is
// called. The tests cover which page the flow starts on, the pushes that the model's state queues
// for the engine thread, the scripts each page sends, and the message table each page answers.
// They also cover how the view behaves once its screen or model is gone.
class PhoneCertificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        Harness::useSourcePages();
        model = std::make_shared<Testing::PhoneCertificationModel>();
    }
    // The engine task runner and the HTML resource path are process-wide, and tests swap the
    // runner (see the agreement test), so both are put back here or the next test inherits them.
    void TearDown() override {
        FakeUILibrary::setEngineTaskRunner(nullptr);
        FakeUILibrary::resetHtmlResourcePath();
    }

    // The page load is fired only after `routeEngineTasks`, so the first page's setup goes through
    // the same engine routing as later notices.
    std::unique_ptr<Harness> makeScreen() {
        auto screen = std::make_unique<Harness>(std::make_shared<ZELKDeviceManagementPhoneCertificationView>(
            std::weak_ptr<PhoneCertificationModel>(model)));
        screen->routeEngineTasks();
        screen->fake->firePageLoad();
        return screen;
    }

    std::shared_ptr<Testing::PhoneCertificationModel> model;
};

TEST_F(PhoneCertificationTest, AgreementAnswersItsButtonsAndPushesTheNumberPageOnTheEngineThread) {
    auto screen = makeScreen();
    // With `codeFirst` left at its default, the flow opens on the agreement page.
    EXPECT_EQ(screen->fake->loads().back().page, "phone_certification/html/device_personal_info_popup_2");
    EXPECT_TRUE(screen->newScripts().empty());
    // Each row is a URL, the answer the view must give, and the model calls it must make. Scheme
    // and host match in any letter case. "AGREEMENT" still reaches `onAgreementButton` although
    // the answer is false, so the answer and the call are checked separately. Another host or
    // scheme reaches nothing.
    expectMessages(*screen, model->log,
                   {
                       {"zelksdk://ui?button=agreement_more", true, {"onAgreementMoreButton"}},
                       {"ZELKSDK://UI?button=AGREEMENT", false, {"onAgreementButton"}},
                       {"zelksdk://ui?button=Cancel", true, {"onCancelButton"}},
                       {"zelksdk://ui?button=ok", false, {}},
                       {"zelksdk://other?button=cancel", false, {}},
                       {"https://ui/?button=cancel", false, {}},
                   });

    // The push waits for the engine thread: a notice on another thread only
    // queues it.
    std::deque<std::function<void()>> queued;
    // This runner queues each task and reports it accepted, which stands in for a notice arriving
    // off the engine thread.
    FakeUILibrary::setEngineTaskRunner([&](std::function<void()> task) {
        queued.push_back(std::move(task));
        return true;
    });
    // Any state value other than `PhoneNumberInput` must queue no work.
    model->state->setValue(State(7));
    EXPECT_TRUE(queued.empty()) << "a state other than PhoneNumberInput did something";
    model->state->setValue(State::PhoneNumberInput);
    ASSERT_EQ(queued.size(), 1u);
    // Until the queued task runs, the stack still holds only the agreement page.
    EXPECT_EQ(screen->view->getItemCount(), 1) << "the stack changed off the engine thread";
    screen->fake->postToEngine(std::move(queued.front()));
    screen->drainEngine();
    EXPECT_EQ(screen->view->getItemCount(), 2);
    EXPECT_EQ(screen->fake->loads().back().page, "phone_certification/html/device_identification_3");

    // The agreement below keeps following the state.
    screen->routeEngineTasks();
    // The agreement page is still observing, so a repeated `PhoneNumberInput` pushes a third item
    // on top of the number page.
    model->state->setValue(State::PhoneNumberInput);
    screen->drainEngine();
    EXPECT_EQ(screen->view->getItemCount(), 3);
}

TEST_F(PhoneCertificationTest, NumberPageFillsItsCodesThenEntersItsCodePhaseOnce) {
    auto screen = makeScreen();
    // Push the number page, then load it; its scripts are only checked from its own page load.
    model->state->setValue(State::PhoneNumberInput);
    screen->drainEngine();
    screen->fake->firePageLoad();
    // On load the page gets every country code with "82" chosen.
    EXPECT_EQ(screen->newScripts(), std::vector<std::string>{R"(setCountryCodeList(["82","1"],"82");)"});

    // Quotes in a model string reach the script escaped as `\"`.
    model->numberError->setValue("bad \"number\"");
    EXPECT_EQ(screen->newScripts(),
              std::vector<std::string>{R"(setPhoneNumberInputErrorMessage("bad \"number\"");)"});

    // Entering the code phase writes the country code, a space and the number. It starts the timer
    // with the model's 180, turns resending off and disables the OK button.
    model->state->setValue(State::CodeInput);
    EXPECT_EQ(screen->newScripts(), (std::vector<std::string>{
                                        R"(setPhoneNumber("82 1012345678");)",
                                        "startTimer(180);",
                                        "setEnableResend(false);",
                                        "setOkButtonEnableFromTimer(false);",
                                    }));
    // Scripts follow the order of the notices; the resend flag drives both the resend and
    // OK-button scripts, and turning it on starts no timer.
    model->numberCodeError->setValue("wrong code");
    model->resend->setValue(true);
    EXPECT_EQ(screen->newScripts(), (std::vector<std::string>{
                                        R"(setErrorMessage("wrong code");)",
                                        "setEnableResend(true);",
                                        "setOkButtonEnableFromTimer(true);",
                                    }));
    // A timer change alone sends nothing. Turning resend off then sends the two disabling scripts
    // followed by `startTimer` with the current timer value, here 60.
    model->timer->setValue(60);
    model->resend->setValue(false);
    EXPECT_EQ(screen->newScripts(), (std::vector<std::string>{
                                        "setEnableResend(false);",
                                        "setOkButtonEnableFromTimer(false);",
                                        "startTimer(60);",
                                    }));
    model->state->setValue(State::CodeInput);
    EXPECT_EQ(screen->newScripts(), (std::vector<std::string>{
                                        R"(setPhoneNumber("82 1012345678");)",
                                        "setEnableResend(false);",
                                        "setOkButtonEnableFromTimer(false);",
                                    }))
        << "a second code phase restarts no timer";

    // On the number page `send` passes its query values in order, and absent ones come through
    // empty: "(,)". The button name matches in any case, `ok` passes its code, and the agreement
    // button is not answered.
    expectMessages(*screen, model->log,
                   {
                       {"zelksdk://ui?button=send&country_code=82&phone_number=1012345678", true,
                        {"onSendButton(82,1012345678)"}},
                       {"zelksdk://ui?button=SEND", true, {"onSendButton(,)"}},
                       {"zelksdk://ui?button=resend", true, {"onResendButton"}},
                       {"zelksdk://ui?button=ok&code=123456", true, {"onOkButton(123456)"}},
                       {"zelksdk://ui?button=cancel", true, {"onCancelButton"}},
                       {"zelksdk://ui?button=agreement", false, {}},
                   });
}

TEST_F(PhoneCertificationTest, CodePageFirstFollowsItsFlagsAndOpensOnlyWebAddresses) {
    // The code-first page must escape the quote in this number when it writes it.
    model->codeFirst = true;
    model->phoneNumber = "10\"1";
    auto screen = makeScreen();
    EXPECT_EQ(screen->fake->loads().back().page, "phone_certification/html/device_identification_2");
    // The customer link shows while `customerLink` is at its default. The first fill starts the
    // timer, but here it has no OK-button script.
    EXPECT_EQ(screen->newScripts(), (std::vector<std::string>{
                                        "document.querySelector('#link_customer').style.display = 'block'; ",
                                        R"(setPhoneNumber("82 10\"1");)",
                                        "startTimer(180);",
                                        "setEnableResend(false);",
                                    }));
    // The link's display is read again on each page load.
    model->customerLink = false;
    screen->fake->firePageLoad();
    EXPECT_EQ(screen->newScripts(), (std::vector<std::string>{
                                        "document.querySelector('#link_customer').style.display = 'none'; ",
                                        R"(setPhoneNumber("82 10\"1");)",
                                        "setEnableResend(false);",
                                    }))
        << "a reload restarts no timer";
    // On this page, turning resend off also restarts the timer from the model's value, 180.
    model->codeError->setValue("expired");
    model->resend->setValue(false);
    EXPECT_EQ(screen->newScripts(), (std::vector<std::string>{
                                        R"(setErrorMessage("expired");)",
                                        "setEnableResend(false);",
                                        "startTimer(180);",
                                    }));
    // The code-first page does not push on a state change, so the stack stays at one item.
    model->state->setValue(State::PhoneNumberInput);
    screen->drainEngine();
    EXPECT_EQ(screen->view->getItemCount(), 1) << "the code page does not follow the state";

    // Clears the recorded library calls so the check below sees only those made by the table's
    // messages and the file address.
    FakeUILibrary::clearCalls();
    // `ok` with no code passes an empty code. The customer-center message is answered without
    // calling the model, and `send` belongs to the number page only.
    expectMessages(*screen, model->log,
                   {
                       {"zelksdk://ui?button=resend", true, {"onResendButton"}},
                       {"zelksdk://ui?button=ok&code=987", true, {"onOkButton(987)"}},
                       {"zelksdk://ui?button=ok", true, {"onOkButton()"}},
                       {"zelksdk://ui?button=go_to_customer_center", true, {}},
                       {"zelksdk://ui?button=send", false, {}},
                   });
    // Two customer-center messages are fired, but only one `openBrowser` call with the https
    // address is recorded; the file address opens nothing.
    model->customerCenter = "file:///etc/passwd";
    EXPECT_TRUE(screen->fake->fireScheme("zelksdk://ui?button=go_to_customer_center"));
    EXPECT_EQ(FakeUILibrary::calls(), std::vector<std::string>{"openBrowser:https://help.example.test/center"});

    // Once the model is released, every message on this page goes unanswered.
    model.reset();
    for (const char* url : {"zelksdk://ui?button=resend", "zelksdk://ui?button=ok", "zelksdk://ui?button=cancel"})
        EXPECT_FALSE(screen->fake->fireScheme(url)) << url;
}

// A model that hands out no timer and no resend flag: both code pages fill
// without them (no timer, resending off) instead of failing on the engine
// thread.
TEST_F(PhoneCertificationTest, CodePagesFillWithoutTheModelsTimerAndResendFlag) {
    // With no timer and no resend observable, both code pages must still build their scripts.
    model->timer = nullptr;
    model->resend = nullptr;
    model->codeFirst = true;
    auto codePage = makeScreen();
    EXPECT_EQ(codePage->newScripts(), (std::vector<std::string>{
                                          "document.querySelector('#link_customer').style.display = 'block'; ",
                                          R"(setPhoneNumber("82 1012345678");)",
                                          "setEnableResend(false);",
                                      }));
    // The first screen is dropped before the second is made, so only one view observes the shared
    // model.
    codePage.reset();

    model->codeFirst = false;
    auto numberPage = makeScreen();
    model->state->setValue(State::PhoneNumberInput);
    numberPage->drainEngine();
    numberPage->fake->firePageLoad();
    // Discards the number page's load scripts so only the code-phase scripts are compared.
    numberPage->newScripts();
    model->state->setValue(State::CodeInput);
    // No `startTimer`, and resending and OK stay off.
    EXPECT_EQ(numberPage->newScripts(), (std::vector<std::string>{
                                            R"(setPhoneNumber("82 1012345678");)",
                                            "setEnableResend(false);",
                                            "setOkButtonEnableFromTimer(false);",
                                        }));
}

TEST_F(PhoneCertificationTest, NoticesAfterTheScreenIsGoneDoNothing) {
    auto screen = makeScreen();
    // Holds the state observable directly so it can still be notified after the screen is
    // destroyed.
    auto state = model->state;
    screen.reset();
    // Without a runner, the notice has no engine queue to post to.
    FakeUILibrary::setEngineTaskRunner(nullptr);
    state->setValue(State::PhoneNumberInput);
    // Destroying the screen must have removed its observer from the state.
    EXPECT_EQ(state->observerCount(), 0u);
}

}  // namespace
}  // namespace ZELK::UI
