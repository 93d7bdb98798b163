#pragma once

// Two screens of a remote agreement page that the model supplies.
//
// ZELKAgreementView answers the page's "vnk" messages: "openbrowser" opens
// the base64 "url" in the system browser when it is a web address (any other
// address is dropped; the answer stays true), every other host goes to the
// model with the whole address.
//
// ZELKTermsOfAgreementView shows the page with the framework's close button
// and runs the model's close command when the screen closes.

#include "ui/web_view_ui.h"

#include <memory>
#include <string>

namespace ZELK::UI {

class IZELKAgreementModel {
public:
    virtual ~IZELKAgreementModel() = default;
    virtual void onPageLoaded() = 0;
    virtual std::shared_ptr<Core::IHTTPRequest> getRequest() = 0;
    virtual void onSchemeURL(const std::string& url) = 0;
};

class IZELKTermsOfAgreementViewModel {
public:
    virtual ~IZELKTermsOfAgreementViewModel() = default;
    virtual std::shared_ptr<Core::IHTTPRequest> getRequest() = 0;
    virtual ICommand& getCloseCommand() = 0;
};

class ZELKAgreementView : public ZELKWebViewUI {
public:
    // Without a live model the screen shows an empty page.
    explicit ZELKAgreementView(std::weak_ptr<IZELKAgreementModel> model);

protected:
    void onLoadDoneWebViewUI() override;
    bool onSchemeProcess(const std::string& url) override;

private:
    std::weak_ptr<IZELKAgreementModel> model;
};

class ZELKTermsOfAgreementView : public ZELKWebViewUI {
public:
    explicit ZELKTermsOfAgreementView(std::weak_ptr<IZELKTermsOfAgreementViewModel> model);

    // The model's close command first, then the frame's notice.
    void onClose(const IZELKView* view) override;

protected:
    void onLoadStartWebViewUI() override;

private:
    std::weak_ptr<IZELKTermsOfAgreementViewModel> model;
};

}  // namespace ZELK::UI
