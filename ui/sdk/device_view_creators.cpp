// UIFactory's creators of the log-in, GDPR and device-management screens.

#include "ui/sdk/change_phone_number_view.h"
#include "ui/sdk/device_join_offer_view.h"
#include "ui/sdk/device_list_view.h"
#include "ui/sdk/device_message_popup.h"
#include "ui/sdk/device_popup_views.h"
#include "ui/sdk/gdpr_view.h"
#include "ui/sdk/login_view.h"
#include "ui/sdk/phone_certification_view.h"
#include "ui/view_ref.h"

namespace ZELK::UI {

// Each creator builds its screen with make_shared, which gives the shared ownership the screens'
// weak_from_this calls rely on. It passes the model on weakly, so the screen never keeps the model
// alive. The returned ZELKViewRef is what callers hold.
std::shared_ptr<ZELKViewRef> UIFactory::createLoginView(std::weak_ptr<IZELKLoginViewModel> model) {
    return makeViewRef(std::make_shared<ZELKLoginRootView>(std::move(model)));
}

// Returns the root view, which creates the consent page as its first item.
std::shared_ptr<ZELKViewRef> UIFactory::createZELKMembershipGDPRView(
    std::weak_ptr<IZELKMembershipGDPRViewModel> model) {
    return makeViewRef(std::make_shared<ZELKMembershipGDPRRootView>(std::move(model)));
}

std::shared_ptr<ZELKViewRef> UIFactory::createDeviceManagementJoinOfferView(
    std::weak_ptr<IZELKDeviceManagementServiceJoinOfferModel> model) {
    return makeViewRef(std::make_shared<ZELKDeviceManagementServiceJoinOfferView>(std::move(model)));
}

std::shared_ptr<ZELKViewRef> UIFactory::createDeviceManagementPhoneCertificationView(
    std::weak_ptr<IZELKDeviceManagementServicePhoneCertificationModel> model) {
    return makeViewRef(std::make_shared<ZELKDeviceManagementPhoneCertificationView>(std::move(model)));
}

std::shared_ptr<ZELKViewRef> UIFactory::createDeviceManagementDeviceListView(
    std::weak_ptr<IZELKDeviceManagementServiceDeviceListModel> model) {
    return makeViewRef(std::make_shared<ZELKDeviceManagementServiceDeviceListView>(std::move(model)));
}

// The message pop-up's class is declared in device_message_popup.h, not with the other small
// pop-ups.
std::shared_ptr<ZELKViewRef> UIFactory::createDeviceManagementMessagePopupView(
    std::weak_ptr<IZELKMessagePopupModel> model) {
    return makeViewRef(std::make_shared<ZELKDeviceManagementMessagePopup>(std::move(model)));
}

std::shared_ptr<ZELKViewRef> UIFactory::createDeviceManagementRegisteredDoneView(
    std::weak_ptr<IZELKDeviceManagementRegisterDoneModel> model) {
    return makeViewRef(std::make_shared<ZELKDeviceManagementRegisteredDoneView>(std::move(model)));
}

// Despite the creator's name, this builds the phone-number change screen from a phone-number
// change model.
std::shared_ptr<ZELKViewRef> UIFactory::createDeviceManagementChangeCertificationView(
    std::weak_ptr<IZELKDeviceManagementPhoneNumberChangeModel> model) {
    return makeViewRef(std::make_shared<ZELKDeviceManagementChangePhoneNumberView>(std::move(model)));
}

// The common error view is the error message pop-up; its page shows optional title, code, two
// messages and a customer-center button.
std::shared_ptr<ZELKViewRef> UIFactory::createDeviceManagementCommonErrorView(
    std::weak_ptr<IZELKDeviceManagementServiceErrorModel> model) {
    return makeViewRef(std::make_shared<ZELKDeviceManagementErrorMessagePopup>(std::move(model)));
}

// The simple confirm pop-up answers only its "ok" button.
std::shared_ptr<ZELKViewRef> UIFactory::createDeviceManagementSimpleConfirmView(
    std::weak_ptr<IZELKSimpleConfirmPopupModel> model) {
    return makeViewRef(std::make_shared<ZELKDeviceManagementSimpleConfirmPopup>(std::move(model)));
}

}  // namespace ZELK::UI
