#pragma once

// Phone certification: a root screen that starts with the agreement to the
// use of personal information or, when the model says so, with the code
// input for a number the model knows; the agreement moves on to the
// phone-number page when the model's state says PhoneNumberInput, and that
// page enters its code phase when the state says CodeInput.
//
// Threads: the hooks and page messages run on the engine thread, which owns
// the root's item stack; model notices arrive on the model's threads and are
// turned into scripts there, while every change of an item's state or of the
// stack (a push, a new code phase) is posted to the engine thread. Notices
// hold the items and the root weakly and do nothing once either is gone.

#include "ui/sdk/base_web_view_ui_item.h"
#include "ui/sdk/device_management_models.h"

#include <memory>
#include <string>

namespace ZELK::UI {

using PhoneCertificationModel = IZELKDeviceManagementServicePhoneCertificationModel;

class ZELKDeviceManagementPhoneCertificationView : public ZELKRootWebViewUI {
public:
    // A model that is gone here gives the agreement page, which then does
    // nothing.
    explicit ZELKDeviceManagementPhoneCertificationView(std::weak_ptr<PhoneCertificationModel> model);
};

// Buttons "agreement_more", "agreement" (answered false), "cancel".
class ZELKDeviceManagementPhoneCertificationAgreementView : public ZELKBaseWebViewUIItem {
public:
    ZELKDeviceManagementPhoneCertificationAgreementView(ZELKWebViewUIItemDelegate* root,
                                                        IZELKWebViewJavascriptController* controller,
                                                        std::weak_ptr<PhoneCertificationModel> model);

    void bind() override {}
    void fill() override;
    bool onSchemeProcess(const std::string& url) override;

private:
    std::weak_ptr<PhoneCertificationModel> model;
    std::shared_ptr<Core::ChangeVariableSubscriber<PhoneCertificationModel::CertificationState>> stateSubscription;
};

// The code for the number the model knows. Buttons "resend", "ok" (with
// "code"), "cancel", "go_to_customer_center" (web addresses only).
class ZELKDeviceManagementPhoneCertificationCodeInputView : public ZELKBaseWebViewUIItem {
public:
    ZELKDeviceManagementPhoneCertificationCodeInputView(ZELKWebViewUIItemDelegate* root,
                                                        IZELKWebViewJavascriptController* controller,
                                                        std::weak_ptr<PhoneCertificationModel> model);

    void bind() override {}
    void fill() override;
    bool onSchemeProcess(const std::string& url) override;

private:
    std::weak_ptr<PhoneCertificationModel> model;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> errorSubscription;
    std::shared_ptr<Core::ChangeVariableSubscriber<bool>> resendSubscription;
};

// Country code and number, then the code sent to it. Buttons "send" (with
// "country_code" and "phone_number"), "cancel", "resend", "ok" (with
// "code").
class ZELKDeviceManagementPhoneCertificationPhoneNumberCodeInputView : public ZELKBaseWebViewUIItem {
public:
    ZELKDeviceManagementPhoneCertificationPhoneNumberCodeInputView(ZELKWebViewUIItemDelegate* root,
                                                                   IZELKWebViewJavascriptController* controller,
                                                                   std::weak_ptr<PhoneCertificationModel> model);

    void bind() override {}
    void fill() override;
    bool onSchemeProcess(const std::string& url) override;
    // The code phase; on the engine thread.
    void enterCodeInput();

private:
    std::weak_ptr<PhoneCertificationModel> model;
    std::shared_ptr<Core::ChangeVariableSubscriber<PhoneCertificationModel::CertificationState>> stateSubscription;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> numberErrorSubscription;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> codeErrorSubscription;
    std::shared_ptr<Core::ChangeVariableSubscriber<bool>> codeResendSubscription;
};

}  // namespace ZELK::UI
