// The commerce and verification pages on the real engine, loaded as their
// screens load them, in "en" and "ar": every contract holds and every button's
// address reaches the screen; the fill scripts show the model's texts (quotes
// included) as given; and the verification pages work through their bound
// controls: typed text reaches the model, the buttons switch on as the checks
// pass, clicks run the model's commands and the model's states move the page
// on, on the elements the screens address by XPath.

#include "ui/sdk/device_flow_login_view.h"
#include "ui/sdk/phone_number_verify_view.h"
#include "ui/sdk/purchase_popup_view.h"
#include "ui/sdk/real_name_verify_view.h"
#include "ui/sdk/repayment_view.h"
#include "ui/sdk/tests/call_log.h"
#include "ui/sdk/tests/fake_commerce_models.h"
#include "ui/sdk/tests/engine/page_contract_run.h"

#include "ui/javascript_literal.h"

#include "testsupport/engine/engine_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::UI {
namespace {

using namespace std::chrono_literals;
using EnginePages::PageCase;
using EnginePages::Recorded;
using EnginePages::Seen;
using Testing::CallLog;
using Testing::RecordingCommand;

// Uses the engine-page fixture unchanged; every check below runs on a real page.
class CommercePagesEngineTest : public EnginePages::PagesEngineTest {};

// ---- the page, as a script sees it ----

bool within10s(const std::function<bool()>& condition) {
    // Polls every 20 ms. The condition is tested before the deadline, so a condition that holds at
    // the last check still counts.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The page's answer to `expression` once it is `expected` (10 s at most),
// else its last answer.
std::string pageAnswer(const Seen& seen, const std::string& expression, const std::string& expected) {
    std::string answer;
    within10s([&] {
        // String() turns every result into text, so booleans and numbers compare as "false" or
        // "2".
        const auto reply = PageCheck::evaluateAndWait(*seen.window, "String(" + expression + ")");
        // No reply gives "no reply", an empty error part gives the value, and any other case gives
        // "error: " plus the message. A failing expression therefore shows in the mismatch.
        answer = !reply ? "no reply" : reply->second.empty() ? reply->first : "error: " + reply->second;
        return answer == expected;
    });
    return answer;
}

void expectPage(const Seen& seen, const std::string& expression, const std::string& expected) {
    EXPECT_EQ(pageAnswer(seen, expression, expected), expected) << seen.language << ": " << expression;
}

void run(const Seen& seen, const std::string& script) {
    // Fails when there is no reply or when the script raised an error.
    const auto reply = PageCheck::evaluateAndWait(*seen.window, script);
    EXPECT_TRUE(reply && reply->second.empty()) << seen.language << ": " << script;
}

// The id goes through jsonStringBody, so a quote in it cannot break the generated script.
std::string byId(const std::string& id) { return "document.getElementById(\"" + jsonStringBody(id) + "\")"; }

// Types `text` into an input as a player would: the value, then the event.
void type(const Seen& seen, const std::string& id, const std::string& text) {
    // Setting the value alone fires no event; the dispatched 'input' event is what carries the
    // text to the page's bound handlers.
    run(seen, "var e = " + byId(id) + "; e.value = \"" + jsonStringBody(text) +
                  "\"; e.dispatchEvent(new Event('input'));");
}

void click(const Seen& seen, const std::string& id) { run(seen, byId(id) + ".click();"); }

// The model's commands may run on another thread, so the log is polled for up to 10 s instead of
// checked once.
bool logged(const CallLog& log, const std::string& call) {
    return within10s([&] {
        const auto calls = log.calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    });
}

// ---- models ----

using PurchaseModel = Testing::PurchasePopupModel;

// Logs only the next button; the tests read the typed texts from the model's own observables.
class RealNameModel : public ZELKRealNameVerifyModel {
public:
    void onNextButton() override { log.add("next"); }
    CallLog log;
};

// Sends a code, accepts it and finishes as soon as asked.
class PhoneModel : public ZELKPhoneNumberVerifyModel {
public:
    void onPageLoaded() override {}
    std::string getVerifiedNoticeText() override { return "Code \"accepted\""; }
    std::string getSendButtonText() override { return "Send again"; }
    std::string getTimeoutNoticeText() override { return "Time is up"; }
    // Marks the code as sent, shows the notice and starts 150 seconds, which the page shows as
    // "02:30".
    void onSendAuthCodeButton() override {
        log.add("send");
        authCodeSent->setValue(true);
        noticeVisible->setValue(true);
        remainSeconds->setValue(150);
    }
    void onCheckAuthCodeButton() override {
        log.add("check");
        // Marking the code verified is what swaps the countdown notice for getVerifiedNoticeText.
        authCodeVerified->setValue(true);
    }
    void onFinishConfirmButton() override {
        log.add("finish");
        verifyFinished->setValue(true);
    }
    void onNextButton() override { log.add("next"); }
    CallLog log;
};

// Checks the contracts of the repayment, device-flow and purchase pages, plus the per-language
// checks of two of them, then counts the model calls made across both languages.
TEST_F(CommercePagesEngineTest, RepaymentDeviceFlowAndPurchasePagesKeepTheirContracts) {
    CallLog log;
    auto repay = std::make_shared<ZELKRePayModel>();
    // Both kinds of quote in the guide text check that it reaches the page unescaped on screen.
    repay->guide = {"It's \"first\"", "second"};
    // Not a web address: no desktop browser starts from these tests.
    repay->customerInfo = {"CS-1", "file:///nonexistent/center"};
    // Builds one purchase. Status 1 and 0 give one disabled button and one open button, and the
    // click below expects the open one to be p2.
    auto purchase = [](const char* id, std::int32_t status) {
        ZELKRepayPurchaseModelObject value;
        value.id = id;
        value.name = "Gem's \"pack\"";
        value.period = "2026-01";
        value.price = "$1";
        value.buttonStatus = status;
        return std::make_shared<RepayPurchaseVariable>(value);
    };
    repay->marketList->setValue({{1, "Market 'A'", {purchase("p1", 1), purchase("p2", 0)}}});
    repay->unavailableMarkets = {{2, "Closed", 3}};
    // Refresh and game-start go to the shared log, which is counted per call at the end.
    repay->refreshListCallback = [&log] { log.add("refresh_list"); };
    repay->gameStartCallback = [&log] { log.add("game_start"); };
    CallLog repaid;
    // Logs the market name and the purchase id, so the click can be matched to one purchase.
    repay->resultCallback = [&repaid](const ZELKRepayMarketModelObject& market,
                                      const ZELKRepayPurchaseModelObject& bought) {
        repaid.add("repay " + market.getMarketName() + "/" + bought.getId());
    };

    auto flow = std::make_shared<ZELKProviderGoogleDeviceFlowViewModel>();
    flow->userCode = std::make_shared<Core::ObservableVariable<std::string>>("AB'CD \"x\"");
    flow->verificationUrl = std::make_shared<Core::ObservableVariable<std::string>>("https://example.test/device");
    // 300 seconds is shown as "5:00".
    flow->remainTime = std::make_shared<Core::ObservableVariable<std::chrono::seconds>>(std::chrono::seconds(300));
    flow->errorMessage = std::make_shared<Core::ObservableVariable<std::string>>("");
    flow->signInCommand = std::make_shared<RecordingCommand>(log, "signin");
    flow->closeCommand = std::make_shared<RecordingCommand>(log, "close");

    auto popup = std::make_shared<PurchaseModel>();

    const std::vector<PageCase> pages = {
        {"re_pay", EnginePages::recorded<ZELKRePayView>(std::weak_ptr<ZELKRePayModel>(repay)),
         [&](const std::shared_ptr<Seen>& seen) {
             ASSERT_TRUE(EnginePages::settle(*seen)) << seen->language;
             expectPage(*seen, "document.getElementById('guide_first').textContent", "It's \"first\"");
             expectPage(*seen,
                        "document.querySelectorAll('#market_list .purchase').length + '|' + "
                        "document.querySelector('#market_list .purchase .name').textContent + '|' + "
                        "document.getElementById('repaid_count').textContent + '/' + "
                        "document.getElementById('total_count').textContent",
                        "2|Gem's \"pack\"|1/5");
             // The open purchase's button pays it again on the screen's worker.
             repaid.clear();
             run(*seen, "document.querySelector('#market_list .purchase button:not([disabled])').click();");
             EXPECT_TRUE(logged(repaid, "repay Market 'A'/p2")) << seen->language;
         }},
        {"google_popup_2",
         EnginePages::recorded<ZELKIAPGooglePurchasePopupView>(std::weak_ptr<IZELKIAPGooglePurchasePopupModel>(popup))},
        {"steamdeck_login",
         EnginePages::recorded<ZELKProviderGoogleDeviceFlowView>(std::weak_ptr<ZELKProviderGoogleDeviceFlowViewModel>(flow)),
         [&](const std::shared_ptr<Seen>& seen) {
             ASSERT_TRUE(EnginePages::settle(*seen)) << seen->language;
             expectPage(*seen,
                        "document.getElementById('user_code').textContent + '|' + "
                        "document.getElementById('remain_time').textContent",
                        "AB'CD \"x\"|5:00");
             // Any non-empty error removes the hide class. Resetting it to "" afterwards lets the
             // next language start with no error.
             flow->errorMessage->setValue("any");
             expectPage(*seen, "document.getElementById('error').classList.contains('hide')", "false");
             flow->errorMessage->setValue("");
         }},
    };
    // Runs every page in each language with its checks; an empty list means every contract held.
    EXPECT_EQ(problemsOf(pages), std::vector<std::string>{});
    const auto calls = log.calls();
    // Each of these is expected twice, once per language run.
    for (const char* call : {"refresh_list", "signin", "close"})
        EXPECT_EQ(std::count(calls.begin(), calls.end(), call), 2) << call;
    // The purchase pop-up's three buttons, in this order, once per language.
    EXPECT_EQ(popup->log.calls(), (std::vector<std::string>{"ok", "retry", "close", "ok", "retry", "close"}));
}

TEST_F(CommercePagesEngineTest, VerificationPagesWorkThroughTheirBoundControls) {
    // Each language run creates its own model in its factory. Capturing by reference lets the
    // checks reach the current one.
    std::shared_ptr<RealNameModel> realName;
    std::shared_ptr<PhoneModel> phone;
    const std::vector<PageCase> pages = {
        {"china_auth_name",
         [&](const std::shared_ptr<Seen>& seen) {
             realName = std::make_shared<RealNameModel>();
             return std::make_shared<Recorded<ZELKRealNameVerifyView>>(
                 seen, std::weak_ptr<IZELKRealNameVerifyModel>(realName));
         },
         [&](const std::shared_ptr<Seen>& seen) {
             ASSERT_TRUE(EnginePages::settle(*seen)) << seen->language;
             const std::string controls =
                 "['name', 'IDNumber', 'ZELKcheck_1', 'btn_1'].map(function(id) { "
                 "return document.getElementById(id).disabled; }).join()";
             // The confirm button's class and disabled state together show whether it is switched
             // on.
             const std::string confirm = byId("btn_1") + ".className + '|' + " + byId("btn_1") + ".disabled";
             expectPage(*seen, confirm, "ZELKbtn|true");
             type(*seen, "name", "LiLei");
             type(*seen, "IDNumber", "11010519491231002X");
             EXPECT_TRUE(within10s([&] { return realName->getIDNumber()->getValue() == "11010519491231002X"; }));
             EXPECT_EQ(realName->getName()->getValue(), "LiLei");
             // Valid texts alone do not switch confirm on; the consent box must be ticked too.
             expectPage(*seen, confirm, "ZELKbtn|true");
             click(*seen, "ZELKcheck_1");
             expectPage(*seen, confirm, "ZELKbtn btn_on|false");
             click(*seen, "btn_1");
             EXPECT_TRUE(logged(realName->log, "next")) << seen->language;
             // After next, all four controls stay disabled until the model answers.
             expectPage(*seen, controls, "true,true,true,true");
             // An error message re-enables the controls and marks the ID row with the text, quotes
             // kept.
             realName->getErrorMessage()->setValue("ID \"not\" found");
             expectPage(*seen,
                        byId("IDNumber") + ".parentNode.className + '|' + " + byId("IDNumber") +
                            ".parentNode.querySelector('p').textContent",
                        "row error|ID \"not\" found");
             expectPage(*seen, controls, "false,false,false,false");
         }},
        {"china_auth",
         [&](const std::shared_ptr<Seen>& seen) {
             phone = std::make_shared<PhoneModel>();
             return std::make_shared<Recorded<ZELKPhoneNumberVerifyView>>(
                 seen, std::weak_ptr<IZELKPhoneNumberVerifyModel>(phone));
         },
         [&](const std::shared_ptr<Seen>& seen) {
             ASSERT_TRUE(EnginePages::settle(*seen)) << seen->language;
             const std::string send = byId("send_1") + ".disabled + '|' + " + byId("send_1") + ".style.color";
             const std::string notice = "document.querySelector('.cntdown')";
             // The send button is disabled and grey until a phone number is typed, then enabled
             // and blue.
             expectPage(*seen, send, "true|rgb(128, 128, 128)");
             type(*seen, "phoneNumber_1", "13800138000");
             expectPage(*seen, send, "false|rgb(20, 117, 219)");
             click(*seen, "send_1");
             EXPECT_TRUE(logged(phone->log, "send")) << seen->language;
             // Sent: the code input opens, the countdown shows, and at 150
             // seconds the send button is back with the model's caption.
             expectPage(*seen,
                        byId("authCode_1") + ".disabled + '|' + " + notice + ".textContent + '|' + " + notice +
                            ".style.visibility + '|' + " + byId("send_1") + ".textContent + '|' + " + byId("send_1") +
                            ".disabled",
                        "false|02:30|visible|Send again|false");
             type(*seen, "authCode_1", "123456");
             // Typing the code is enough to switch the confirm button on.
             expectPage(*seen, byId("btn_confirm_1") + ".className", "btn_confirm btn_on");
             click(*seen, "btn_confirm_1");
             EXPECT_TRUE(logged(phone->log, "check")) << seen->language;
             // After verification the countdown notice takes the complete class and the model's
             // verified text.
             expectPage(*seen, notice + ".className + '|' + " + notice + ".textContent",
                        "cntdown complete|Code \"accepted\"");
             const std::string finish = byId("btn_confirm_2") + ".className + '|' + " + byId("btn_confirm_2") + ".disabled";
             // Finishing needs the second consent box, just as the first step did.
             expectPage(*seen, finish, "ZELKbtn|true");
             click(*seen, "ZELKcheck_2");
             expectPage(*seen, finish, "ZELKbtn btn_on|false");
             click(*seen, "btn_confirm_2");
             EXPECT_TRUE(logged(phone->log, "finish")) << seen->language;
             // Finishing shows the loading element and opens the pop-up holding btn_next.
             expectPage(*seen,
                        "document.querySelector('.loading').className + '|' + "
                        "document.querySelector('.pop_wrap').className",
                        "loading|pop_wrap open");
             click(*seen, "btn_next");
             EXPECT_TRUE(logged(phone->log, "next")) << seen->language;
         }},
    };
    // Both verification pages must pass every contract and check in each language.
    EXPECT_EQ(problemsOf(pages), std::vector<std::string>{});
}

}  // namespace
}  // namespace ZELK::UI
