/*
 * Implements the log-in form: the copyable exported model and the item that shows it. The item
 * compiles its page at construction from labels of the current UI language. bind ties the e-mail
 * and password fields both ways and subscribes to the button state and the error texts, each
 * subscription reaching the item weakly through the root; fill tells the model the page is loaded.
 * Page messages either push a terms or sign-up sub-page or post the log-in and close commands to
 * the UI thread.
 */
#include "ui/sdk/login_view.h"

#include "ui/html_text.h"
#include "ui/sdk/item_work.h"
#include "ui/sdk/js_call.h"
#include "ui/sdk/label_rows.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/login_terms_items.h"
#include "ui/sdk/login_view_labels.h"
#include "ui/sdk/owner_guard.h"
#include "ui/sdk/own_command.h"
#include "ui/sdk/scheme_message.h"
#include "ui/sdk/sdk_page.h"
#include "ui/ui_language.h"
#include "ui/ui_manager.h"

namespace ZELK::UI {

namespace {

using Model = IZELKLoginViewModel;
using ItemWork::itemSubscription;

const char* const kScreen = "log-in form";

std::shared_ptr<Core::ObservableVariable<std::string>> emptyText() {
    return std::make_shared<Core::ObservableVariable<std::string>>("");
}

}  // namespace

// ---- the exported model part ----

ZELKLoginViewModel::ZELKLoginViewModel()
    : loginCommand(makeOwnCommand(this, &ZELKLoginViewModel::onLoginButton, &ZELKLoginViewModel::canExecuteLoginButton)),
      closeCommand(makeOwnCommand(this, &ZELKLoginViewModel::onCloseButton, &ZELKLoginViewModel::canExecuteCloseButton)),
      email(emptyText()),
      password(emptyText()),
      loginButtonEnabled(std::make_shared<Core::ObservableVariable<bool>>(false)),
      emailError(emptyText()),
      passwordError(emptyText()),
      popupError(std::make_shared<Core::ObservableVariable<std::shared_ptr<LoginPopupErrorModel>>>(nullptr)) {}

// Delegates to the default constructor first, so the commands are bound to this object; operator=
// then copies everything except the commands.
ZELKLoginViewModel::ZELKLoginViewModel(const ZELKLoginViewModel& other) : ZELKLoginViewModel() { *this = other; }

ZELKLoginViewModel& ZELKLoginViewModel::operator=(const ZELKLoginViewModel& other) {
    helpTerms = other.helpTerms;
    serviceTerms = other.serviceTerms;
    privacyTerms = other.privacyTerms;
    email = other.email;
    password = other.password;
    loginButtonEnabled = other.loginButtonEnabled;
    emailError = other.emailError;
    passwordError = other.passwordError;
    popupError = other.popupError;
    return *this;
}

// ---- the log-in item ----

std::string makeLoginPopupHTML() {
    const std::string language = getUILanguage();
    Core::ZELKJson values = makeLoginLabels(language);
    // Escaping runs before fillLanguageKeys, so only the label keys are escaped; the language code
    // and style-sheet names go in as they are.
    escapePlainTextValues(values, PlainTextKeys{loginLabelKeys()});
    fillLanguageKeys(values, Core::LocaleID(language));
    return compileSdkTemplate("login_popup", "login_popup_1.html", values).html;
}

ZELKLoginRootView::ZELKLoginRootView(std::weak_ptr<Model> model)
    : ZELKRootWebViewUI(std::make_shared<ZELKLoginView>(std::move(model), this, this)) {}

ZELKLoginView::ZELKLoginView(std::weak_ptr<Model> model, ZELKWebViewUIItemDelegate* root,
                             IZELKWebViewJavascriptController* controller)
    : ZELKBaseWebViewUIItem(makeLoginPopupHTML(), getLoginPopupPath(), root, controller), model(std::move(model)) {}

ZELKLoginView::~ZELKLoginView() {
    // Ends the four subscriptions before the remaining members are destroyed.
    popupErrorSubscription.reset();
    loginButtonSubscription.reset();
    passwordErrorSubscription.reset();
    emailErrorSubscription.reset();
}

void ZELKLoginView::bind() {
    // Without a live model nothing is bound, and the page keeps its compiled state.
    WithModel(model, kScreen, [&](Model& alive) {
        // The two-way bindings carry the password; nothing here logs them.
        bindData(alive.getEmail(), JavascriptElementDescriptor("email", JavascriptElementDescriptor::Id), "value");
        bindData(alive.getPassword(), JavascriptElementDescriptor("password", JavascriptElementDescriptor::Id),
                 "value");
        const std::weak_ptr<ZELKWebViewUI> root = rootReference();
        const std::weak_ptr<ZELKLoginView> self = weakOwner<ZELKLoginView>(this);
        loginButtonSubscription = Core::ChangeVariableSubscriber<bool>::create(
            alive.getLoginButtonEnabled(),
            itemSubscription<bool>(root, self, "log-in button", [](ZELKLoginView& item, const bool& enabled) {
                // exchange stores the new state and returns the old one, so a repeated value sends
                // no script; for example, true after true returns at once.
                if (item.lastLoginButtonActive.exchange(enabled) == enabled) return;
                item.callScript(JsCall("activeLoginButton").boolean(enabled).str());
            }));
        auto errorScript = [](const char* set, const char* remove) {
            return [set, remove](ZELKLoginView& item, const std::string& text) {
                // An empty text clears the error through the remove function; any other text is
                // passed double-quoted, as in setEmailError("...");
                item.callScript(text.empty() ? std::string(remove) + "();" : JsCall(set).quoted(text).str());
            };
        };
        emailErrorSubscription = Core::ChangeVariableSubscriber<std::string>::create(
            alive.getEmailError(),
            itemSubscription<std::string>(root, self, "log-in e-mail error",
                                          errorScript("setEmailError", "removeEmailError")));
        passwordErrorSubscription = Core::ChangeVariableSubscriber<std::string>::create(
            alive.getPasswordError(),
            itemSubscription<std::string>(root, self, "log-in password error",
                                          errorScript("setPasswordError", "removePasswordError")));
        popupErrorSubscription = Core::ChangeVariableSubscriber<std::shared_ptr<LoginPopupErrorModel>>::create(
            alive.getPopupError(),
            itemSubscription<std::shared_ptr<LoginPopupErrorModel>>(
                root, self, "log-in error pop-up",
                [](ZELKLoginView& item, const std::shared_ptr<LoginPopupErrorModel>& popup) {
                    // A null pop-up model shows nothing and clears nothing.
                    if (!popup) return;
                    std::string message = popup->getMessage();
                    convertNewlineToBr(message);
                    // Only the message goes through convertNewlineToBr; the first and third texts
                    // are passed unchanged, and the call is closed with ")" alone.
                    item.callScript(JsCall("setPopupError")
                                        .quoted(popup->getFirstText())
                                        .quoted(message)
                                        .quoted(popup->getThirdText())
                                        .str(")"));
                }));
    });
}

void ZELKLoginView::fill() {
    // fill only forwards the load to the model; the item writes no initial values itself.
    WithModel(model, kScreen, [](Model& alive) { alive.onPageLoaded(); });
}

void ZELKLoginView::pushTermsItem(const std::shared_ptr<LoginTermsModel>& terms) {
    // A model that has no such document pushes nothing, and the page message still counts as
    // handled.
    if (!terms) return;
    const std::string title = terms->getTitle();
    const std::string contents = terms->getContents();
    // Title and contents are held in locals so that their c_str pointers stay valid while the
    // terms view is built.
    pushItem(std::make_shared<ZELKLoginTermsView>(title.c_str(), contents.c_str(), getItemDelegate(), getController()));
}

bool ZELKLoginView::postCommand(ICommand& (Model::*getter)()) {
    // The strong reference taken here goes into the posted task, so the model lives until the
    // command runs.
    std::shared_ptr<Model> held = model.lock();
    if (!held) return false;
    // Answers whether the UI manager accepted the task, not whether the command ran; canExcute is
    // checked on the UI thread just before excute.
    return getUIManager()->post([held, getter] {
        Guarded("log-in command", [&] {
            if ((held.get()->*getter)().canExcute()) ((held.get()->*getter)()).excute();
        });
    });
}

bool ZELKLoginView::onSchemeProcess(const std::string& url) {
    // A message outside the rule goes on to the page (false) without touching the model.
    const SchemeMessage message(url, SchemeRule::appAnyCase());
    if (!message.accepted()) return false;
    // A released or throwing model answers false, so the page keeps the message.
    const bool answer = LockOrFalse(model, kScreen, [&](Model& alive) {
        if (message.isButton("help")) pushTermsItem(alive.getHelpTerms());
        else if (message.isButton("terms")) pushTermsItem(alive.getServiceTerms());
        else if (message.isButton("privacy")) pushTermsItem(alive.getPrivacyTerms());
        else if (message.isButton("join"))
            pushItem(std::make_shared<ZELKSignUpView>(std::weak_ptr<IZELKSignUpViewModel>(alive.getSignUpModel()),
                                                      getItemDelegate(), getController()));
        else if (message.isButton("login")) return postCommand(&Model::getLoginCommand);
        else if (message.isButton("close")) return postCommand(&Model::getCloseCommand);
        return true;  // a name the form does not know runs nothing
    });
    logSchemeMessage(kScreen, message, answer ? "handled" : "not handled");
    return answer;
}

}  // namespace ZELK::UI
