#pragma once

// Recording models of the device-management screens, for their unit and
// engine tests: getters answer the public fields, actions and commands
// record themselves in `log`.

#include "ui/sdk/device_management_models.h"
#include "ui/sdk/message_popup_view.h"
#include "ui/sdk/tests/call_log.h"

#include <memory>
#include <string>
#include <vector>

namespace ZELK::UI::Testing {

using Core::ObservableVariable;

// The cancel label is fixed at "Cancel" rather than kept in a field. Tests can vary the title, the
// message, the confirm label and which of the three buttons are enabled, but not the cancel text.
class MessageModel : public IZELKMessagePopupModel {
public:
    void onPageLoaded() override { log.add("onPageLoaded"); }
    std::string getTitle() override { return title; }
    std::string getMessage() override { return message; }
    bool isCloseButtonEnabled() override { return closeEnabled; }
    bool isCancelButtonEnabled() override { return cancelEnabled; }
    std::string getCancelButtonText() override { return "Cancel"; }
    bool isConfirmButtonEnabled() override { return confirmEnabled; }
    std::string getConfirmButtonText() override { return confirmText; }
    void onCloseButton() override { log.add("onCloseButton"); }
    void onCancelButton() override { log.add("onCancelButton"); }
    void onConfirmButton() override { log.add("onConfirmButton"); }

    CallLog log;
    std::string title = "Title";
    std::string message = "Message";
    std::string confirmText = "OK";
    // All three buttons start enabled, so a test changes only the one whose disabled state it
    // checks.
    bool closeEnabled = true, cancelEnabled = true, confirmEnabled = true;
};

class RegisterDoneModel : public IZELKDeviceManagementRegisterDoneModel {
public:
    std::string getDeviceName() override { return name; }
    std::chrono::system_clock::time_point getRegDate() override { return date; }
    void onConfirmButton() override { log.add("onConfirmButton"); }

    CallLog log;
    // The default name contains embedded double quotes, so tests of this screen see how the view
    // quotes a name it places in its page.
    std::string name = "My \"desk\" PC";
    // Default-constructed, so the registration date is the system clock's epoch unless a test
    // assigns one.
    std::chrono::system_clock::time_point date;
};

class ErrorModel : public IZELKDeviceManagementServiceErrorModel {
public:
    std::string getTitle() override { return title; }
    std::string getErrorMessage1() override { return message1; }
    std::string getErrorCode() override { return code; }
    std::string getErrorMessage2() override { return message2; }
    bool isCustomerCenterButtonEnabled() override { return customerCenter; }
    void onCloseButton() override { log.add("onCloseButton"); }
    void onGoBackButton() override { log.add("onGoBackButton"); }
    void onCustomerCenterButton() override { log.add("onCustomerCenterButton"); }

    CallLog log;
    // All four texts start empty and the customer-center button starts disabled; each test fills
    // in only what it checks.
    std::string title, message1, code, message2;
    bool customerCenter = false;
};

class ConfirmModel : public IZELKSimpleConfirmPopupModel {
public:
    std::string getErrorMessage1() override { return message1; }
    std::string getConfirmButtonText() override { return label; }
    std::string getErrorCode() override { return code; }
    std::string getErrorMessage2() override { return message2; }
    void onConfirmButton() override { log.add("onConfirmButton"); }

    CallLog log;
    // These texts are empty until a test sets them. Here the confirm label is a settable field,
    // unlike MessageModel's fixed cancel text.
    std::string message1, label, code, message2;
};

class JoinOfferModel : public IZELKDeviceManagementServiceJoinOfferModel {
public:
    // Both getters return references into this object, so a caller may use them only while the
    // model is alive. Running either command records the name it was built with in `log`.
    ICommand& getJoinButtonCommand() override { return join; }
    ICommand& getCancelButtonCommand() override { return cancel; }

