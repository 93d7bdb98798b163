/*
 * Builds the SDK's message pop-up from a template filled with the model's texts and button
 * switches, then passes the page's load and button messages back to the model. The constructor
 * reads the model only once, so later changes to its texts do not reach the page. The load and
 * button handlers lock the weak model at each call, so once the model is released they run nothing
 * and a button message reports not handled.
 */
#include "ui/sdk/message_popup_view.h"

#include "ui/html_text.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/scheme_message.h"
#include "ui/sdk/sdk_page.h"

namespace ZELK::UI {

// Every switch starts as "hide" and becomes "" when the model enables it, so with no model every
// optional part stays hidden. Example: with both cancel and confirm enabled, use_button_2 becomes
// "btn_2"; with only one of them it stays "".
Core::ZELKJson ZELKMessagePopupView::makeBindObject(IZELKMessagePopupModel* popup) {
    Core::ZELKJson values = languageBindObject();
    values["enable_title"] = Core::ZELKJson("hide");
    values["button_cancel_enable"] = Core::ZELKJson("hide");
    values["button_confirm_enable"] = Core::ZELKJson("hide");
    values["button_close_enable"] = Core::ZELKJson("hide");
    values["use_button_2"] = Core::ZELKJson("");
    if (!popup) return values;
    if (!popup->getTitle().empty()) {
        values["enable_title"] = Core::ZELKJson("");
        values["popup_title"] = Core::ZELKJson(popup->getTitle());
    }
    values["popup_message"] = Core::ZELKJson(popup->getMessage());
    if (popup->isCancelButtonEnabled()) {
        values["button_cancel_enable"] = Core::ZELKJson("");
        values["button_cancel"] = Core::ZELKJson(popup->getCancelButtonText());
    }
    if (popup->isConfirmButtonEnabled()) {
        values["button_confirm_enable"] = Core::ZELKJson("");
        values["button_confirm"] = Core::ZELKJson(popup->getConfirmButtonText());
    }
    if (popup->isCloseButtonEnabled()) values["button_close_enable"] = Core::ZELKJson("");
    if (popup->isConfirmButtonEnabled() && popup->isCancelButtonEnabled())
        values["use_button_2"] = Core::ZELKJson("btn_2");
    escapePlainTextValues(values, PlainTextKeys{{"popup_title", "button_cancel", "button_confirm"}});
    return values;
}

ZELKMessagePopupView::ZELKMessagePopupView(std::weak_ptr<IZELKMessagePopupModel> popupModel)
    : model(std::move(popupModel)) {
    std::shared_ptr<IZELKMessagePopupModel> alive = model.lock();
    // alive.get() is null when the model is already gone, and makeBindObject then returns the
    // defaults.
    const CompiledPage page = compileSdkTemplate("default_popup_1", "default_popup_1.html", makeBindObject(alive.get()));
    loadHTMLString(page.html, page.base);
}

void ZELKMessagePopupView::onLoadDoneWebViewUI() {
    WithModel(model, "ZELKMessagePopupView::onLoadDoneWebViewUI",
              [](IZELKMessagePopupModel& alive) { alive.onPageLoaded(); });
}

bool ZELKMessagePopupView::onSchemeProcess(const std::string& url) {
    const SchemeMessage message(url, SchemeRule::appExact());
    if (!message.accepted()) return false;
    // An accepted message that names no known button makes the lambda return false. It is then
    // logged and reported as not handled, the same as a message that arrives after the model is
    // released.
    const bool handled = LockOrFalse(model, "ZELKMessagePopupView::onSchemeProcess", [&](IZELKMessagePopupModel& alive) {
        if (message.isButton("cancel")) alive.onCancelButton();
        else if (message.isButton("ok")) alive.onConfirmButton();
        else if (message.isButton("close")) alive.onCloseButton();
        else return false;
        return true;
    });
    logSchemeMessage("ZELKMessagePopupView", message, handled ? "handled" : "not handled");
    return handled;
}

}  // namespace ZELK::UI
