#pragma once

// Phone-number verification: the player types a mobile number, asks for a
// code, types the code, has it checked, ticks the agreement box and confirms;
// a result pop-up ends the flow. The model does the work (sending and
// checking codes, the countdown); the screen binds the two inputs to it, runs
// its four commands from the buttons and turns its state variables into
// element states:
//   number of 11 bytes      "send_1" on (blue), else off (grey)
//   code of 6 bytes         "btn_confirm_1" on, else off
//   countdown               the notice line shows mm:ss; at 150 a new code may
//                           be asked for, at 0 the code can no longer be
//                           entered
//   code accepted + ticked  "btn_confirm_2" on
//
// The page's navigations are not answered (onSchemeProcess stays false): its
// controls reach native code through bound listeners.
//
// Threads: binding and onPageLoaded on the engine thread; model notices on
// the thread that sets a variable; clicks on the UI thread. stateMutex guards
// the two flags and is held while the scripts of one decision are queued; no
// model code runs under it.

#include "ui/command.h"
#include "ui/observable.h"
#include "ui/web_view_ui.h"

#include <memory>
#include <mutex>
#include <string>

namespace ZELK::UI {

// Implemented by the SDK's caller; called on the engine thread (binding, page
// loads), the UI thread (clicks) and the threads that notify its variables.
class IZELKPhoneNumberVerifyModel {
public:
    virtual ~IZELKPhoneNumberVerifyModel() = default;
    // After every completed page load.
    virtual void onPageLoaded() = 0;
    // The buttons' commands, owned by the model.
    virtual ICommand* getSendAuthCodeButtonCommand() = 0;
    virtual ICommand* getCheckAuthCodeButtonCommand() = 0;
    virtual ICommand* getFinishConfirmButtonCommand() = 0;
    // The result pop-up's button.
    virtual ICommand* getNextButtonCommand() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getPhoneNumber() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getAuthCode() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getPhoneNumberErrorMessage() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getAuthCodeErrorMessage() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<bool>> getAuthCodeSent() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<bool>> getAuthCodeVerified() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<bool>> getVerifyFinished() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<bool>> getNoticeVisible() = 0;
    // Seconds left for the code; negative values are not shown.
    virtual std::shared_ptr<Core::ObservableVariable<int>> getRemainSeconds() = 0;
    // Texts shown as inner HTML of the page.
    virtual std::string getVerifiedNoticeText() = 0;
    virtual std::string getSendButtonText() = 0;
    virtual std::string getTimeoutNoticeText() = 0;
};

// The part of the model callers derive from: texts start empty, flags false,
// the seconds at 0; each command runs its on... operation while its
// can... operation answers true (always, unless overridden). The texts of
// the notice line and the send button, what the buttons do and onPageLoaded
// are the caller's.
//
// A copy shares the variables; each object keeps the commands it made,
// which run its own operations.
class ZELKPhoneNumberVerifyModel : public IZELKPhoneNumberVerifyModel {
public:
    ZELKPhoneNumberVerifyModel();
    ZELKPhoneNumberVerifyModel(const ZELKPhoneNumberVerifyModel& other);
    ZELKPhoneNumberVerifyModel& operator=(const ZELKPhoneNumberVerifyModel& other);
    ~ZELKPhoneNumberVerifyModel() override = default;

