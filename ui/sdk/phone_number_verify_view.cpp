/*
 * Drives the verification web page from a weakly held model. On each load start it binds the
 * number and code inputs to the model's variables and subscribes a reaction to each of the model's
 * nine variables. It also binds the buttons and the agreement box; the send, check and finish
 * clicks first run a view function that adjusts the page, then the model's command. The two flags
 * behind the final button live under stateMutex, and the subscription set is swapped under
 * subscribersMutex so each load replaces the previous set. The same file builds the model base,
 * whose constructor gives each command its own pair of operations.
 */
#include "ui/sdk/phone_number_verify_view.h"

#include "ui/localized_page.h"
#include "ui/sdk/countdown.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/model_command.h"
#include "ui/sdk/owner_guard.h"
#include "ui/sdk/own_command.h"
#include "ui/sdk/verify_page.h"

#include <utility>

namespace ZELK::UI {
namespace {

using Model = IZELKPhoneNumberVerifyModel;
using View = ZELKPhoneNumberVerifyView;
using Own = ZELKPhoneNumberVerifyModel;
using VerifyPage::byId;

// Label handed to WithModel by the two page hooks.
const char* const kScreen = "phone-number verification";
// Countdown marks: from the first a new code may be asked for; at the second
// the code has expired.
constexpr int kResendSecond = 150;
constexpr int kExpiredSecond = 0;

// Makes a shared observable holding the initial value; the model's constructor uses it for every
// variable.
template <typename T>
std::shared_ptr<Core::ObservableVariable<T>> variable(T initial) {
    return std::make_shared<Core::ObservableVariable<T>>(std::move(initial));
}

JavascriptElementDescriptor xpath(const char* path) { return make_javascriptXPathElement(path); }

// Subscribes `react(view, value)` to `observed` into `slot`, holding the view
// weakly; `runNow` also runs it once with the current value.
template <typename T, typename React>
void follow(const std::weak_ptr<View>& self, std::shared_ptr<Core::ChangeVariableSubscriber<T>>& slot,
            const std::shared_ptr<Core::ObservableVariable<T>>& observed, const char* where, React react,
            bool runNow) {
    // The one wrapped function serves as the subscription and also makes the immediate run, so the
    // first run takes the same path as later notices.
    auto function = weakSubscription<T>(self, where, std::move(react));
    slot = Core::ChangeVariableSubscriber<T>::create(observed, function);
    if (runNow) function(Core::currentValueOf(observed));
}

}  // namespace

// Each command is made with this object and a pair of its operations; the can... operation decides
// whether the on... operation runs.
ZELKPhoneNumberVerifyModel::ZELKPhoneNumberVerifyModel()
    : phoneNumber(variable<std::string>("")),
      authCode(variable<std::string>("")),
      phoneNumberErrorMessage(variable<std::string>("")),
      authCodeErrorMessage(variable<std::string>("")),
      authCodeSent(variable(false)),
      authCodeVerified(variable(false)),
      verifyFinished(variable(false)),
      noticeVisible(variable(false)),
      remainSeconds(variable(0)),
      sendAuthCodeButtonCommand(
          makeOwnCommand(this, &Own::onSendAuthCodeButton, &Own::canExecuteSendAuthCodeButton)),
      checkAuthCodeButtonCommand(makeOwnCommand(this, &Own::onCheckAuthCodeButton, &Own::canCheckAuthCodeButton)),
      finishConfirmButtonCommand(
          makeOwnCommand(this, &Own::onFinishConfirmButton, &Own::canExecuteFinishConfirmButton)),
      nextButtonCommand(makeOwnCommand(this, &Own::onNextButton, &Own::canExecuteNextButton)) {}

// Delegates to the default constructor first so this object gets commands of its own, then copies
// only the variables through operator=.
ZELKPhoneNumberVerifyModel::ZELKPhoneNumberVerifyModel(const ZELKPhoneNumberVerifyModel& other)
    : ZELKPhoneNumberVerifyModel() {
    *this = other;
}

// Copies the nine variable pointers, so both objects then observe and set the same variables; the
// commands are left as they are, still running this object's operations.
ZELKPhoneNumberVerifyModel& ZELKPhoneNumberVerifyModel::operator=(const ZELKPhoneNumberVerifyModel& other) {
    phoneNumber = other.phoneNumber;
    authCode = other.authCode;
    phoneNumberErrorMessage = other.phoneNumberErrorMessage;
    authCodeErrorMessage = other.authCodeErrorMessage;
    authCodeSent = other.authCodeSent;
    authCodeVerified = other.authCodeVerified;
    verifyFinished = other.verifyFinished;
    noticeVisible = other.noticeVisible;
    remainSeconds = other.remainSeconds;
    return *this;
}

// One subscription per model variable; the view keeps them alive, and dropping the struct ends
// them.
struct View::Subscribers {
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> phoneNumber;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> authCode;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> phoneNumberError;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> authCodeError;
    std::shared_ptr<Core::ChangeVariableSubscriber<bool>> authCodeSent;
    std::shared_ptr<Core::ChangeVariableSubscriber<bool>> authCodeVerified;
    std::shared_ptr<Core::ChangeVariableSubscriber<bool>> verifyFinished;
    std::shared_ptr<Core::ChangeVariableSubscriber<bool>> noticeVisible;
    std::shared_ptr<Core::ChangeVariableSubscriber<int>> remainSeconds;
};

View::ZELKPhoneNumberVerifyView(std::weak_ptr<Model> verifyModel)
    : ZELKWebViewUI(getLocalizedHTMLPath(kPage)), model(std::move(verifyModel)) {}

// Drops the subscriptions under the same mutex the load hook swaps them under, so destruction and
// a load never touch the pointer at once.
View::~ZELKPhoneNumberVerifyView() {
    std::lock_guard<std::mutex> lock(subscribersMutex);
    subscribers.reset();
}

// ---- element switches ----

void View::setElementDisabled(const std::string& id, bool disabled) {
    // The disabled script applies to every id. In addition, send_1 changes its text color and
    // btn_confirm_1 its class, while btn_confirm_2 gets its class from updateFinishButton.
    callScript(VerifyPage::disabledScript(id, disabled));
    if (id == "send_1")
        setElementProperty(byId(id), disabled ? kSendDisabledColor : kSendEnabledColor, "style.color");
    else if (id == "btn_confirm_1")
        setElementProperty(byId(id), disabled ? "btn_confirm" : "btn_confirm btn_on", "className");
}

void View::enableElement(const std::string& id) { setElementDisabled(id, false); }

void View::disableElement(const std::string& id) { setElementDisabled(id, true); }

void View::updateFinishButton() {
    // A verified code with the box unticked gives class ZELKbtn and a disabled button; only both
    // true gives ZELKbtn btn_on and an enabled one.
    const bool on = agreeChecked && authCodeVerified;
    setElementProperty(byId("btn_confirm_2"), on ? "ZELKbtn btn_on" : "ZELKbtn", "className");
    setElementDisabled("btn_confirm_2", !on);
}

void View::updateSendButtonText() {
    std::string caption;
    bool alive = false;
    // The caption is read inside WithModel and written to the page afterwards; when the model is
    // gone alive stays false and the caption is left unchanged.
    WithModel(model, "phone-number send caption", [&](Model& current) {
        caption = current.getSendButtonText();
        alive = true;
    });
    if (alive) setElementProperty(xpath(kSendCaptionXPath), caption, "innerHTML");
}

// ---- reactions to the model ----

void View::showRowError(const char* rowXPath, const char* textXPath, const std::string& text) {
    if (text.empty()) return;  // an earlier mark stays until the next click clears it
    // A non-empty text marks the row and fills its text; onSendClicked and onCheckClicked set the
    // rows back to the plain row class.
    setElementProperty(xpath(rowXPath), "row error", "className");
    setElementProperty(xpath(textXPath), text, "innerHTML");
}

void View::onAuthCodeSent(bool sent) {
    // A sent code empties the code input and opens it; a false value instead hands control back to
    // the number input and send button and closes the code input.
    if (sent) {
        setElementProperty(byId("authCode_1"), "", "value");
        enableElement("authCode_1");
        return;
    }
    updateSendButtonText();
    enableElement("phoneNumber_1");
    enableElement("send_1");
    disableElement("authCode_1");
}

void View::onAuthCodeVerifiedChanged(bool verified) {
    {
        // The flag is stored before anything else so a finish-button update made from a click on
        // another thread already sees it.
        std::lock_guard<std::mutex> lock(stateMutex);
        authCodeVerified = verified;
    }
    // Called outside stateMutex because it runs model code; the lock is taken again only for the
    // finish button. A false value leaves that button as onSendClicked last set it.
    onAuthCodeVerified(verified);
    if (!verified) return;
    std::lock_guard<std::mutex> lock(stateMutex);
    updateFinishButton();
}

void View::onAuthCodeVerified(bool verified) {
    // A rejected code re-opens the code input and check button for another try, unless the model
    // is gone.
    if (!verified) {
        if (model.expired()) return;
        enableElement("authCode_1");
        enableElement("btn_confirm_1");
        return;
    }
    std::string notice;
    bool alive = false;
    // An accepted code replaces the countdown with the model's notice, styled as complete, and
    // lets the player send to a number again.
    WithModel(model, "phone-number verified notice", [&](Model& current) {
        notice = current.getVerifiedNoticeText();
        alive = true;
    });
    if (!alive) return;
    setElementProperty(xpath(kNoticeXPath), notice, "innerHTML");
    setElementProperty(xpath(kNoticeXPath), "cntdown complete", "className");
    enableElement("phoneNumber_1");
    enableElement("send_1");
    updateSendButtonText();
}

void View::onVerifyFinished(bool finished) {
    // The loading overlay opened by onFinishClicked is closed whether or not the flow finished;
    // only a finished flow opens the result pop-up.
    setElementProperty(xpath(kLoadingXPath), "loading", "className");
    if (finished) setElementProperty(xpath(kResultXPath), "pop_wrap open", "className");
}

void View::setNoticeVisible(bool visible) {
    // Hiding also empties the notice line, so old time or text does not reappear when it is made
    // visible again.
    setElementProperty(xpath(kNoticeXPath), visible ? "visible" : "hidden", "style.visibility");
    if (!visible) setElementProperty(xpath(kNoticeXPath), "", "innerHTML");
}

void View::updateCountdown(int seconds) {
    // Negative values change nothing; every other value is written as minutes and seconds, and
    // only 150 and 0 go on to ask the model. At 150 the time is written, the send caption
    // refreshed and the number and send re-enabled; at 0 the timeout text replaces the time and
    // the code input and check button close; at 149 nothing follows the time.
    if (seconds < 0) return;
    setElementProperty(xpath(kNoticeXPath), formatMinutesSeconds(seconds), "innerHTML");
    if (seconds != kResendSecond && seconds != kExpiredSecond) return;
    std::string timeout;
    bool alive = false;
    WithModel(model, "phone-number countdown", [&](Model& current) {
        // The timeout text is fetched only at the expiry mark, the one place it is shown.
        if (seconds == kExpiredSecond) timeout = current.getTimeoutNoticeText();
        alive = true;
    });
    if (!alive) return;
    if (seconds == kResendSecond) {
        updateSendButtonText();
        enableElement("phoneNumber_1");
        enableElement("send_1");
        return;
    }
    setElementProperty(xpath(kNoticeXPath), timeout, "innerHTML");
    disableElement("btn_confirm_1");
    disableElement("authCode_1");
}

// ---- clicks (before the model's command) ----

void View::onSendClicked() {
    // Held for the whole reset so the verified flag and the finish button change together: after a
    // new send the finish button stays off until a new code is accepted.
    std::lock_guard<std::mutex> lock(stateMutex);
    disableElement("phoneNumber_1");
    disableElement("send_1");
    disableElement("btn_confirm_1");
    authCodeVerified = false;
    // Clears the notice and both rows' error marks left by an earlier attempt.
    setElementProperty(xpath(kNoticeXPath), "", "innerHTML");
    setElementProperty(xpath(kNoticeXPath), "cntdown", "className");
    setElementProperty(xpath(kPhoneRowXPath), "row", "className");
    setElementProperty(xpath(kPhoneRowTextXPath), "", "innerHTML");
    setElementProperty(xpath(kCodeRowXPath), "row", "className");
    setElementProperty(xpath(kCodeRowTextXPath), "", "innerHTML");
    updateFinishButton();
}

void View::onCheckClicked() {
    // Both stay closed until the model's verdict: a rejection re-opens them, an acceptance leaves
    // them closed.
    disableElement("authCode_1");
    disableElement("btn_confirm_1");
    if (!model.expired()) setElementProperty(xpath(kCodeRowXPath), "row", "className");
}

// Opens the loading overlay; onVerifyFinished closes it.
void View::onFinishClicked() { setElementProperty(xpath(kLoadingXPath), "loading open", "className"); }

void View::onAgreeClicked() {
    std::lock_guard<std::mutex> lock(stateMutex);
    // Each click flips the tick, so two clicks leave it unticked; the finish button is redone
    // under the same lock.
    agreeChecked = !agreeChecked;
    updateFinishButton();
}

// ---- hooks ----

void View::onLoadStartWebViewUI() {
    // Runs only while the model exists; a load with the model gone binds nothing and leaves the
    // previous subscriptions in place.
    WithModel(model, kScreen, [&](Model& alive) {
        bindData(alive.getPhoneNumber(), byId("phoneNumber_1"), "value");
        bindData(alive.getAuthCode(), byId("authCode_1"), "value");

        const std::weak_ptr<View> self = weakOwner<View>(this);
        // Subscriptions are built into a fresh set and swapped in at the end, so a second load
        // replaces the first load's set rather than adding to it.
        auto made = std::make_unique<Subscribers>();
        follow(self, made->phoneNumber, alive.getPhoneNumber(), "phone-number number",
               [](View& view, const std::string& number) {
                   // Length is in bytes: a 10-byte number turns send_1 off, an 11-byte one turns
                   // it on.
                   number.size() == 11 ? view.enableElement("send_1") : view.disableElement("send_1");
               },
               true);
        follow(self, made->authCode, alive.getAuthCode(), "phone-number code",
               [](View& view, const std::string& code) {
                   // Likewise the check button opens only for a code of exactly 6 bytes.
                   code.size() == 6 ? view.enableElement("btn_confirm_1") : view.disableElement("btn_confirm_1");
               },
               true);
        follow(self, made->phoneNumberError, alive.getPhoneNumberErrorMessage(), "phone-number number error",
               [](View& view, const std::string& text) {
                   view.showRowError(kPhoneRowXPath, kPhoneRowTextXPath, text);
               },
               false);
        follow(self, made->authCodeError, alive.getAuthCodeErrorMessage(), "phone-number code error",
               [](View& view, const std::string& text) { view.showRowError(kCodeRowXPath, kCodeRowTextXPath, text); },
               true);
        follow(self, made->authCodeSent, alive.getAuthCodeSent(), "phone-number code sent",
               [](View& view, const bool& sent) { view.onAuthCodeSent(sent); }, false);
        follow(self, made->authCodeVerified, alive.getAuthCodeVerified(), "phone-number code verified",
               [](View& view, const bool& verified) { view.onAuthCodeVerifiedChanged(verified); }, false);
        follow(self, made->verifyFinished, alive.getVerifyFinished(), "phone-number finished",
               [](View& view, const bool& finished) { view.onVerifyFinished(finished); }, false);
        follow(self, made->noticeVisible, alive.getNoticeVisible(), "phone-number notice",
               [](View& view, const bool& visible) { view.setNoticeVisible(visible); }, true);
        follow(self, made->remainSeconds, alive.getRemainSeconds(), "phone-number countdown",
               [](View& view, const int& seconds) { view.updateCountdown(seconds); }, false);
        {
            std::lock_guard<std::mutex> lock(subscribersMutex);
            std::swap(subscribers, made);
        }  // the replaced subscribers detach here, outside the lock

        // The view's click functions, holding the view weakly.
        auto onView = [self](void (View::*function)()) {
            return [self, function] {
                if (auto view = self.lock()) ((*view).*function)();
            };
        };
        // Each bound click runs the view's function first, then the model's command through the
        // weakly held model.
        bindModelCommand<Model>(*this, model, &Model::getSendAuthCodeButtonCommand, byId("send_1"),
                                onView(&View::onSendClicked), "phone-number send");
        bindModelCommand<Model>(*this, model, &Model::getCheckAuthCodeButtonCommand, byId("btn_confirm_1"),
                                onView(&View::onCheckClicked), "phone-number check");
        bindModelCommand<Model>(*this, model, &Model::getFinishConfirmButtonCommand, byId("btn_confirm_2"),
                                onView(&View::onFinishClicked), "phone-number finish");
        // The result pop-up's button has no view function, only the model's command.
        bindModelCommand<Model>(*this, model, &Model::getNextButtonCommand, xpath(kResultButtonXPath), {},
                                "phone-number next");
        // The agreement box has no command; only the view's toggle runs.
        bindCommand(static_cast<ICommand*>(nullptr), byId("ZELKcheck_2"), onView(&View::onAgreeClicked));

        // These run after the immediate reactions above, so all four start disabled even when the
        // bound values already have the needed lengths; the length reactions turn them on at the
        // next change.
        for (const char* id : {"send_1", "authCode_1", "btn_confirm_1", "btn_confirm_2"}) disableElement(id);
    });
}

void View::onLoadDoneWebViewUI() {
    // Does nothing when the model is gone.
    WithModel(model, kScreen, [](Model& alive) { alive.onPageLoaded(); });
}

}  // namespace ZELK::UI
