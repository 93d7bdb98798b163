#pragma once

// The device-management message pop-up: a title, a message and up to three
// buttons on its own page, driven by the general message pop-up model.
// Threads and message rules as the other device pop-ups
// (device_popup_views.h).

#include "ui/web_view_ui.h"

#include <memory>
#include <string>

namespace ZELK::UI {

class IZELKMessagePopupModel;

class ZELKDeviceManagementMessagePopup : public ZELKWebViewUI {
public:
    explicit ZELKDeviceManagementMessagePopup(std::weak_ptr<IZELKMessagePopupModel> model);

protected:
    void onLoadDoneWebViewUI() override;
    bool onSchemeProcess(const std::string& url) override;

private:
    std::weak_ptr<IZELKMessagePopupModel> model;
};

}  // namespace ZELK::UI
