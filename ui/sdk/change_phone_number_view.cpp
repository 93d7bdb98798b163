/*
 * Builds the three-page flow for changing the certified phone number on a root web view: the
 * current number, the code sent to it, and the new number with its code. The root starts with the
 * check item. Each item's fill subscribes to the model's state and, when the state reaches the
 * next step, posts a push of the next item to the engine, passing on its own model, delegate and
 * controller. Page messages are answered by per-page button tables that map button names to model
 * calls. Subscriptions and posted work hold the root and the item weakly through itemSubscription
 * and postToEngine.
 */
#include "ui/sdk/change_phone_number_view.h"

#include "ui/localized_page.h"
#include "ui/sdk/country_code_script.h"
#include "ui/sdk/device_page_support.h"
#include "ui/sdk/device_scripts.h"
#include "ui/sdk/item_work.h"
#include "ui/sdk/owner_guard.h"
#include "ui/sdk/safe_opener.h"

namespace ZELK::UI {

namespace {

using Model = PhoneNumberChangeModel;
using State = Model::PhoneNumberChangeState;
using Check = ZELKDeviceManagementChangePhoneNumberCheckView;
using Code = ZELKDeviceManagementChangePhoneNumberInputCodeView;
using NewNumber = ZELKDeviceManagementChangePhoneNumberInputChangePhoneNumberView;
using ItemWork::itemSubscription;

// Builds the named page call with the model's country code and number, for example setPhoneNumber
// on the first two pages and setCurrentPhoneNumber on the third.
std::string numberScript(const char* function, Model& model) {
    return DeviceScript::phoneNumber(function, model.getCountryCode(), model.getPhoneNumber());
}

// "close" and "cancel" on every page of the flow.
DevicePage::Button<Model> cancelRow() { return DevicePage::action("cancel", &Model::onCancelButton); }
DevicePage::Button<Model> closeRow() { return DevicePage::action("close", &Model::onCloseButton); }

}  // namespace

// The root passes itself as both delegate and controller, so the first item and every item pushed
// after it act on this root's web view and stack.
ZELKDeviceManagementChangePhoneNumberView::ZELKDeviceManagementChangePhoneNumberView(std::weak_ptr<Model> model)
    : ZELKRootWebViewUI(std::make_shared<Check>(std::move(model), this, this)) {}

// ---- current number ----

Check::ZELKDeviceManagementChangePhoneNumberCheckView(std::weak_ptr<Model> model, ZELKWebViewUIItemDelegate* delegate,
                                                      IZELKWebViewJavascriptController* controller)
    : ZELKBaseWebViewUIItem(getLocalizedHTMLPath("phone_certification/html/device_change_1").c_str(), delegate,
                            controller),
      model(std::move(model)) {}

// Every fill shows the current number and replaces the state subscription, dropping any earlier
// one.
void Check::fill() {
    WithModel(model, "phone change check", [&](Model& alive) {
        callScript(numberScript("setPhoneNumber", alive));
        stateSubscription = Core::ChangeVariableSubscriber<State>::create(
            alive.getPhoneNumberChangeState(),
            itemSubscription<State>(rootReference(), weakOwner<Check>(this), "phone change state",
                                    [](Check& item, const State& state) {
                                        // Only CurrentNumberCodeInput moves the flow on; every
                                        // other state is ignored by this page.
                                        if (state != Model::CurrentNumberCodeInput) return;
                                        // The push is posted rather than done inside the notice,
                                        // because the notice may arrive on a model thread while
                                        // the stack belongs to the engine thread.
                                        ItemWork::postToEngine<Check>(
                                            item.rootReference(), weakOwner<Check>(&item), "phone change push",
                                            [](Check& self) {
                                                // The code page gets this item's model, delegate and
                                                // controller, so it lands on the same root.
                                                self.pushItem(std::make_shared<Code>(
                                                    self.model, self.getItemDelegate(), self.getController()));
                                            });
                                    }));
    });
}

bool Check::onSchemeProcess(const std::string& url) {
    return DevicePage::answerButton<Model>("phone change check", url, model,
                                           {
                                               cancelRow(),
                                               {"ok",
                                                [this](Model& alive, const SchemeMessage&) {
                                                    // The page's confirm button is switched off before
                                                    // the model handles the confirmation.
                                                    callScript("setConfirmBtn(false)");
                                                    alive.onConfirmButton();
                                                    return true;
                                                }},
                                               closeRow(),
                                           });
}

// ---- code for the current number ----

Code::ZELKDeviceManagementChangePhoneNumberInputCodeView(std::weak_ptr<Model> model,
                                                         ZELKWebViewUIItemDelegate* delegate,
                                                         IZELKWebViewJavascriptController* controller)
    : ZELKBaseWebViewUIItem(getLocalizedHTMLPath("phone_certification/html/device_change_2").c_str(), delegate,
                            controller),
      model(std::move(model)) {}

// The base load runs first; the customer link's display is then set to block or none from the
// model, and the script is skipped when the model is gone.
void Code::loadInto(IZELKWebViewContentLoader* loader) {
    ZELKBaseWebViewUIItem::loadInto(loader);
    WithModel(model, "phone change code", [&](Model& alive) {
        callScript(std::string("document.getElementsByClassName('link_customer')[0].style.display = '") +
                   (alive.isCustomerLinkVisible() ? "block" : "none") + "';");
    });
}

void Code::fill() {
    WithModel(model, "phone change code", [&](Model& alive) {
        // root and self are taken once and shared by the three subscriptions below.
        const std::weak_ptr<ZELKWebViewUI> root = rootReference();
        const std::weak_ptr<Code> self = weakOwner<Code>(this);
        callScript(numberScript("setPhoneNumber", alive));
        stateSubscription = Core::ChangeVariableSubscriber<State>::create(
            alive.getPhoneNumberChangeState(),
            itemSubscription<State>(root, self, "phone change state", [](Code& item, const State& state) {
                // Only NewNumberInput moves on from this page; the push again goes through the
                // engine.
                if (state != Model::NewNumberInput) return;
                ItemWork::postToEngine<Code>(item.rootReference(), weakOwner<Code>(&item), "phone change push",
                                               [](Code& current) {
                                                   // From now on only the new-number page follows the flag.
                                                   current.resendSubscription.reset();
                                                   // The new-number page gets the same model, delegate
                                                   // and controller as this page.
                                                   current.pushItem(std::make_shared<NewNumber>(
                                                       current.model, current.getItemDelegate(),
                                                       current.getController()));
                                               });
            }));
        // The countdown starts only on the first fill, so a later fill does not restart it; after
        // that, restarts come only from the resend flag turning false.
        if (!filledBefore) {
            filledBefore = true;
            DevicePage::startTimer(*this, alive.getTimerValue());
        }
        // Each change of the code error message is written to the page through setErrorMessage.
        errorSubscription = Core::ChangeVariableSubscriber<std::string>::create(
            alive.getCodeInputErrorMessage(),
            itemSubscription<std::string>(root, self, "phone change code error",
                                          [](Code& item, const std::string& text) {
                                              item.callScript(DeviceScript::text("setErrorMessage", text));
                                          }));
        // The current flag is written once before subscribing, so the page matches the model even
        // if no change ever arrives.
        callScript(DeviceScript::flag("setEnableResend", Core::currentValueOf(alive.getResendEnabled())));
        resendSubscription = Core::ChangeVariableSubscriber<bool>::create(
            alive.getResendEnabled(),
            itemSubscription<bool>(root, self, "phone change resend", [](Code& item, const bool& enabled) {
                item.callScript(DeviceScript::flag("setEnableResend", enabled));
                if (enabled) return;
                WithModel(item.model, "phone change timer", [&](Model& current) {
                    DevicePage::startTimer(item, current.getTimerValue());
                });
            }));
    });
}

// ok goes through codeAction, resend and the two closing buttons map straight to model calls, and
// go_to_customer_center opens the model's address.
bool Code::onSchemeProcess(const std::string& url) {
    return DevicePage::answerButton<Model>("phone change code", url, model,
                                           {
                                               cancelRow(),
                                               DevicePage::codeAction("ok", &Model::onCodeOkButton),
                                               DevicePage::action("resend", &Model::onResendButton),
                                               closeRow(),
                                               {"go_to_customer_center",
                                                [](Model& alive, const SchemeMessage&) {
                                                    // The message's own fields are not used; the address
                                                    // comes only from the model.
                                                    SafeOpener::open(alive.getCustomerCenterURL().toString(),
                                                                     "phone change code");
                                                    return true;
                                                }},
                                           });
}

// ---- new number ----

NewNumber::ZELKDeviceManagementChangePhoneNumberInputChangePhoneNumberView(
    std::weak_ptr<Model> model, ZELKWebViewUIItemDelegate* delegate, IZELKWebViewJavascriptController* controller)
    : ZELKBaseWebViewUIItem(getLocalizedHTMLPath("phone_certification/html/device_change_3").c_str(), delegate,
                            controller),
      model(std::move(model)) {}

void NewNumber::fill() {
    WithModel(model, "phone change new number", [&](Model& alive) {
        const std::weak_ptr<ZELKWebViewUI> root = rootReference();
        const std::weak_ptr<NewNumber> self = weakOwner<NewNumber>(this);
        // The current number is written only on the first fill, while the error, send-flag and
        // country-list steps below run on every fill and replace the earlier subscriptions.
        if (!filledBefore) {
            filledBefore = true;
            callScript(numberScript("setCurrentPhoneNumber", alive));
        }
        numberErrorSubscription = Core::ChangeVariableSubscriber<std::string>::create(
            alive.getPhoneNumberInputErrorMessage(),
            itemSubscription<std::string>(root, self, "phone change number error",
                                          [](NewNumber& item, const std::string& text) {
                                              item.callScript(
                                                  DeviceScript::text("setPhoneNumberInputErrorMessage", text));
                                          }));
        codeErrorSubscription = Core::ChangeVariableSubscriber<std::string>::create(
            alive.getPhoneNumberCodeInputErrorMessage(),
            itemSubscription<std::string>(root, self, "phone change code error",
                                          [](NewNumber& item, const std::string& text) {
                                              item.callScript(DeviceScript::text("setCodeInputErrorMessage", text));
                                          }));
        // This page's send button follows the same resend flag as the code page, which is why the
        // code page drops its resend subscription before pushing this page.
        callScript(DeviceScript::flag("setEnableSendButton", Core::currentValueOf(alive.getResendEnabled())));
        sendSubscription = Core::ChangeVariableSubscriber<bool>::create(
            alive.getResendEnabled(),
            itemSubscription<bool>(root, self, "phone change send", [](NewNumber& item, const bool& enabled) {
                item.callScript(DeviceScript::flag("setEnableSendButton", enabled));
                if (enabled) return;
                WithModel(item.model, "phone change timer", [&](Model& current) {
                    DevicePage::startTimer(item, current.getTimerValue());
                });
            }));
        // The country list goes last, together with the model's current selection.
        callScript(makeSetCountryCodeListScript(alive.getCountryCodeList(), alive.getSelectedCountryCode()));
    });
}

bool NewNumber::onSchemeProcess(const std::string& url) {
    return DevicePage::answerButton<Model>("phone change new number", url, model,
                                           {
                                               DevicePage::action("agreement_more", &Model::onAgreementMoreButton),
                                               cancelRow(),
                                               DevicePage::codeAction("ok", &Model::onNewNumberOkButton),
                                               {"send",
                                                [](Model& alive, const SchemeMessage& message) {
                                                    // The page's country_code and phone_number fields
                                                    // are passed to the model as they arrive.
                                                    alive.onSendButton(message.value("country_code"),
                                                                       message.value("phone_number"));
                                                    return true;
                                                }},
                                               closeRow(),
                                           });
}

}  // namespace ZELK::UI
