/*
 * Shows a local localized page and drives it from a weakly held model. When the page finishes
 * loading, the model's flag reaches the page's device-management description through a script
 * call. The page's app-scheme messages for the "phone_auth" and "close" buttons run the model's
 * matching command with ExecuteNow, and each outcome is logged.
 */
#include "ui/sdk/adult_auth_view.h"

#include "ui/localized_page.h"
#include "ui/sdk/js_call.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/scheme_message.h"

namespace ZELK::UI {

ZELKAdultAuthView::ZELKAdultAuthView(std::weak_ptr<IZELKAdultAuthModel> adultModel)
    : ZELKWebViewUI(getLocalizedHTMLPath(kPage)), model(std::move(adultModel)) {}

void ZELKAdultAuthView::onLoadDoneWebViewUI() {
    WithModel(model, "ZELKAdultAuthView::onLoadDoneWebViewUI", [&](IZELKAdultAuthModel& alive) {
        callScript(JsCall("setEnableDeviceManagementDescription").boolean(alive.isEnableDeviceManagementDescription()).str(")"));
    });
}

bool ZELKAdultAuthView::onSchemeProcess(const std::string& url) {
    const SchemeMessage message(url, SchemeRule::appExact());
    // Messages that fail the app-scheme rule are refused before the model is locked, so they are
    // neither logged nor handled.
    if (!message.accepted()) return false;
    const bool handled = LockOrFalse(model, "ZELKAdultAuthView::onSchemeProcess", [&](IZELKAdultAuthModel& alive) {
        if (message.isButton("phone_auth")) executeCommand(alive.getPhoneAuthCommand(), ExecuteNow);
        else if (message.isButton("close")) executeCommand(alive.getCloseCommand(), ExecuteNow);
        else return false;
        return true;
    });
    logSchemeMessage("ZELKAdultAuthView", message, handled ? "handled" : "not handled");
    return handled;
}

}  // namespace ZELK::UI
