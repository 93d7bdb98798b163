#pragma once

// Recording models of the device-management screens, for their unit and
// engine tests: getters answer the public fields, actions and commands
// record themselves in `log`.

#include "ui/sdk/device_management_models.h"
#include "ui/sdk/tests/call_log.h"

#include <memory>
#include <string>
#include <vector>

namespace ZELK::UI::Testing {

using Core::ObservableVariable;

class RegisterDoneModel : public IZELKDeviceManagementRegisterDoneModel {
public:
    std::string getDeviceName() override { return name; }
    std::chrono::system_clock::time_point getRegDate() override { return date; }
    void onConfirmButton() override { log.add("onConfirmButton"); }

    CallLog log;
    std::string name = "My \"desk\" PC";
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
    std::string message1, label, code, message2;
};

class JoinOfferModel : public IZELKDeviceManagementServiceJoinOfferModel {
public:
    ICommand& getJoinButtonCommand() override { return join; }
    ICommand& getCancelButtonCommand() override { return cancel; }

    CallLog log;
    RecordingCommand join{log, "join"};
    RecordingCommand cancel{log, "cancel"};
};

class DeviceListModel : public IZELKDeviceManagementServiceDeviceListModel {
public:
    int getMaxDeviceCount() override { return 5; }
    void onDeleteDevice(int index) override { log.add("onDeleteDevice(" + std::to_string(index) + ")"); }
    void onChangeDeviceName(int index, const std::string& name) override {
        log.add("onChangeDeviceName(" + std::to_string(index) + "," + name + ")");
    }
    ICommand& getChangeCertificationCommand() override { return changeCertification; }
    ICommand& getServiceWithdrawCommand() override { return withdraw; }
    ICommand& getCloseButtonCommand() override { return close; }
    std::vector<ZELKDeviceManagementDeviceModelObject> getDeviceList() override { return devices; }
    std::shared_ptr<ObservableVariable<bool>> getDeviceListUpdated() override { return updated; }
    std::shared_ptr<ObservableVariable<std::string>> getDeviceNameChangeErrorMessage() override { return nameError; }
    std::shared_ptr<ObservableVariable<std::string>> getDeviceRemoveErrorMessage() override { return removeError; }
    std::shared_ptr<ObservableVariable<std::string>> getErrorMessage() override { return error; }
    void onPageLoaded() override {
        log.add("onPageLoaded");
        if (errorDuringLoad) error->setValue("set while loading");
    }

    CallLog log;
    RecordingCommand changeCertification{log, "changeCertification"};
    RecordingCommand withdraw{log, "withdraw"};
    RecordingCommand close{log, "close"};
    std::vector<ZELKDeviceManagementDeviceModelObject> devices;
    std::shared_ptr<ObservableVariable<bool>> updated = std::make_shared<ObservableVariable<bool>>(true);
    std::shared_ptr<ObservableVariable<std::string>> nameError = std::make_shared<ObservableVariable<std::string>>("");
    std::shared_ptr<ObservableVariable<std::string>> removeError =
        std::make_shared<ObservableVariable<std::string>>("");
    std::shared_ptr<ObservableVariable<std::string>> error = std::make_shared<ObservableVariable<std::string>>("");
    bool errorDuringLoad = false;
};

}  // namespace ZELK::UI::Testing
