#pragma once

// The model of the e-mail log-in screen, implemented by the SDK's caller.
// The log-in form calls the getters on the engine thread, the log-in and
// close commands on the UI thread, and follows the observables on the
// threads that notify them.

#include "ui/command.h"
#include "ui/observable.h"

#include <memory>
#include <string>

namespace ZELK::UI {

class LoginTermsModel;
class IZELKSignUpViewModel;

// The value of the error pop-up observable: the three texts of the pop-up;
// only the message may hold line breaks.
class LoginPopupErrorModel {
public:
    virtual std::string getFirstText() = 0;
    virtual std::string getMessage() = 0;
    virtual std::string getThirdText() = 0;
    virtual ~LoginPopupErrorModel() = default;
};

class IZELKLoginViewModel {
public:
    virtual void onPageLoaded() = 0;
    virtual ICommand& getLoginCommand() = 0;
    virtual std::shared_ptr<LoginTermsModel> getHelpTerms() = 0;
    virtual std::shared_ptr<LoginTermsModel> getServiceTerms() = 0;
    virtual std::shared_ptr<LoginTermsModel> getPrivacyTerms() = 0;
    virtual ICommand& getCloseCommand() = 0;
    // Bound both ways to the page's fields; the password never leaves the
    // model and the page except through this binding.
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getEmail() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getPassword() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<bool>> getLoginButtonEnabled() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getEmailError() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getPasswordError() = 0;
    virtual std::shared_ptr<IZELKSignUpViewModel> getSignUpModel() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::shared_ptr<LoginPopupErrorModel>>> getPopupError() = 0;
    virtual ~IZELKLoginViewModel() = default;
};

// The part of the log-in model callers derive from. It holds what the form
// reads, for the caller to fill: the log-in and close commands, the three
// terms pages (none), and as shared variables the two fields and their
// errors (empty), the log-in button's state (off) and the error pop-up
// (none). The commands run onLoginButton and onCloseButton (which do nothing
// unless overridden) while the matching predicate answers true (always,
// unless overridden). Page loads and the sign-up model are the caller's.
//
// A copy shares the terms and the variables; each object keeps the commands
// it made, which run its own operations.
class ZELKLoginViewModel : public IZELKLoginViewModel {
public:
    ZELKLoginViewModel();
    ZELKLoginViewModel(const ZELKLoginViewModel& other);
    ZELKLoginViewModel& operator=(const ZELKLoginViewModel& other);
    ~ZELKLoginViewModel() override = default;

    ICommand& getLoginCommand() override { return *loginCommand; }
    std::shared_ptr<LoginTermsModel> getHelpTerms() override { return helpTerms; }
    std::shared_ptr<LoginTermsModel> getServiceTerms() override { return serviceTerms; }
    std::shared_ptr<LoginTermsModel> getPrivacyTerms() override { return privacyTerms; }
    ICommand& getCloseCommand() override { return *closeCommand; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getEmail() override { return email; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getPassword() override { return password; }
    std::shared_ptr<Core::ObservableVariable<bool>> getLoginButtonEnabled() override { return loginButtonEnabled; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getEmailError() override { return emailError; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getPasswordError() override { return passwordError; }
    std::shared_ptr<Core::ObservableVariable<std::shared_ptr<LoginPopupErrorModel>>> getPopupError() override {
        return popupError;
    }

    virtual void onLoginButton() {}
    virtual void onCloseButton() {}
    virtual bool canExecuteLoginButton() { return true; }
    virtual bool canExecuteCloseButton() { return true; }

protected:
    std::shared_ptr<CommandBase<void, void>> loginCommand;
    std::shared_ptr<LoginTermsModel> helpTerms;
    std::shared_ptr<LoginTermsModel> serviceTerms;
    std::shared_ptr<LoginTermsModel> privacyTerms;
    std::shared_ptr<CommandBase<void, void>> closeCommand;
    std::shared_ptr<Core::ObservableVariable<std::string>> email;
    std::shared_ptr<Core::ObservableVariable<std::string>> password;
    std::shared_ptr<Core::ObservableVariable<bool>> loginButtonEnabled;
    std::shared_ptr<Core::ObservableVariable<std::string>> emailError;
    std::shared_ptr<Core::ObservableVariable<std::string>> passwordError;
    std::shared_ptr<Core::ObservableVariable<std::shared_ptr<LoginPopupErrorModel>>> popupError;
};

}  // namespace ZELK::UI
