// UIFactory's creators of the commerce screens.

#include "ui/sdk/phone_number_verify_view.h"
#include "ui/sdk/real_name_verify_view.h"
#include "ui/sdk/repayment_view.h"
#include "ui/view_ref.h"

namespace ZELK::UI {

// Wraps a new repayment view that holds the model weakly in a view reference.
std::shared_ptr<ZELKViewRef> UIFactory::createRepaymentView(std::weak_ptr<ZELKRePayModel> model) {
    return makeViewRef(std::make_shared<ZELKRePayView>(std::move(model)));
}

// Wraps a new real-name verification view in a view reference; the model is passed on weakly.
std::shared_ptr<ZELKViewRef> UIFactory::createZELKRealNameVerifyWebView(std::weak_ptr<IZELKRealNameVerifyModel> model) {
    return makeViewRef(std::make_shared<ZELKRealNameVerifyView>(std::move(model)));
}

// Wraps a new phone-number verification view in a view reference; the model is passed on weakly.
std::shared_ptr<ZELKViewRef> UIFactory::createZELKPhoneNumberVerifyView(std::weak_ptr<IZELKPhoneNumberVerifyModel> model) {
    return makeViewRef(std::make_shared<ZELKPhoneNumberVerifyView>(std::move(model)));
}

}  // namespace ZELK::UI
