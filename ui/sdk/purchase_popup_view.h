#pragma once

// The fixed pop-up of the Google Play in-app purchase flow: its buttons "ok",
// "retry" and "close" run the command the model hands out for each, on the
// view's command worker. The page is neither filled nor bound.
//
// Messages need the scheme "zelksdk" and the host "ui", byte for byte.

#include "ui/web_view_ui.h"

#include <memory>
#include <string>

namespace ZELK::UI {

class IZELKIAPGooglePurchasePopupModel {
public:
    virtual ~IZELKIAPGooglePurchasePopupModel() = default;
    virtual std::shared_ptr<ICommand> getOkCommand() = 0;
    virtual std::shared_ptr<ICommand> getRetryCommand() = 0;
    virtual std::shared_ptr<ICommand> getCloseCommand() = 0;
};

class ZELKIAPGooglePurchasePopupView : public ZELKWebViewUI {
public:
    static constexpr const char* kPage = "googleplaystore/html/google_popup_2";

    explicit ZELKIAPGooglePurchasePopupView(std::weak_ptr<IZELKIAPGooglePurchasePopupModel> model);

protected:
    bool onSchemeProcess(const std::string& url) override;

private:
    std::weak_ptr<IZELKIAPGooglePurchasePopupModel> model;
};

}  // namespace ZELK::UI
