/*
 * Gives the verification model its defaults and keeps the view in step with it. At each load start
 * the view binds both inputs to the model's texts, installs fresh subscribers that recompute an
 * input's flag and the confirm button or show an error, and binds the agreement box to a toggle
 * and the confirm button to the model's command. Handlers reach the view only through a weak
 * pointer.
 */
#include "ui/sdk/real_name_verify_view.h"

#include "ui/localized_page.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/model_command.h"
#include "ui/sdk/owner_guard.h"
#include "ui/sdk/own_command.h"
#include "ui/sdk/verify_page.h"

#include <utility>

namespace ZELK::UI {
namespace {

using Model = IZELKRealNameVerifyModel;
using View = ZELKRealNameVerifyView;
using Subscriber = Core::ChangeVariableSubscriber<std::string>;
using VerifyPage::byId;

const char* const kScreen = "real-name verification";
// The controls that a confirm locks and an error frees, in this order.
const char* const kInputs[] = {"name", "IDNumber", "ZELKcheck_1", "btn_1"};

std::shared_ptr<Core::ObservableVariable<std::string>> emptyText() {
    return std::make_shared<Core::ObservableVariable<std::string>>(std::string());
}

}  // namespace

ZELKRealNameVerifyModel::ZELKRealNameVerifyModel()
    : name(emptyText()),
      idNumber(emptyText()),
      errorMessage(emptyText()),
      nextButtonCommand(makeOwnCommand(this, &ZELKRealNameVerifyModel::onNextButton,
                                       &ZELKRealNameVerifyModel::canExecuteNextButton)) {}

// Delegating to the default constructor gives the copy its own confirm command, made with the
// copy's own this; the assignment then shares only the three texts.
ZELKRealNameVerifyModel::ZELKRealNameVerifyModel(const ZELKRealNameVerifyModel& other) : ZELKRealNameVerifyModel() {
    *this = other;
}

// Copies the text pointers, so both objects notify the same variables; nextButtonCommand is left
// alone because it was made for this object.
ZELKRealNameVerifyModel& ZELKRealNameVerifyModel::operator=(const ZELKRealNameVerifyModel& other) {
    name = other.name;
    idNumber = other.idNumber;
    errorMessage = other.errorMessage;
    return *this;
}

View::ZELKRealNameVerifyView(std::weak_ptr<Model> verifyModel)
    : ZELKWebViewUI(getLocalizedHTMLPath(kPage)), model(std::move(verifyModel)) {}

View::~ZELKRealNameVerifyView() {
    std::lock_guard<std::mutex> lock(subscribersMutex);
    errorSubscriber.reset();
    idNumberSubscriber.reset();
    nameSubscriber.reset();
}

bool View::checkName(const std::string& text) { return !text.empty() && text.find(' ') == std::string::npos; }

// size counts bytes: eighteen ASCII digits pass, while text holding multibyte characters passes
// only at eighteen bytes in total.
bool View::checkIDNumber(const std::string& text) { return text.size() == 18 && text.find(' ') == std::string::npos; }

// Example: name and ID valid but the box unticked gives the class "ZELKbtn" and a disabled button;
// ticking the box gives "ZELKbtn btn_on" and enables it.
void View::updateConfirmButton() {
    const bool on = nameValid && idNumberValid && agreeChecked;
    setElementProperty(make_javascriptXPathElement(kConfirmXPath), on ? "ZELKbtn btn_on" : "ZELKbtn", "className");
    callScript(VerifyPage::disabledScript("btn_1", !on));
}

void View::setInputsDisabled(bool disabled) {
    for (const char* id : kInputs) callScript(VerifyPage::disabledScript(id, disabled));
}

void View::showVerifyError(const std::string& text) {
    std::lock_guard<std::mutex> lock(stateMutex);
    setElementProperty(make_javascriptXPathElement(kErrorRowXPath), "row error", "className");
    setElementProperty(make_javascriptXPathElement(kErrorTextXPath), text, "innerHTML");
    setInputsDisabled(false);
}

void View::disableInputs() {
    std::lock_guard<std::mutex> lock(stateMutex);
    setInputsDisabled(true);
}

void View::onLoadStartWebViewUI() {
    WithModel(model, kScreen, [&](Model& alive) {
        bindData(alive.getName(), byId("name"), "value");
        bindData(alive.getIDNumber(), byId("IDNumber"), "value");

        const std::weak_ptr<View> self = weakOwner<View>(this);
        // A check of one input: its flag, then the button.
        auto check = [](bool View::*flag, bool (*valid)(const std::string&)) {
            // The returned handler writes the check's result into the member that flag points to,
            // then redraws the button, both under stateMutex, so the name and ID notices share one
            // routine.
            return [flag, valid](View& view, const std::string& text) {
                std::lock_guard<std::mutex> lock(view.stateMutex);
                view.*flag = valid(text);
                view.updateConfirmButton();
            };
        };
        auto name = Subscriber::create(alive.getName(), weakSubscription<std::string>(self, "real-name name",
                                                                                     check(&View::nameValid, checkName)));
        auto idNumber = Subscriber::create(
            alive.getIDNumber(),
            weakSubscription<std::string>(self, "real-name ID number", check(&View::idNumberValid, checkIDNumber)));
        auto error = Subscriber::create(
            alive.getErrorMessage(),
            weakSubscription<std::string>(self, "real-name error",
                                          [](View& view, const std::string& text) { view.showVerifyError(text); }));
        {
            std::lock_guard<std::mutex> lock(subscribersMutex);
            // Swapping, not assigning, replaces the previous load's subscribers, so after a reload
            // only one set reacts to each change.
            std::swap(nameSubscriber, name);
            std::swap(idNumberSubscriber, idNumber);
            std::swap(errorSubscriber, error);
        }  // the replaced subscribers detach here, outside the lock

        bindCommand(static_cast<ICommand*>(nullptr), byId("ZELKcheck_1"), [self] {
            if (auto view = self.lock()) {
                std::lock_guard<std::mutex> lock(view->stateMutex);
                // Flips on every click, so a second click unticks; the box's own checked state on
                // the page is never read.
                view->agreeChecked = !view->agreeChecked;
                view->updateConfirmButton();
            }
        });
        // Each load starts with the confirm button disabled, before any notice or click recomputes
        // it.
        callScript(VerifyPage::disabledScript("btn_1", true));
        // Besides the model's command, a click runs disableInputs, which locks the four controls
        // until an error text frees them.
        bindModelCommand<Model>(*this, model, &Model::getNextButtonCommand, byId("btn_1"),
                                [self] {
                                    if (auto view = self.lock()) view->disableInputs();
                                },
                                "real-name confirm");
    });
}

}  // namespace ZELK::UI
