#pragma once

// The active-user agreement: a remote page whose address the model gives.
// The page answers by navigating to "vnk://activeuser..." (scheme and host in
// any letter case); the screen hands the whole address to the model and
// closes. Every other navigation goes on.
//
// Threads: the constructor on the caller's thread; onSchemeProcess on the
// engine thread.

#include "ui/web_view_ui.h"

#include <memory>
#include <string>

namespace ZELK::UI {

class IZELKAUAgreementModel {
public:
    virtual ~IZELKAUAgreementModel() = default;
    // The page's address, read once by the screen's constructor.
    virtual std::string getAgreementUrl() = 0;
    // The page's answer, with the message's whole address as received.
    virtual void onActiveUser(const std::string& url) = 0;
};

class ZELKAUAgreementView : public ZELKWebViewUI {
public:
    // Without a live model, or with an address that does not parse, the
    // screen shows an empty page (logged) and answers false.
    explicit ZELKAUAgreementView(std::weak_ptr<IZELKAUAgreementModel> model);

protected:
    bool onSchemeProcess(const std::string& url) override;

private:
    std::weak_ptr<IZELKAUAgreementModel> model;
};

}  // namespace ZELK::UI
