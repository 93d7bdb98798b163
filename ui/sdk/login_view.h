#pragma once

// The e-mail log-in screen: a root whose first item is the log-in form. The
// form binds its two fields to the model, shows the model's error texts, the
// log-in button's state and an error pop-up, and answers its buttons: help,
// terms and privacy push a terms page, join the sign-up page, login and close
// run the model's commands on the UI thread.
//
// Page messages: scheme "zelksdk" in any letter case, the host not read, the
// button in any letter case; every button of the scheme is answered true, a
// name the form does not know runs nothing. A model that is gone answers
// false.
//
// Threads: hooks and page messages on the engine thread; the login and close
// commands on the UI thread; model notices on the model's threads, holding
// the form and the root weakly.

#include "ui/sdk/base_web_view_ui_item.h"
#include "ui/sdk/login_view_model.h"

#include <atomic>
#include <memory>
#include <string>

namespace ZELK::UI {

class ZELKLoginRootView : public ZELKRootWebViewUI {
public:
    explicit ZELKLoginRootView(std::weak_ptr<IZELKLoginViewModel> model);
};

class ZELKLoginView : public ZELKBaseWebViewUIItem {
public:
    // Compiles the page for the UI language: throws std::invalid_argument for
    // a language LocaleID rejects and std::runtime_error when the template
    // cannot be read.
    ZELKLoginView(std::weak_ptr<IZELKLoginViewModel> model, ZELKWebViewUIItemDelegate* root,
                  IZELKWebViewJavascriptController* controller);
    ~ZELKLoginView() override;

    void bind() override;
    void fill() override;
    bool onSchemeProcess(const std::string& url) override;

private:
    void pushTermsItem(const std::shared_ptr<LoginTermsModel>& terms);
    // False when the UI thread takes no more work.
    bool postCommand(ICommand& (IZELKLoginViewModel::*getter)());

    std::weak_ptr<IZELKLoginViewModel> model;
    std::atomic<bool> lastLoginButtonActive{false};  // written by the button notice only
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> emailErrorSubscription;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> passwordErrorSubscription;
    std::shared_ptr<Core::ChangeVariableSubscriber<bool>> loginButtonSubscription;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::shared_ptr<LoginPopupErrorModel>>> popupErrorSubscription;
};

// The compiled log-in page for the UI language: the label row, plain texts
// escaped for the page, and the language keys.
std::string makeLoginPopupHTML();

}  // namespace ZELK::UI
