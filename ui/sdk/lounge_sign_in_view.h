#pragma once

// The Lounge sign-in screens.
//
// ZELKLoungeShowSignInView: the localised page "lounge_login_idp/html/
// login_idp" lists the model's identity providers (initIdpList, every text
// escaped for its literal) with an agreement check box and an automatic
// sign-in check. Page messages are "zelksdk://<any host>?button=..." (scheme
// and button in any letter case):
//   close             the close command, when it can run
//   agree_info        the agreement address to the system browser, when it
//                     is a web address
//   ok                "selectedIndex" (absent: 0) picks the provider, unless
//                     the check box shows and "checkState" is "false"
//   check_auto_login  the automatic sign-in command, when it can run
//
// ZELKLoungeSignInFinishView: the remote page that finishes the sign-in,
// from an empty cookie store and with the framework's close button, whose
// click the model hears as onUserClose.
//
// Threads: hooks and messages on the engine thread.

#include "core/url.h"
#include "ui/command.h"
#include "ui/sdk/select_idp_view.h"
#include "ui/sdk/web_view_request_ui_view.h"
#include "ui/web_view_ui.h"

#include <memory>
#include <string>
#include <vector>

namespace ZELK::UI {

class IZELKLoungeShowSignInModel {
public:
    virtual ~IZELKLoungeShowSignInModel() = default;
    // After the page has been filled.
    virtual void onPageLoaded() = 0;
    virtual ICommand& getCloseCommand() = 0;
    // The providers in display order; the image and the name are shown.
    virtual std::vector<ZELKIdpItem> getIdpList() = 0;
    // Whether the agreement check box shows; "ok" then honours it.
    virtual bool isCheckBoxVisible() = 0;
    virtual Core::URL getAgreeInfoUrl() = 0;
    // The chosen provider's position; the model checks its range.
    virtual void onSelectIdp(int index) = 0;
    virtual ICommand& getAutoLoginCommand() = 0;
    virtual bool isAutoLoginChecked() = 0;
};

class ZELKLoungeShowSignInView : public ZELKWebViewUI {
public:
    static constexpr const char* kPage = "lounge_login_idp/html/login_idp";

    explicit ZELKLoungeShowSignInView(std::weak_ptr<IZELKLoungeShowSignInModel> model);

    // initIdpList(<check box>,<auto sign-in>,[{'name':'…', 'img':'…'},…])
    static std::string idpListScript(bool checkBoxVisible, bool autoLoginChecked,
                                     const std::vector<ZELKIdpItem>& providers);

protected:
    void onLoadDoneWebViewUI() override;
    bool onSchemeProcess(const std::string& url) override;

private:
    std::weak_ptr<IZELKLoungeShowSignInModel> model;
};

class IZELKLoungeSignInFinishModel : public IZELKWebViewRequestUIModel {
public:
    // The framework's close button was clicked.
    virtual void onUserClose() = 0;
};

class ZELKLoungeSignInFinishView : public ZELKWebViewRequestUIView {
public:
    static std::shared_ptr<ZELKLoungeSignInFinishView> create(std::weak_ptr<IZELKLoungeSignInFinishModel> model);

protected:
    explicit ZELKLoungeSignInFinishView(std::weak_ptr<IZELKLoungeSignInFinishModel> model);

    void onNativeClose() override;

private:
    std::weak_ptr<IZELKLoungeSignInFinishModel> model;
};

}  // namespace ZELK::UI
