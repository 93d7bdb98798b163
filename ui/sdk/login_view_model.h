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

}  // namespace ZELK::UI
