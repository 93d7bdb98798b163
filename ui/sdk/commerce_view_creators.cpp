// UIFactory's creators of the commerce screens.

#include "ui/sdk/repayment_view.h"
#include "ui/view_ref.h"

namespace ZELK::UI {

std::shared_ptr<ZELKViewRef> UIFactory::createRepaymentView(std::weak_ptr<ZELKRePayModel> model) {
    return makeViewRef(std::make_shared<ZELKRePayView>(std::move(model)));
}

}  // namespace ZELK::UI
