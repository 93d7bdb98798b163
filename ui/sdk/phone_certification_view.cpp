/*
 * Runs the phone certification screen as a root web view holding a stack of page items, each bound
 * to one weakly held model. The root starts on the code input page or on the agreement page,
 * depending on the model. When the model's certification state turns to phone number input, the
 * agreement page pushes a phone number page; that page then switches itself to its code phase when
 * the state turns to code input. Each page's fill pushes model values into its page script and
 * subscribes to the model's variables; each subscription holds its page and the root weakly. Page
 * messages go through one name-to-operation table per page.
 */
#include "ui/sdk/phone_certification_view.h"

#include "ui/localized_page.h"
#include "ui/sdk/country_code_script.h"
#include "ui/sdk/device_page_support.h"
#include "ui/sdk/device_scripts.h"
#include "ui/sdk/item_work.h"
#include "ui/sdk/owner_guard.h"
#include "ui/sdk/safe_opener.h"

namespace ZELK::UI {

namespace {

using Model = PhoneCertificationModel;
using State = Model::CertificationState;
using Agreement = ZELKDeviceManagementPhoneCertificationAgreementView;
using CodeInput = ZELKDeviceManagementPhoneCertificationCodeInputView;
using PhoneNumber = ZELKDeviceManagementPhoneCertificationPhoneNumberCodeInputView;
using DevicePage::Button;
using ItemWork::itemSubscription;

// Builds the setPhoneNumber script from the model's current country code and number; both code
// pages use it so they show the number the same way.
std::string numberScript(Model& model) {
    return DeviceScript::phoneNumber("setPhoneNumber", model.getCountryCode(), model.getPhoneNumber());
}

std::shared_ptr<IZELKWebViewUIItem> firstItem(const std::weak_ptr<Model>& model, ZELKWebViewUIItemDelegate* root,
                                              IZELKWebViewJavascriptController* controller) {
    // Starts false, so if the lambda does not run the agreement page comes first.
    bool codeFirst = false;
    WithModel(model, "phone certification", [&](Model& alive) { codeFirst = alive.startsWithCodeInput(); });
    if (codeFirst) return std::make_shared<CodeInput>(root, controller, model);
    return std::make_shared<Agreement>(root, controller, model);
}

}  // namespace

// The root passes itself as both the item delegate and the script controller of its first item.
ZELKDeviceManagementPhoneCertificationView::ZELKDeviceManagementPhoneCertificationView(std::weak_ptr<Model> model)
    : ZELKRootWebViewUI(firstItem(model, this, this)) {}

// ---- agreement ----

Agreement::ZELKDeviceManagementPhoneCertificationAgreementView(ZELKWebViewUIItemDelegate* root,
                                                               IZELKWebViewJavascriptController* controller,
                                                               std::weak_ptr<Model> model)
    : ZELKBaseWebViewUIItem(getLocalizedHTMLPath("phone_certification/html/device_personal_info_popup_2").c_str(),
                            root, controller),
      model(std::move(model)) {}

// Runs on every fill; assigning stateSubscription drops the previous subscription, so only one
// state listener is live per agreement page.
void Agreement::fill() {
    WithModel(model, "phone certification agreement", [&](Model& alive) {
        // Every notice of PhoneNumberInput pushes one more phone-number page.
        stateSubscription = Core::ChangeVariableSubscriber<State>::create(
            alive.getCertificationState(),
            itemSubscription<State>(rootReference(), weakOwner<Agreement>(this), "phone certification state",
                                    [](Agreement& item, const State& state) {
                                        // Every other state, including code input, is ignored
                                        // here; the pushed phone number page handles code input.
                                        if (state != Model::PhoneNumberInput) return;
                                        // The push is posted to the engine thread with the page
                                        // held weakly, because the state can change on any
                                        // notifying thread.
                                        ItemWork::postToEngine<Agreement>(
                                            item.rootReference(), weakOwner<Agreement>(&item),
                                            "phone certification push", [](Agreement& self) {
                                                // The new page shares this page's root delegate,
                                                // controller and weak model, so it reaches the same
                                                // model.
                                                self.pushItem(std::make_shared<PhoneNumber>(
                                                    self.getItemDelegate(), self.getController(), self.model));
                                            });
                                    }));
    });
}

// Dispatches the page message by name to the matching model operation; "agreement_more" and
// "cancel" are plain actions.
bool Agreement::onSchemeProcess(const std::string& url) {
    return DevicePage::answerButton<Model>("phone certification agreement", url, model,
                                           {
                                               DevicePage::action("agreement_more", &Model::onAgreementMoreButton),
                                               {"agreement",
                                                [](Model& alive, const SchemeMessage&) {
                                                    // This entry runs the agreement operation and
                                                    // reports false, whereas the customer center and
                                                    // send entries below report true.
                                                    alive.onAgreementButton();
                                                    return false;
                                                }},
                                               DevicePage::action("cancel", &Model::onCancelButton),
                                           });
}

// ---- code input ----

CodeInput::ZELKDeviceManagementPhoneCertificationCodeInputView(ZELKWebViewUIItemDelegate* root,
                                                               IZELKWebViewJavascriptController* controller,
                                                               std::weak_ptr<Model> model)
    : ZELKBaseWebViewUIItem(getLocalizedHTMLPath("phone_certification/html/device_identification_2").c_str(), root,
                            controller),
      model(std::move(model)) {}

// Sets the customer link, the number, the timer, the error text and the resend flag, then
// subscribes to the error text and the resend flag.
void CodeInput::fill() {
    WithModel(model, "phone certification code", [&](Model& alive) {
        // Shows or hides the customer center link through its CSS display style, taken from the
        // model on each fill.
        callScript(std::string("document.querySelector('#link_customer').style.display = '") +
                   (alive.isCustomerLinkVisible() ? "block" : "none") + "'; ");
        callScript(numberScript(alive));
        // The timer starts on the first fill only, and again when resending
        // becomes possible no more.
        if (!resendSubscription) DevicePage::startTimer(*this, alive.getTimerValue());
        // Weak references to the root and this page are captured so the subscriptions keep neither
        // alive.
        const std::weak_ptr<ZELKWebViewUI> root = rootReference();
        const std::weak_ptr<CodeInput> self = weakOwner<CodeInput>(this);
        errorSubscription = Core::ChangeVariableSubscriber<std::string>::create(
            alive.getCodeInputErrorMessage(),
            itemSubscription<std::string>(root, self, "phone certification code error",
                                          [](CodeInput& item, const std::string& text) {
                                              item.callScript(DeviceScript::text("setErrorMessage", text));
                                          }));
        // Pushes the current resend flag first, so the page matches the model before any change is
        // notified.
        callScript(DeviceScript::flag("setEnableResend", Core::currentValueOf(alive.getResendEnabled())));
        // Once this subscription is set, the timer check above fails, so a later fill does not
        // restart the timer.
        resendSubscription = Core::ChangeVariableSubscriber<bool>::create(
            alive.getResendEnabled(),
            itemSubscription<bool>(root, self, "phone certification resend", [](CodeInput& item, const bool& enabled) {
                item.callScript(DeviceScript::flag("setEnableResend", enabled));
                // Enabling resend only updates the button; disabling it restarts the countdown.
                if (enabled) return;
                // The model is looked up again because the callback holds only the weak model; the
                // timer uses its current value.
                WithModel(item.model, "phone certification timer", [&](Model& current) {
                    DevicePage::startTimer(item, current.getTimerValue());
                });
            }));
    });
}

// The "ok" entry is a code action, while resend and cancel are plain actions.
bool CodeInput::onSchemeProcess(const std::string& url) {
    return DevicePage::answerButton<Model>(
        "phone certification code", url, model,
        {
            DevicePage::action("resend", &Model::onResendButton),
            DevicePage::codeAction("ok", &Model::onOkButton),
            DevicePage::action("cancel", &Model::onCancelButton),
            {"go_to_customer_center",
             [](Model& alive, const SchemeMessage&) {
                 // Opens the model's customer center address through the safe opener, tagged for
                 // logging, and reports the message handled.
                 SafeOpener::open(alive.getCustomerCenterURL().toString(), "phone certification code");
                 return true;
             }},
        });
}

// ---- phone number and its code ----

PhoneNumber::ZELKDeviceManagementPhoneCertificationPhoneNumberCodeInputView(
    ZELKWebViewUIItemDelegate* root, IZELKWebViewJavascriptController* controller, std::weak_ptr<Model> model)
    : ZELKBaseWebViewUIItem(getLocalizedHTMLPath("phone_certification/html/device_identification_3").c_str(), root,
                            controller),
      model(std::move(model)) {}

// Fills only the number phase; the code phase is set up later by enterCodeInput on the same page
// instead of a new item.
void PhoneNumber::fill() {
    WithModel(model, "phone certification number", [&](Model& alive) {
        const std::weak_ptr<ZELKWebViewUI> root = rootReference();
        const std::weak_ptr<PhoneNumber> self = weakOwner<PhoneNumber>(this);
        stateSubscription = Core::ChangeVariableSubscriber<State>::create(
            alive.getCertificationState(),
            itemSubscription<State>(root, self, "phone certification state", [](PhoneNumber& item, const State& state) {
                // Only the code input state matters here; each such notice posts one more
                // enterCodeInput, which replaces that phase's subscriptions.
                if (state != Model::CodeInput) return;
                ItemWork::postToEngine<PhoneNumber>(item.rootReference(), weakOwner<PhoneNumber>(&item),
                                                      "phone certification code phase",
                                                      [](PhoneNumber& current) { current.enterCodeInput(); });
            }));
        // Sends the country code list together with the model's current code.
        callScript(makeSetCountryCodeListScript(alive.getCountryCodeList(), alive.getCountryCode()));
        // The number phase has its own error variable and script function, separate from the code
        // phase's error message.
        numberErrorSubscription = Core::ChangeVariableSubscriber<std::string>::create(
            alive.getPhoneNumberInputErrorMessage(),
            itemSubscription<std::string>(root, self, "phone certification number error",
                                          [](PhoneNumber& item, const std::string& text) {
                                              item.callScript(
                                                  DeviceScript::text("setPhoneNumberInputErrorMessage", text));
                                          }));
    });
}

// Switches this page to its code phase: shows the number, starts the timer, and binds the code
// error text and the resend flag.
void PhoneNumber::enterCodeInput() {
    WithModel(model, "phone certification code phase", [&](Model& alive) {
        callScript(numberScript(alive));
        // As in the code input page, the timer starts only on the first entry, before
        // codeResendSubscription exists.
        if (!codeResendSubscription) DevicePage::startTimer(*this, alive.getTimerValue());
        const std::weak_ptr<ZELKWebViewUI> root = rootReference();
        const std::weak_ptr<PhoneNumber> self = weakOwner<PhoneNumber>(this);
        codeErrorSubscription = Core::ChangeVariableSubscriber<std::string>::create(
            alive.getPhoneNumberCodeInputErrorMessage(),
            itemSubscription<std::string>(root, self, "phone certification code error",
                                          [](PhoneNumber& item, const std::string& text) {
                                              item.callScript(DeviceScript::text("setErrorMessage", text));
                                          }));
        // One read of the resend flag drives both the resend button and the timer-based ok button;
        // for example, false disables both.
        const bool enabled = Core::currentValueOf(alive.getResendEnabled());
        callScript(DeviceScript::flag("setEnableResend", enabled));
        callScript(DeviceScript::flag("setOkButtonEnableFromTimer", enabled));
        codeResendSubscription = Core::ChangeVariableSubscriber<bool>::create(
            alive.getResendEnabled(),
            itemSubscription<bool>(root, self, "phone certification resend", [](PhoneNumber& item, const bool& now) {
                item.callScript(DeviceScript::flag("setEnableResend", now));
                item.callScript(DeviceScript::flag("setOkButtonEnableFromTimer", now));
                // Disabling resend restarts the countdown from the model's current timer value;
                // enabling it only updates the two buttons.
                if (now) return;
                WithModel(item.model, "phone certification timer", [&](Model& current) {
                    DevicePage::startTimer(item, current.getTimerValue());
                });
            }));
    });
}

// The send entry passes the page's country_code and phone_number values to the model; entries are
// matched by name, so table order does not matter.
bool PhoneNumber::onSchemeProcess(const std::string& url) {
    return DevicePage::answerButton<Model>("phone certification number", url, model,
                                           {
                                               {"send",
                                                [](Model& alive, const SchemeMessage& message) {
                                                    alive.onSendButton(message.value("country_code"),
                                                                       message.value("phone_number"));
                                                    return true;
                                                }},
                                               DevicePage::action("cancel", &Model::onCancelButton),
                                               DevicePage::action("resend", &Model::onResendButton),
                                               DevicePage::codeAction("ok", &Model::onOkButton),
                                           });
}

}  // namespace ZELK::UI
