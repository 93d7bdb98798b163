#pragma once

// The small device-management pop-ups: the registered-done notice, the error
// pop-up and the simple confirm pop-up (the message pop-up is in
// device_message_popup.h).
// Each shows one local page, fills it after every completed load and hands
// its buttons to its model; none closes itself.
//
// Threads: constructors on the caller's thread; the hooks, and the model
// calls they make, on the engine thread. Page messages are scheme "zelksdk",
// host "ui" and the key "button", all compared ignoring letter case; a model
// that is gone answers false.

#include "ui/sdk/device_management_models.h"
#include "ui/web_view_ui.h"

#include <memory>
#include <string>

namespace ZELK::UI {

class ZELKDeviceManagementRegisteredDoneView : public ZELKWebViewUI {
public:
    explicit ZELKDeviceManagementRegisteredDoneView(std::weak_ptr<IZELKDeviceManagementRegisterDoneModel> model);

protected:
    void onLoadDoneWebViewUI() override;
    bool onSchemeProcess(const std::string& url) override;

private:
    std::weak_ptr<IZELKDeviceManagementRegisterDoneModel> model;
};

class ZELKDeviceManagementErrorMessagePopup : public ZELKWebViewUI {
public:
    explicit ZELKDeviceManagementErrorMessagePopup(std::weak_ptr<IZELKDeviceManagementServiceErrorModel> model);

protected:
    void onLoadDoneWebViewUI() override;
    bool onSchemeProcess(const std::string& url) override;

private:
    std::weak_ptr<IZELKDeviceManagementServiceErrorModel> model;
};

class ZELKDeviceManagementSimpleConfirmPopup : public ZELKWebViewUI {
public:
    explicit ZELKDeviceManagementSimpleConfirmPopup(std::weak_ptr<IZELKSimpleConfirmPopupModel> model);

protected:
    void onLoadDoneWebViewUI() override;
    bool onSchemeProcess(const std::string& url) override;

private:
    std::weak_ptr<IZELKSimpleConfirmPopupModel> model;
};

// The local calendar day of a time point as "%F" (2024-03-01); empty when
// the time cannot be converted.
std::string formatRegistrationDate(std::chrono::system_clock::time_point when);

}  // namespace ZELK::UI
