/*
 * Fills the device-management message pop-up from the general pop-up model on each load, and maps
 * its three buttons to model actions. The title is sent only when it is non-empty and the message
 * always. Each button is sent only when the model enables it; confirm and cancel carry their
 * labels, close carries none.
 */
#include "ui/sdk/device_message_popup.h"

#include "ui/localized_page.h"
#include "ui/sdk/device_page_support.h"
#include "ui/sdk/device_scripts.h"
#include "ui/sdk/js_call.h"
#include "ui/sdk/message_popup_view.h"

namespace ZELK::UI {


ZELKDeviceManagementMessagePopup::ZELKDeviceManagementMessagePopup(std::weak_ptr<IZELKMessagePopupModel> model)
    : ZELKWebViewUI(getLocalizedHTMLPath("device_management/html/device_service_cancel")), model(std::move(model)) {}

void ZELKDeviceManagementMessagePopup::onLoadDoneWebViewUI() {
    // When the model is gone no script is sent at all.
    WithModel(model, "device message pop-up load", [&](auto& alive) {
        // getTitle is called twice, once for the emptiness check and once for the text sent.
        if (!alive.getTitle().empty()) callScript(DeviceScript::text("setTitle", alive.getTitle()));
        callScript(DeviceScript::text("setErrorMessage1", alive.getMessage()));
        if (alive.isConfirmButtonEnabled())
            callScript(JsCall("setEnableOkButton").boolean(true).quoted(alive.getConfirmButtonText()).str());
        if (alive.isCancelButtonEnabled())
            callScript(JsCall("setEnableCancelButton").boolean(true).quoted(alive.getCancelButtonText()).str());
        if (alive.isCloseButtonEnabled()) callScript("setEnableCloseButton(true);");
    });
}

bool ZELKDeviceManagementMessagePopup::onSchemeProcess(const std::string& url) {
    using Model = IZELKMessagePopupModel;
    // Each action answers true once it is called, so every listed button is logged as handled
    // whenever the model is alive.
    return DevicePage::answerButton<Model>("device message pop-up", url, model,
                                           {
                                               DevicePage::action("confirm", &Model::onConfirmButton),
                                               DevicePage::action("cancel", &Model::onCancelButton),
                                               DevicePage::action("close", &Model::onCloseButton),
                                           });
}

}  // namespace ZELK::UI
