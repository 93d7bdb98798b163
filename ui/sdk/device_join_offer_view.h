#pragma once

// The pop-up that offers the device-management service: it switches the
// page's join control on after every completed load and hands "join" and
// "cancel" to the model's commands, run at once on the engine thread.
// Page messages: scheme "zelksdk", host "ui", key "button", all compared
// ignoring letter case; a model that is gone answers false.

#include "ui/sdk/device_management_models.h"
#include "ui/web_view_ui.h"

#include <memory>
#include <string>

namespace ZELK::UI {

class ZELKDeviceManagementServiceJoinOfferView : public ZELKWebViewUI {
public:
    explicit ZELKDeviceManagementServiceJoinOfferView(
        std::weak_ptr<IZELKDeviceManagementServiceJoinOfferModel> model);

protected:
    void onLoadDoneWebViewUI() override;
    bool onSchemeProcess(const std::string& url) override;

private:
    std::weak_ptr<IZELKDeviceManagementServiceJoinOfferModel> model;
};

}  // namespace ZELK::UI
