// UIFactory's creators of the account and consent screens.

#include "ui/sdk/adult_auth_view.h"
#include "ui/sdk/agreement_view.h"
#include "ui/sdk/block_user_view.h"
#include "ui/sdk/maintenance_view.h"
#include "ui/sdk/message_popup_view.h"
#include "ui/sdk/select_idp_view.h"
#include "ui/sdk/web_view_request_ui_view.h"
#include "ui/view_ref.h"

namespace ZELK::UI {

// Each creator builds a screen, passes the model on as a weak pointer so the screen does not own
// it, and wraps the screen in a view reference through makeViewRef.
std::shared_ptr<ZELKViewRef> UIFactory::createWebViewRequestUI(std::weak_ptr<IZELKWebViewRequestUIModel> model) {
    // Only this screen is built through its own create function; every other creator here
    // constructs its screen with std::make_shared.
    return makeViewRef(ZELKWebViewRequestUIView::create(std::move(model)));
}

std::shared_ptr<ZELKViewRef> UIFactory::createMessagePopupView(std::weak_ptr<IZELKMessagePopupModel> model) {
    return makeViewRef(std::make_shared<ZELKMessagePopupView>(std::move(model)));
}

std::shared_ptr<ZELKViewRef> UIFactory::createAdultAuthView(std::weak_ptr<IZELKAdultAuthModel> model) {
    return makeViewRef(std::make_shared<ZELKAdultAuthView>(std::move(model)));
}

std::shared_ptr<ZELKViewRef> UIFactory::createAgreementView(std::weak_ptr<IZELKAgreementModel> model) {
    return makeViewRef(std::make_shared<ZELKAgreementView>(std::move(model)));
}

// The terms screen takes its own model interface, separate from the plain agreement screen's,
// although both screens are built in agreement_view.cpp.
std::shared_ptr<ZELKViewRef> UIFactory::createTermsOfAgreementView(
    std::weak_ptr<IZELKTermsOfAgreementViewModel> model) {
    return makeViewRef(std::make_shared<ZELKTermsOfAgreementView>(std::move(model)));
}

std::shared_ptr<ZELKViewRef> UIFactory::createBlockUserView(std::weak_ptr<IZELKBlockUserModel> model) {
    return makeViewRef(std::make_shared<ZELKBlockUserView>(std::move(model)));
}

std::shared_ptr<ZELKViewRef> UIFactory::createMaintenanceView(std::weak_ptr<IZELKMaintenanceModel> model) {
    return makeViewRef(std::make_shared<ZELKMaintenanceView>(std::move(model)));
}

std::shared_ptr<ZELKViewRef> UIFactory::createSelectIDPView(std::weak_ptr<IZELKV4SelectIDPModel> model) {
    return makeViewRef(std::make_shared<ZELKSelectIDPView>(std::move(model)));
}

std::shared_ptr<ZELKViewRef> UIFactory::createLoginStandView(std::weak_ptr<IZELKLoginStandModel> model) {
    return makeViewRef(std::make_shared<ZELKLoginStandView>(std::move(model)));
}

}  // namespace ZELK::UI
