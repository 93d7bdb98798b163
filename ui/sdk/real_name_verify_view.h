#pragma once

// Real-name verification: the player types a name and an ID number (bound
// both ways to the model's texts), ticks the agreement box and confirms. The
// confirm button is on only while the name is not empty and has no blank, the
// ID number is 18 bytes without a blank and the box has been ticked (the
// screen counts clicks on the box). An error text from the model marks the
// error row and frees the inputs again.
//
// The page's navigations are not answered (onSchemeProcess stays false): its
// controls reach native code through bound listeners.
//
// Threads: binding on the engine thread at each load start; model notices on
// the thread that sets a variable (typed text: the view's script worker);
// clicks on the UI thread. stateMutex guards the three flags and is held
// while the scripts of one decision are queued, so the page gets decisions
// in the order they were taken; no model code runs under it.

#include "ui/command.h"
#include "ui/observable.h"
#include "ui/web_view_ui.h"

#include <memory>
#include <mutex>
#include <string>

namespace ZELK::UI {

// Implemented by the SDK's caller; called on the engine thread (binding), the
// UI thread (the confirm click) and the threads that notify its variables.
class IZELKRealNameVerifyModel {
public:
    virtual ~IZELKRealNameVerifyModel() = default;
    // The confirm button's command, owned by the model.
    virtual ICommand* getNextButtonCommand() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getName() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getIDNumber() = 0;
    // Each change shows the text in the error row, also an empty one.
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getErrorMessage() = 0;
};

// The part of the model callers derive from: the three texts start empty and
// the confirm command runs onNextButton while canExecuteNextButton answers
// true (always, unless overridden).
//
// A copy shares the three texts; each object keeps the command it made,
// which runs its own operations.
class ZELKRealNameVerifyModel : public IZELKRealNameVerifyModel {
public:
    ZELKRealNameVerifyModel();
    ZELKRealNameVerifyModel(const ZELKRealNameVerifyModel& other);
    ZELKRealNameVerifyModel& operator=(const ZELKRealNameVerifyModel& other);
    ~ZELKRealNameVerifyModel() override = default;

    ICommand* getNextButtonCommand() override { return nextButtonCommand.get(); }
    std::shared_ptr<Core::ObservableVariable<std::string>> getName() override { return name; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getIDNumber() override { return idNumber; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getErrorMessage() override { return errorMessage; }

    virtual bool canExecuteNextButton() { return true; }
    // The caller's: what confirming does (on the UI thread).
    virtual void onNextButton() = 0;

protected:
    std::shared_ptr<Core::ObservableVariable<std::string>> name;
    std::shared_ptr<Core::ObservableVariable<std::string>> idNumber;
    std::shared_ptr<Core::ObservableVariable<std::string>> errorMessage;
    std::shared_ptr<CommandBase<void, void>> nextButtonCommand;
};

class ZELKRealNameVerifyView : public ZELKWebViewUI {
public:
    static constexpr const char* kPage = "real_name_verify/china_auth_name";
    static constexpr const char* kConfirmXPath = "/html/body/div[1]/div/div/button";
    static constexpr const char* kErrorRowXPath = "/html/body/div[1]/div/div/div[2]/div[2]";
    static constexpr const char* kErrorTextXPath = "/html/body/div[1]/div/div/div[2]/div[2]/p";

    explicit ZELKRealNameVerifyView(std::weak_ptr<IZELKRealNameVerifyModel> model);
    ~ZELKRealNameVerifyView() override;

    // Not empty and no blank (byte 0x20).
    static bool checkName(const std::string& text);
    // Exactly 18 bytes and no blank.
    static bool checkIDNumber(const std::string& text);

protected:
    void onLoadStartWebViewUI() override;

private:
    // The caller holds stateMutex.
    void updateConfirmButton();
    void showVerifyError(const std::string& text);
    void disableInputs();
    void setInputsDisabled(bool disabled);

    std::weak_ptr<IZELKRealNameVerifyModel> model;

    std::mutex stateMutex;  // guards agreeChecked, nameValid, idNumberValid
    bool agreeChecked = false;
    bool nameValid = false;
    bool idNumberValid = false;

    std::mutex subscribersMutex;  // guards the three subscribers
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> nameSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> idNumberSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> errorSubscriber;
};

}  // namespace ZELK::UI
