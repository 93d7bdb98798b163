/*
 * Declares the model interfaces that the device-management screens call, and the device record
 * they exchange. Each interface is abstract with a defaulted virtual destructor, so a screen can
 * hold an implementation through its base type. Button handlers are plain calls that a screen
 * makes when its page reports a button. Values the page follows over time are shared observable
 * variables that screens subscribe to. Commands come back as references that a screen checks with
 * canExcute before running them.
 */
#pragma once

// The models of the device-management screens, implemented by the SDK's
// caller. The screens hold them weakly and call them on the engine thread
// (page messages, loads) and on the threads that notify their observables;
// an implementation must be safe for that.

#include "core/url.h"
#include "ui/command.h"
#include "ui/observable.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZELK::UI {

class IZELKDeviceManagementServiceJoinOfferModel {
public:
    virtual ICommand& getJoinButtonCommand() = 0;
    virtual ICommand& getCancelButtonCommand() = 0;
    virtual ~IZELKDeviceManagementServiceJoinOfferModel() = default;
};

class IZELKDeviceManagementServicePhoneCertificationModel {
public:
    // The two states are numbered 1 and 2 on a 32-bit base; no state is numbered 0.
    enum CertificationState : std::int32_t {
        PhoneNumberInput = 1,
        CodeInput = 2,
    };

    // Country code and number arrive as the page sent them (digits).
    virtual void onSendButton(const std::string& countryCode, const std::string& phoneNumber) = 0;
    virtual void onResendButton() = 0;
    virtual void onOkButton(const std::string& code) = 0;
    virtual void onCancelButton() = 0;
    virtual void onAgreementMoreButton() = 0;
    virtual void onAgreementButton() = 0;
    // True: the screen starts with the code page, else with the agreement.
    virtual bool startsWithCodeInput() = 0;
    virtual std::string getCountryCode() = 0;
    virtual std::string getPhoneNumber() = 0;
    virtual std::vector<std::string> getCountryCodeList() = 0;
    // DevicePage::startTimer accepts a variable of this type and starts no timer when the pointer
    // is empty.
    virtual std::shared_ptr<Core::ObservableVariable<int>> getTimerValue() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<CertificationState>> getCertificationState() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getCodeInputErrorMessage() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<bool>> getResendEnabled() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getPhoneNumberCodeInputErrorMessage() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getPhoneNumberInputErrorMessage() = 0;
    virtual Core::URL getCustomerCenterURL() = 0;
    virtual bool isCustomerLinkVisible() = 0;
    virtual ~IZELKDeviceManagementServicePhoneCertificationModel() = default;
};

// One registered device.
struct ZELKDeviceManagementDeviceModelObject {
    std::string name;
    // The list view turns this into a calendar day with formatRegistrationDate before the page
    // shows it.
    std::chrono::system_clock::time_point regDate;
    // Defaults to false; the list page receives it as a bare true or false.
    bool isCurrentDevice = false;
};

class IZELKDeviceManagementServiceDeviceListModel {
public:
    // The list view sends this through setMaxDeviceCount at the end of each load, after the error
    // subscriptions exist.
    virtual int getMaxDeviceCount() = 0;
    // `index` is the page's position of the device; it may be out of range.
    virtual void onDeleteDevice(int index) = 0;
    // The list view URL-decodes the name and parses the index as it does for onDeleteDevice.
    virtual void onChangeDeviceName(int index, const std::string& name) = 0;
    // The list view takes these three commands by reference and calls the getter once for
    // canExcute and once more for excute.
    virtual ICommand& getChangeCertificationCommand() = 0;
    virtual ICommand& getServiceWithdrawCommand() = 0;
    virtual ICommand& getCloseButtonCommand() = 0;
    // Read on each load and again each time the update flag turns true; the order of the vector is
    // the order the page shows and indexes.
    virtual std::vector<ZELKDeviceManagementDeviceModelObject> getDeviceList() = 0;
    // True asks the screen to send the list again; the screen sets it back.
    virtual std::shared_ptr<Core::ObservableVariable<bool>> getDeviceListUpdated() = 0;
    // On the list page each of the three error texts opens its own pop-up on every change after a
    // load.
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getDeviceNameChangeErrorMessage() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getDeviceRemoveErrorMessage() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getErrorMessage() = 0;
    // Called on each load after the list is sent and before the error subscriptions are made, so
    // error texts set inside it are not shown.
    virtual void onPageLoaded() = 0;
    virtual ~IZELKDeviceManagementServiceDeviceListModel() = default;
};

class IZELKDeviceManagementRegisterDoneModel {
public:
    virtual std::string getDeviceName() = 0;
    virtual std::chrono::system_clock::time_point getRegDate() = 0;
    virtual void onConfirmButton() = 0;
    virtual ~IZELKDeviceManagementRegisterDoneModel() = default;
};

// Supplies a title, two message texts and an error code as plain strings, plus three button
// handlers. Whether the customer-center button is offered comes from
// isCustomerCenterButtonEnabled.
class IZELKDeviceManagementServiceErrorModel {
public:
    virtual std::string getTitle() = 0;
    virtual std::string getErrorMessage1() = 0;
    virtual std::string getErrorCode() = 0;
    virtual std::string getErrorMessage2() = 0;
    virtual bool isCustomerCenterButtonEnabled() = 0;
    virtual void onCloseButton() = 0;
    virtual void onGoBackButton() = 0;
    virtual void onCustomerCenterButton() = 0;
    virtual ~IZELKDeviceManagementServiceErrorModel() = default;
};

// Has one confirm button whose label the model supplies, and no other button handler.
class IZELKSimpleConfirmPopupModel {
public:
    virtual std::string getErrorMessage1() = 0;
    virtual std::string getConfirmButtonText() = 0;
    virtual std::string getErrorCode() = 0;
    virtual std::string getErrorMessage2() = 0;
    virtual void onConfirmButton() = 0;
    virtual ~IZELKSimpleConfirmPopupModel() = default;
};

class IZELKDeviceManagementPhoneNumberChangeModel {
public:
    // Numbered from 1, like CertificationState; 0 is not a declared state.
    enum PhoneNumberChangeState : std::int32_t {
        CurrentNumberCodeInput = 1,
        NewNumberInput = 2,
    };

    virtual void onConfirmButton() = 0;
    virtual void onCodeOkButton(const std::string& code) = 0;
    virtual void onResendButton() = 0;
    // Takes the country code by value, unlike the certification model's onSendButton, which takes
    // it by reference.
    virtual void onSendButton(std::string countryCode, const std::string& phoneNumber) = 0;
    virtual void onNewNumberOkButton(const std::string& code) = 0;
    virtual void onCancelButton() = 0;
    virtual void onCloseButton() = 0;
    virtual void onAgreementMoreButton() = 0;
    virtual std::string getCountryCode() = 0;
    virtual std::string getPhoneNumber() = 0;
    virtual std::string getSelectedCountryCode() = 0;
    virtual std::vector<std::string> getCountryCodeList() = 0;
    virtual Core::URL getCustomerCenterURL() = 0;
    virtual bool isCustomerLinkVisible() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<PhoneNumberChangeState>> getPhoneNumberChangeState() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<int>> getTimerValue() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getCodeInputErrorMessage() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getPhoneNumberCodeInputErrorMessage() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getPhoneNumberInputErrorMessage() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<bool>> getResendEnabled() = 0;
    virtual ~IZELKDeviceManagementPhoneNumberChangeModel() = default;
};

}  // namespace ZELK::UI