    ICommand* getSendAuthCodeButtonCommand() override { return sendAuthCodeButtonCommand.get(); }
    ICommand* getCheckAuthCodeButtonCommand() override { return checkAuthCodeButtonCommand.get(); }
    ICommand* getFinishConfirmButtonCommand() override { return finishConfirmButtonCommand.get(); }
    ICommand* getNextButtonCommand() override { return nextButtonCommand.get(); }
    std::shared_ptr<Core::ObservableVariable<std::string>> getPhoneNumber() override { return phoneNumber; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getAuthCode() override { return authCode; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getPhoneNumberErrorMessage() override {
        return phoneNumberErrorMessage;
    }
    std::shared_ptr<Core::ObservableVariable<std::string>> getAuthCodeErrorMessage() override {
        return authCodeErrorMessage;
    }
    std::shared_ptr<Core::ObservableVariable<bool>> getAuthCodeSent() override { return authCodeSent; }
    std::shared_ptr<Core::ObservableVariable<bool>> getAuthCodeVerified() override { return authCodeVerified; }
    std::shared_ptr<Core::ObservableVariable<bool>> getVerifyFinished() override { return verifyFinished; }
    std::shared_ptr<Core::ObservableVariable<bool>> getNoticeVisible() override { return noticeVisible; }
    std::shared_ptr<Core::ObservableVariable<int>> getRemainSeconds() override { return remainSeconds; }

    virtual bool canExecuteSendAuthCodeButton() { return true; }
    virtual bool canCheckAuthCodeButton() { return true; }
    virtual bool canExecuteFinishConfirmButton() { return true; }
    virtual bool canExecuteNextButton() { return true; }
    // The caller's: what each button does (on the UI thread).
    virtual void onSendAuthCodeButton() = 0;
    virtual void onCheckAuthCodeButton() = 0;
    virtual void onFinishConfirmButton() = 0;
    virtual void onNextButton() = 0;

protected:
    std::shared_ptr<Core::ObservableVariable<std::string>> phoneNumber;
    std::shared_ptr<Core::ObservableVariable<std::string>> authCode;
    std::shared_ptr<Core::ObservableVariable<std::string>> phoneNumberErrorMessage;
    std::shared_ptr<Core::ObservableVariable<std::string>> authCodeErrorMessage;
    std::shared_ptr<Core::ObservableVariable<bool>> authCodeSent;
    std::shared_ptr<Core::ObservableVariable<bool>> authCodeVerified;
    std::shared_ptr<Core::ObservableVariable<bool>> verifyFinished;
    std::shared_ptr<Core::ObservableVariable<bool>> noticeVisible;
    std::shared_ptr<Core::ObservableVariable<int>> remainSeconds;
    std::shared_ptr<CommandBase<void, void>> sendAuthCodeButtonCommand;
    std::shared_ptr<CommandBase<void, void>> checkAuthCodeButtonCommand;
    std::shared_ptr<CommandBase<void, void>> finishConfirmButtonCommand;
    std::shared_ptr<CommandBase<void, void>> nextButtonCommand;
};

class ZELKPhoneNumberVerifyView : public ZELKWebViewUI {
public:
    static constexpr const char* kPage = "real_name_verify/china_auth";
    static constexpr const char* kNoticeXPath = "/html/body/div[1]/div/div/div[2]/div[2]/span";
    static constexpr const char* kPhoneRowXPath = "/html/body/div[1]/div/div/div[2]/div[1]";
    static constexpr const char* kPhoneRowTextXPath = "/html/body/div[1]/div/div/div[2]/div[1]/p";
    static constexpr const char* kCodeRowXPath = "/html/body/div[1]/div/div/div[2]/div[2]";
    static constexpr const char* kCodeRowTextXPath = "/html/body/div[1]/div/div/div[2]/div[2]/p";
    static constexpr const char* kLoadingXPath = "/html/body/div[3]";
    static constexpr const char* kSendCaptionXPath = "/html/body/div[1]/div/div/div[2]/div[1]/div/button";
    static constexpr const char* kResultXPath = "/html/body/div[2]";
    static constexpr const char* kResultButtonXPath = "/html/body/div[2]/div/button";
    static constexpr const char* kSendEnabledColor = "#1475db";
    static constexpr const char* kSendDisabledColor = "#808080";

    explicit ZELKPhoneNumberVerifyView(std::weak_ptr<IZELKPhoneNumberVerifyModel> model);
    ~ZELKPhoneNumberVerifyView() override;

protected:
    void onLoadStartWebViewUI() override;
    void onLoadDoneWebViewUI() override;

private:
    struct Subscribers;

    void enableElement(const std::string& id);
    void disableElement(const std::string& id);
    void setElementDisabled(const std::string& id, bool disabled);
    void showRowError(const char* rowXPath, const char* textXPath, const std::string& text);
    void onAuthCodeSent(bool sent);
    void onAuthCodeVerifiedChanged(bool verified);
    void onAuthCodeVerified(bool verified);
    void onVerifyFinished(bool finished);
    void setNoticeVisible(bool visible);
    void updateCountdown(int seconds);
    void onSendClicked();
    void onCheckClicked();
    void onFinishClicked();
    void onAgreeClicked();
    void updateSendButtonText();
    // The caller holds stateMutex.
    void updateFinishButton();

    std::weak_ptr<IZELKPhoneNumberVerifyModel> model;

    std::mutex stateMutex;  // guards authCodeVerified and agreeChecked
    bool authCodeVerified = false;
    bool agreeChecked = false;

    std::mutex subscribersMutex;  // guards subscribers
    std::unique_ptr<Subscribers> subscribers;
};

}  // namespace ZELK::UI