    CallLog log;
    RecordingCommand join{log, "join"};
    RecordingCommand cancel{log, "cancel"};
};

class DeviceListModel : public IZELKDeviceManagementServiceDeviceListModel {
public:
    // The maximum is fixed at 5 whatever the number of entries in `devices`.
    int getMaxDeviceCount() override { return 5; }
    // Entries look like onDeleteDevice(2), or onChangeDeviceName(2,Office) for renaming index 2 to
    // Office.
    void onDeleteDevice(int index) override { log.add("onDeleteDevice(" + std::to_string(index) + ")"); }
    void onChangeDeviceName(int index, const std::string& name) override {
        log.add("onChangeDeviceName(" + std::to_string(index) + "," + name + ")");
    }
    ICommand& getChangeCertificationCommand() override { return changeCertification; }
    ICommand& getServiceWithdrawCommand() override { return withdraw; }
    ICommand& getCloseButtonCommand() override { return close; }
    // Returns a copy by value, so editing `devices` afterwards affects only later calls.
    std::vector<ZELKDeviceManagementDeviceModelObject> getDeviceList() override { return devices; }
    std::shared_ptr<ObservableVariable<bool>> getDeviceListUpdated() override { return updated; }
    std::shared_ptr<ObservableVariable<std::string>> getDeviceNameChangeErrorMessage() override { return nameError; }
    std::shared_ptr<ObservableVariable<std::string>> getDeviceRemoveErrorMessage() override { return removeError; }
    std::shared_ptr<ObservableVariable<std::string>> getErrorMessage() override { return error; }
    // With errorDuringLoad set, the error observable changes inside onPageLoaded, after the log
    // entry is written. This lets a test check how the view handles an error value that changes
    // during its page-load call.
    void onPageLoaded() override {
        log.add("onPageLoaded");
        if (errorDuringLoad) error->setValue("set while loading");
    }

    CallLog log;
    RecordingCommand changeCertification{log, "changeCertification"};
    RecordingCommand withdraw{log, "withdraw"};
    RecordingCommand close{log, "close"};
    std::vector<ZELKDeviceManagementDeviceModelObject> devices;
    // The update flag starts true and the three message observables start empty.
    std::shared_ptr<ObservableVariable<bool>> updated = std::make_shared<ObservableVariable<bool>>(true);
    std::shared_ptr<ObservableVariable<std::string>> nameError = std::make_shared<ObservableVariable<std::string>>("");
    std::shared_ptr<ObservableVariable<std::string>> removeError =
        std::make_shared<ObservableVariable<std::string>>("");
    std::shared_ptr<ObservableVariable<std::string>> error = std::make_shared<ObservableVariable<std::string>>("");
    bool errorDuringLoad = false;
};

class PhoneCertificationModel : public IZELKDeviceManagementServicePhoneCertificationModel {
public:
    void onSendButton(const std::string& countryCode, const std::string& phoneNumber) override {
        log.add("onSendButton(" + countryCode + "," + phoneNumber + ")");
    }
    void onResendButton() override { log.add("onResendButton"); }
    void onOkButton(const std::string& code) override { log.add("onOkButton(" + code + ")"); }
    void onCancelButton() override { log.add("onCancelButton"); }
    void onAgreementMoreButton() override { log.add("onAgreementMoreButton"); }
    void onAgreementButton() override { log.add("onAgreementButton"); }
    bool startsWithCodeInput() override { return codeFirst; }
    // The country code is fixed at "82", which is the first of the two codes in the list below.
    // Only the phone number, the customer link, the customer-center text and the code-first flag
    // can be set by a test.
    std::string getCountryCode() override { return "82"; }
    std::string getPhoneNumber() override { return phoneNumber; }
    std::vector<std::string> getCountryCodeList() override { return {"82", "1"}; }
    std::shared_ptr<ObservableVariable<int>> getTimerValue() override { return timer; }
    std::shared_ptr<ObservableVariable<CertificationState>> getCertificationState() override { return state; }
    std::shared_ptr<ObservableVariable<std::string>> getCodeInputErrorMessage() override { return codeError; }
    std::shared_ptr<ObservableVariable<bool>> getResendEnabled() override { return resend; }
    std::shared_ptr<ObservableVariable<std::string>> getPhoneNumberCodeInputErrorMessage() override {
        return numberCodeError;
    }
    std::shared_ptr<ObservableVariable<std::string>> getPhoneNumberInputErrorMessage() override { return numberError; }
    // A new URL is built from the string field on each call.
    Core::URL getCustomerCenterURL() override { return Core::URL(customerCenter); }
    bool isCustomerLinkVisible() override { return customerLink; }

