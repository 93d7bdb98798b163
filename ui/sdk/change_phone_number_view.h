#pragma once

// Change of the certified phone number: a root screen that shows the current
// number, moves on to the code sent to it when the model's state says
// CurrentNumberCodeInput, and to the new number and its code when the state
// says NewNumberInput.
//
// Threads as the phone certification (phone_certification_view.h): hooks and
// page messages on the engine thread, which owns the item stack; notices on
// the model's threads post every change of an item or the stack to it, and
// hold the items and the root weakly.

#include "ui/sdk/base_web_view_ui_item.h"
#include "ui/sdk/device_management_models.h"

#include <memory>
#include <string>

namespace ZELK::UI {

using PhoneNumberChangeModel = IZELKDeviceManagementPhoneNumberChangeModel;

class ZELKDeviceManagementChangePhoneNumberView : public ZELKRootWebViewUI {
public:
    explicit ZELKDeviceManagementChangePhoneNumberView(std::weak_ptr<PhoneNumberChangeModel> model);
};

// The current number. Buttons "cancel", "ok" (switches the page's confirm
// button off first), "close".
class ZELKDeviceManagementChangePhoneNumberCheckView : public ZELKBaseWebViewUIItem {
public:
    ZELKDeviceManagementChangePhoneNumberCheckView(std::weak_ptr<PhoneNumberChangeModel> model,
                                                   ZELKWebViewUIItemDelegate* delegate,
                                                   IZELKWebViewJavascriptController* controller);

    void bind() override {}
    void fill() override;
    bool onSchemeProcess(const std::string& url) override;

private:
    std::weak_ptr<PhoneNumberChangeModel> model;
    std::shared_ptr<Core::ChangeVariableSubscriber<PhoneNumberChangeModel::PhoneNumberChangeState>> stateSubscription;
};

// The code for the current number. Buttons "cancel", "ok" (with "code"),
// "resend", "close", "go_to_customer_center" (web addresses only).
class ZELKDeviceManagementChangePhoneNumberInputCodeView : public ZELKBaseWebViewUIItem {
public:
    ZELKDeviceManagementChangePhoneNumberInputCodeView(std::weak_ptr<PhoneNumberChangeModel> model,
                                                       ZELKWebViewUIItemDelegate* delegate,
                                                       IZELKWebViewJavascriptController* controller);

    // Loads the page, then shows or hides its customer link.
    void loadInto(IZELKWebViewContentLoader* loader) override;
    void bind() override {}
    void fill() override;
    bool onSchemeProcess(const std::string& url) override;

private:
    std::weak_ptr<PhoneNumberChangeModel> model;
    std::shared_ptr<Core::ChangeVariableSubscriber<PhoneNumberChangeModel::PhoneNumberChangeState>> stateSubscription;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> errorSubscription;
    std::shared_ptr<Core::ChangeVariableSubscriber<bool>> resendSubscription;
    bool filledBefore = false;  // engine thread only
};

// The new number and its code. Buttons "agreement_more", "cancel", "ok"
// (with "code"), "send" (with "country_code" and "phone_number"), "close".
class ZELKDeviceManagementChangePhoneNumberInputChangePhoneNumberView : public ZELKBaseWebViewUIItem {
public:
    ZELKDeviceManagementChangePhoneNumberInputChangePhoneNumberView(std::weak_ptr<PhoneNumberChangeModel> model,
                                                                    ZELKWebViewUIItemDelegate* delegate,
                                                                    IZELKWebViewJavascriptController* controller);

    void bind() override {}
    void fill() override;
    bool onSchemeProcess(const std::string& url) override;

private:
    std::weak_ptr<PhoneNumberChangeModel> model;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> numberErrorSubscription;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> codeErrorSubscription;
    std::shared_ptr<Core::ChangeVariableSubscriber<bool>> sendSubscription;
    bool filledBefore = false;  // engine thread only
};

}  // namespace ZELK::UI
