/*
 * Routes the purchase pop-up's navigations to its model: a message naming a button listed in
 * kButtons fetches that button's command from the model through a member-function pointer and runs
 * it. Any other message is only logged, and only when its scheme and host were accepted.
 */
#include "ui/sdk/purchase_popup_view.h"

#include "ui/localized_page.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/scheme_message.h"
#include "ui/view_ref.h"

namespace ZELK::UI {
namespace {

using Model = IZELKIAPGooglePurchasePopupModel;
using Getter = std::shared_ptr<ICommand> (Model::*)();

struct ButtonCommand {
    const char* button;
    Getter getter;
};

// Adding a button takes one row here: its name on the page and the model getter that supplies its
// command.
constexpr ButtonCommand kButtons[] = {
    {"ok", &Model::getOkCommand},
    {"retry", &Model::getRetryCommand},
    {"close", &Model::getCloseCommand},
};

}  // namespace

ZELKIAPGooglePurchasePopupView::ZELKIAPGooglePurchasePopupView(std::weak_ptr<Model> popupModel)
    : ZELKWebViewUI(getLocalizedHTMLPath(kPage)), model(std::move(popupModel)) {}

bool ZELKIAPGooglePurchasePopupView::onSchemeProcess(const std::string& url) {
    const SchemeMessage message(url, SchemeRule::appExact());
    const ButtonCommand* pressed = nullptr;
    for (const ButtonCommand& button : kButtons)
        if (message.isButton(button.button)) pressed = &button;
    if (!pressed) {
        if (message.accepted()) logSchemeMessage("ZELKIAPGooglePurchasePopupView", message, "unknown button");
        return false;
    }
    // The lambda returns true once the command is handed to executeCommand; for a model that is
    // gone, handled takes whatever LockOrFalse returns.
    const bool handled = LockOrFalse(model, "ZELKIAPGooglePurchasePopupView::onSchemeProcess", [&](Model& alive) {
        executeCommand((alive.*(pressed->getter))(), ExecuteNow);
        return true;
    });
    logSchemeMessage("ZELKIAPGooglePurchasePopupView", message, handled ? "handled" : "not handled");
    return handled;
}

std::shared_ptr<ZELKViewRef> UIFactory::createGooglePurchasePopupView(std::weak_ptr<Model> model) {
    return makeViewRef(std::make_shared<ZELKIAPGooglePurchasePopupView>(std::move(model)));
}

}  // namespace ZELK::UI
