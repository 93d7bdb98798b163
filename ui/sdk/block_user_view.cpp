/*
 * Shows the blocked-account screen from a weakly held model. Once the page loads, it writes the
 * heading and message into fixed XPath elements, calls a page function chosen by which button
 * labels exist, and then tells the model the page is loaded. App-scheme messages naming the
 * "customer" or "ok" button run the matching model command if that command allows it. Any other
 * message, or a model that is gone, is reported as not handled.
 */
#include "ui/sdk/block_user_view.h"

#include "ui/html_text.h"
#include "ui/sdk/js_call.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/scheme_message.h"

namespace ZELK::UI {

ZELKBlockUserView::ZELKBlockUserView(std::weak_ptr<IZELKBlockUserModel> blockModel)
    : ZELKWebViewUI(kPage), model(std::move(blockModel)) {
    makeHeaderByLanguage();
}

// Both labels give setDoubleButton(confirm, customer), one label gives that label's single-button
// call, and no labels give an empty script, which the caller skips.
std::string ZELKBlockUserView::buttonScript(const std::string& confirmLabel, const std::string& customerLabel) {
    if (!confirmLabel.empty() && !customerLabel.empty())
        return JsCall("setDoubleButton").single(confirmLabel).single(customerLabel).str();
    if (!customerLabel.empty()) return JsCall("setSingleCustomerButton").single(customerLabel).str();
    if (!confirmLabel.empty()) return JsCall("setSingleConfirmButton").single(confirmLabel).str();
    return "";
}

void ZELKBlockUserView::onLoadDoneWebViewUI() {
    WithModel(model, "ZELKBlockUserView::onLoadDoneWebViewUI", [&](IZELKBlockUserModel& alive) {
        // The title is HTML-escaped before it goes into innerHTML, while the message is set as it
        // is, so markup in the message renders.
        setElementProperty(make_javascriptXPathElement(kHeadingXPath), htmlEscape(alive.getTitle()), "innerHTML");
        setElementProperty(make_javascriptXPathElement(kMessageXPath), alive.getMessage(), "innerHTML");
        const std::string script = buttonScript(alive.getConfirmButtonText(), alive.getCustomerButtonText());
        if (!script.empty()) callScript(script);
        alive.onPageLoaded();
    });
}

bool ZELKBlockUserView::onSchemeProcess(const std::string& url) {
    const SchemeMessage message(url, SchemeRule::appExact());
    if (!message.accepted()) return false;
    const bool handled = LockOrFalse(model, "ZELKBlockUserView::onSchemeProcess", [&](IZELKBlockUserModel& alive) {
        // A pointer to member picks the command once, so the canExcute check and the excute call
        // use the same getter.
        ICommand& (IZELKBlockUserModel::*getter)() = nullptr;
        if (message.isButton("customer")) getter = &IZELKBlockUserModel::getCustomerCommand;
        else if (message.isButton("ok")) getter = &IZELKBlockUserModel::getConfirmCommand;
        else return false;
        if ((alive.*getter)().canExcute()) (alive.*getter)().excute();
        return true;
    });
    logSchemeMessage("ZELKBlockUserView", message, handled ? "handled" : "not handled");
    return handled;
}

}  // namespace ZELK::UI
