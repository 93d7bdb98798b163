// The device-flow sign-in and the purchase pop-up on FakeWebView: the scripts
// the sign-in page receives from the model's variables, and each screen's
// answer to page messages with the command it runs on the command worker.

#include "ui/sdk/device_flow_login_view.h"
#include "ui/sdk/purchase_popup_view.h"

#include "ui/sdk/tests/call_log.h"
#include "ui/sdk/tests/fake_commerce_models.h"
#include "ui/sdk/tests/screen_harness.h"
#include "ui/view_ref.h"

#include <gtest/gtest.h>

#include <limits>

namespace ZELK::UI {
namespace {

using Testing::CallLog;
using Testing::MessageCase;
using Testing::RecordingCommand;
using Testing::ScreenHarness;
using std::chrono::seconds;

// Before each test the harness is pointed at the source pages, and after each test the HTML
// resource path is reset, so no test passes its path on to the next one.
class CommerceViewsTest : public ::testing::Test {
protected:
    void SetUp() override { ScreenHarness<ZELKWebViewUI>::useSourcePages(); }
    void TearDown() override { FakeUILibrary::resetHtmlResourcePath(); }
};

// Builds a device-flow model with a fixed code, an address, 300 seconds and an empty error text.
// Its two commands write "signIn" or "close" into log when they run, which is how the message
// tests see which button ran.
std::shared_ptr<ZELKProviderGoogleDeviceFlowViewModel> makeFlowModel(CallLog& log) {
    auto model = std::make_shared<ZELKProviderGoogleDeviceFlowViewModel>();
    model->userCode = std::make_shared<Core::ObservableVariable<std::string>>("ABCD-EFGH");
    model->verificationUrl = std::make_shared<Core::ObservableVariable<std::string>>("https://example.test/device");
    model->remainTime = std::make_shared<Core::ObservableVariable<seconds>>(seconds(300));
    model->errorMessage = std::make_shared<Core::ObservableVariable<std::string>>("");
    model->signInCommand = std::make_shared<RecordingCommand>(log, "signIn");
    model->closeCommand = std::make_shared<RecordingCommand>(log, "close");
    return model;
}

using PurchaseModel = Testing::PurchasePopupModel;

// Fires each case and checks the answer; the commands run on the command
// worker, so the calls are read once the worker has passed a marker.
template <typename View>
void expectCommands(ScreenHarness<View>& screen, CallLog& log, const std::vector<MessageCase>& cases) {
    for (const MessageCase& c : cases) {
        // The log is cleared per case, so each case's calls are compared on their own and not
        // together with the calls of earlier cases.
        log.clear();
        // fireScheme returns whether the view took the message, and that is compared with the
        // case's expected answer.
        EXPECT_EQ(screen.fake->fireScheme(c.url), c.answer) << c.url;
        // The scripts themselves are thrown away. The call serves only as the wait that lets
        // queued commands finish before the log is read.
        screen.newScripts();
        EXPECT_EQ(log.calls(), c.calls) << c.url;
        // Every thread a command ran on must differ from the engine's thread, so a command run
        // inline while the message is handled fails here.
        for (std::thread::id thread : log.threads()) EXPECT_NE(thread, screen.engineThread()) << c.url;
    }
}

// Covers four things: the initUI script sent on load, escaped update scripts for later changes, a
// reload that replaces rather than adds subscriptions, and a released view that no variable change
// reaches.
TEST_F(CommerceViewsTest, DeviceFlowLoadSendsTheModelEscapedAndFollowsItsVariables) {
    CallLog log;
    auto model = makeFlowModel(log);
    ScreenHarness<ZELKProviderGoogleDeviceFlowView> screen(std::make_shared<ZELKProviderGoogleDeviceFlowView>(model));
    // The view asks for its page when it is constructed, before any load event, so loads() already
    // holds one entry.
    EXPECT_EQ(screen.fake->loads()[0].page, "provider_device_flow/html/steamdeck_login");

    // Nothing is followed before a load (scripts would wait for the page),
    // and subscribing fires nothing.
    model->userCode->setValue("before the load");
    // The code is set back before the page loads, so initUI carries the original code. The earlier
    // value leaves no script, because the view only follows the variables after a load.
    model->userCode->setValue("ABCD-EFGH");
    // On load the view sends initUI with the code, the address and the seconds, in that order,
    // with the seconds as a bare number: 300 gives ...,300);.
    screen.fake->firePageLoad();
    EXPECT_EQ(screen.newScripts(),
              std::vector<std::string>{R"(initUI("ABCD-EFGH","https://example.test/device",300);)"});

    // Inside the literal the quote becomes \" and "</" becomes "<\/", so the text cannot end the
    // string or a script block, as the expected updateUserCode shows.
    model->userCode->setValue("X\"Y</script>");
    // The quote in the address is escaped the same way, so the rest of the text stays inside the
    // string literal of updateUrl.
    model->verificationUrl->setValue("https://a.test/\");alert(1);//");
    // Negative seconds are sent as a signed decimal: -5 gives updateTime(-5);.
    model->remainTime->setValue(seconds(-5));
    model->errorMessage->setValue("");  // same text again still notifies
    // showError takes no argument, so the error text itself never reaches the page. Each of the
    // two settings yields one showError(); call.
    model->errorMessage->setValue("<b>secret</b>");
    EXPECT_EQ(screen.newScripts(), (std::vector<std::string>{
                                       R"(updateUserCode("X\"Y<\/script>");)",
                                       R"(updateUrl("https://a.test/\");alert(1);//");)",
                                       "updateTime(-5);",
                                       "showError();",
                                       "showError();",
                                   }));

    // A second load replaces the subscriptions: each change is sent once.
    screen.fake->firePageLoad();
    // The initUI from the second load is drained here, so the next check counts only what the
    // single change sends.
    screen.newScripts();
    model->remainTime->setValue(seconds(299));
    // Exactly one updateTime(299) arrives. If the first load's subscription were still live, the
    // script would appear twice.
    EXPECT_EQ(screen.newScripts(), std::vector<std::string>{"updateTime(299);"});

    // The view released: its subscribers detached, the variables still set
    // without reaching it.
    screen.view->close();
    // No expectation follows. The two settings below only need to run without reaching the closed
    // and released view.
    screen.view.reset();
    model->remainTime->setValue(seconds(1));
    model->errorMessage->setValue("late");
}

// Any zelksdk address is taken, whatever its host or path. Only the button values signin and
// close, matched exactly, run a command, and any other scheme is refused.
TEST_F(CommerceViewsTest, DeviceFlowAnswersEveryZelksdkMessageAndRunsTwoButtonsExactly) {
    CallLog log;
    auto model = makeFlowModel(log);
    ScreenHarness<ZELKProviderGoogleDeviceFlowView> screen(std::make_shared<ZELKProviderGoogleDeviceFlowView>(model));
    screen.fake->firePageLoad();
    // The button value is compared exactly: "SignIn", an empty value, another key and a trailing
    // %27 are all taken but run nothing. The scheme match is case-sensitive, so upper-case ZELKSDK
    // is refused like https and a non-address.
    expectCommands(screen, log,
                   {
                       {"zelksdk://ui?button=signin", true, {"signIn"}},
                       {"zelksdk://anyhost/path?button=close", true, {"close"}},
                       {"zelksdk://ui?button=SignIn", true, {}},
                       {"zelksdk://ui?button=", true, {}},
                       {"zelksdk://ui?other=signin", true, {}},
                       {"zelksdk://ui?button=signin%27", true, {}},
                       {"ZELKSDK://ui?button=signin", false, {}},
                       {"https://ui/?button=signin", false, {}},
                       {"not an address", false, {}},
                   });

    // Once the test's reference is dropped, every answer turns false and a new load writes no
    // initUI. Both results hold only if the view does not keep the model alive.
    model.reset();
    expectCommands(screen, log,
                   {
                       {"zelksdk://ui?button=signin", false, {}},
                       {"zelksdk://ui?button=close", false, {}},
                   });
    screen.fake->firePageLoad();
    EXPECT_EQ(screen.newScripts(), std::vector<std::string>{}) << "a released model fills nothing";
}

// updateTimeScript is static and writes the seconds as a signed decimal. Even the lowest value of
// seconds::rep is printed whole, with its minus sign, without wrapping.
TEST_F(CommerceViewsTest, DeviceFlowSecondsAreSignedDecimals) {
    const struct {
        seconds left;
        std::string script;
    } cases[] = {
        {seconds(300), "updateTime(300);"},
        {seconds(0), "updateTime(0);"},
        {seconds(-1), "updateTime(-1);"},
        {seconds(std::numeric_limits<seconds::rep>::min()), "updateTime(-9223372036854775808);"},
    };
    // Each count of seconds is checked directly against its script text; no view or page is needed
    // for this.
    for (const auto& c : cases) EXPECT_EQ(ZELKProviderGoogleDeviceFlowView::updateTimeScript(c.left), c.script);
}

TEST_F(CommerceViewsTest, PurchasePopupRunsTheCommandOfEachButtonForItsOwnAddressOnly) {
    auto model = std::make_shared<PurchaseModel>();
    ScreenHarness<ZELKIAPGooglePurchasePopupView> screen(std::make_shared<ZELKIAPGooglePurchasePopupView>(model));
    // The popup requests its own page on construction, a different one from the device flow's
    // sign-in page.
    EXPECT_EQ(screen.fake->loads()[0].page, "googleplaystore/html/google_popup_2");
    screen.fake->firePageLoad();
    // The popup writes nothing into its page on load; only the page's messages matter.
    EXPECT_EQ(screen.newScripts(), std::vector<std::string>{}) << "the page is not filled";

    expectCommands(screen, model->log,
                   {
                       {"zelksdk://ui?button=ok", true, {"ok"}},
                       {"zelksdk://ui?button=retry", true, {"retry"}},
                       {"zelksdk://ui?button=close", true, {"close"}},
                       {"zelksdk://ui?button=OK", false, {}},
                       {"zelksdk://UI?button=ok", false, {}},
                       {"ZELKSDK://ui?button=ok", false, {}},
                       {"zelksdk://other?button=ok", false, {}},
                       {"zelksdk://ui?button=cancel", false, {}},
                       {"zelksdk://ui", false, {}},
                       {"https://ui/?button=ok", false, {}},
                   });

    // A command the model no longer hands out runs nothing, and nothing crashes.
    model->retry.reset();
    // With retry gone from the model, the retry address is still taken as true, but nothing is
    // logged. A missing command is skipped rather than run.
    expectCommands(screen, model->log, {{"zelksdk://ui?button=retry", true, {}}});

    // The weak pointer confirms the model is really freed, so the view holds no strong reference
    // that could keep the buttons working.
    std::weak_ptr<PurchaseModel> gone = model;
    model.reset();
    ASSERT_TRUE(gone.expired());
    // The model's own log went with the model, so a separate empty log receives the calls, and
    // none are expected.
    CallLog unused;
    // With the model gone, every button address is refused.
    expectCommands(screen, unused,
                   {
                       {"zelksdk://ui?button=ok", false, {}},
                       {"zelksdk://ui?button=retry", false, {}},
                       {"zelksdk://ui?button=close", false, {}},
                   });
}

// The factory returns a screen for each model. Their pages are checked by the tests above.
TEST_F(CommerceViewsTest, FactoryMakesBothScreensOnTheirPages) {
    CallLog log;
    auto flow = makeFlowModel(log);
    auto purchase = std::make_shared<PurchaseModel>();
    EXPECT_NE(UIFactory::createZELKProviderGoogleDeviceFlowView(flow), nullptr);
    EXPECT_NE(UIFactory::createGooglePurchasePopupView(purchase), nullptr);
}

}  // namespace
}  // namespace ZELK::UI