    CallLog log;
    bool codeFirst = false;
    bool customerLink = true;
    std::string phoneNumber = "1012345678";
    std::string customerCenter = "https://help.example.test/center";
    // The timer starts at 180, resend starts disabled and the state starts at the enumerator whose
    // value is 0.
    std::shared_ptr<ObservableVariable<int>> timer = std::make_shared<ObservableVariable<int>>(180);
    std::shared_ptr<ObservableVariable<CertificationState>> state =
        std::make_shared<ObservableVariable<CertificationState>>(CertificationState(0));
    std::shared_ptr<ObservableVariable<std::string>> codeError = std::make_shared<ObservableVariable<std::string>>("");
    std::shared_ptr<ObservableVariable<bool>> resend = std::make_shared<ObservableVariable<bool>>(false);
    std::shared_ptr<ObservableVariable<std::string>> numberCodeError =
        std::make_shared<ObservableVariable<std::string>>("");
    std::shared_ptr<ObservableVariable<std::string>> numberError =
        std::make_shared<ObservableVariable<std::string>>("");
};

class PhoneNumberChangeModel : public IZELKDeviceManagementPhoneNumberChangeModel {
public:
    void onConfirmButton() override { log.add("onConfirmButton"); }
    void onCodeOkButton(const std::string& code) override { log.add("onCodeOkButton(" + code + ")"); }
    void onResendButton() override { log.add("onResendButton"); }
    void onSendButton(std::string countryCode, const std::string& phoneNumber) override {
        log.add("onSendButton(" + countryCode + "," + phoneNumber + ")");
    }
    void onNewNumberOkButton(const std::string& code) override { log.add("onNewNumberOkButton(" + code + ")"); }
    void onCancelButton() override { log.add("onCancelButton"); }
    void onCloseButton() override { log.add("onCloseButton"); }
    void onAgreementMoreButton() override { log.add("onAgreementMoreButton"); }
    std::string getCountryCode() override { return "82"; }
    std::string getPhoneNumber() override { return phoneNumber; }
    // The selected code "1" differs from getCountryCode's "82", so the two getters give
    // distinguishable answers.
    std::string getSelectedCountryCode() override { return selected; }
    std::vector<std::string> getCountryCodeList() override { return {"82", "1"}; }
    Core::URL getCustomerCenterURL() override { return Core::URL(customerCenter); }
    bool isCustomerLinkVisible() override { return customerLink; }
    std::shared_ptr<ObservableVariable<PhoneNumberChangeState>> getPhoneNumberChangeState() override { return state; }
    std::shared_ptr<ObservableVariable<int>> getTimerValue() override { return timer; }
    std::shared_ptr<ObservableVariable<std::string>> getCodeInputErrorMessage() override { return codeError; }
    std::shared_ptr<ObservableVariable<std::string>> getPhoneNumberCodeInputErrorMessage() override {
        return numberCodeError;
    }
    std::shared_ptr<ObservableVariable<std::string>> getPhoneNumberInputErrorMessage() override { return numberError; }
    std::shared_ptr<ObservableVariable<bool>> getResendEnabled() override { return resend; }

    CallLog log;
    // The defaults differ from PhoneCertificationModel: here the customer link starts hidden, and
    // resend starts enabled (set below).
    bool customerLink = false;
    std::string selected = "1";
    std::string phoneNumber = "1012345678";
    std::string customerCenter = "https://help.example.test/center";
    // As in the certification model, the state starts at the enumerator whose value is 0 and the
    // timer starts at 180.
    std::shared_ptr<ObservableVariable<PhoneNumberChangeState>> state =
        std::make_shared<ObservableVariable<PhoneNumberChangeState>>(PhoneNumberChangeState(0));
    std::shared_ptr<ObservableVariable<int>> timer = std::make_shared<ObservableVariable<int>>(180);
    std::shared_ptr<ObservableVariable<std::string>> codeError = std::make_shared<ObservableVariable<std::string>>("");
    std::shared_ptr<ObservableVariable<std::string>> numberCodeError =
        std::make_shared<ObservableVariable<std::string>>("");
    std::shared_ptr<ObservableVariable<std::string>> numberError =
        std::make_shared<ObservableVariable<std::string>>("");
    std::shared_ptr<ObservableVariable<bool>> resend = std::make_shared<ObservableVariable<bool>>(true);
};

}  // namespace ZELK::UI::Testing
