/*
 * Shows the service-join pop-up and switches its join control on after each load. The page's join
 * and cancel buttons run the model's commands through the shared device-page button table.
 */
#include "ui/sdk/device_join_offer_view.h"

#include "ui/localized_page.h"
#include "ui/sdk/device_page_support.h"

namespace ZELK::UI {

ZELKDeviceManagementServiceJoinOfferView::ZELKDeviceManagementServiceJoinOfferView(
    std::weak_ptr<IZELKDeviceManagementServiceJoinOfferModel> model)
    : ZELKWebViewUI(getLocalizedHTMLPath("device_management/html/device_personal_info_popup_1")),
      model(std::move(model)) {}

void ZELKDeviceManagementServiceJoinOfferView::onLoadDoneWebViewUI() {
    // This script needs no model, so it is sent on every load even when the model is already gone.
    Guarded("join offer load", [&] { callScript("set_join_enable(true);"); });
}

bool ZELKDeviceManagementServiceJoinOfferView::onSchemeProcess(const std::string& url) {
    using Model = IZELKDeviceManagementServiceJoinOfferModel;
    return DevicePage::answerButton<Model>("join offer", url, model,
                                           {
                                               DevicePage::command("join", &Model::getJoinButtonCommand),
                                               DevicePage::command("cancel", &Model::getCancelButtonCommand),
                                           });
}

}  // namespace ZELK::UI
