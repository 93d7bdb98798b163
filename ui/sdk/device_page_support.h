#pragma once

// How the device-management screens and items answer their pages: scheme
// "zelksdk" and host "ui", both in any letter case, and a button table whose
// names also match in any letter case.

#include "ui/command.h"
#include "ui/observable.h"
#include "ui/sdk/device_scripts.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/scheme_message.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

namespace ZELK::UI::DevicePage {

// The address rule of every device-management page.
SchemeRule rule();

// A page's integer argument read as the C library's atoi reads it (leading
// blanks, a sign, then digits; 0 when no digit leads), with values beyond
// int's range held at its limits instead of overflowing.
int parseInteger(const std::string& text);

// Starts the page's timer with the model's seconds; nothing when the model
// hands out no variable.
template <typename Item>
void startTimer(Item& item, const std::shared_ptr<Core::ObservableVariable<int>>& seconds) {
    if (seconds) item.callScript(DeviceScript::startTimer(seconds->getValue()));
}

// One row of a screen's button table: the name and what it does; `run`
// returns the answer to the page.
template <typename Model>
struct Button {
    const char* name;
    std::function<bool(Model& model, const SchemeMessage& message)> run;
};

// Answers a page message by the first row whose name matches: false for an
// address the rule refuses, a model that is gone, a name outside the table
// and after an exception. Logs the button and the answer, no other value.
template <typename Model>
bool answerButton(const char* screen, const std::string& url, const std::weak_ptr<Model>& model,
                  std::initializer_list<Button<Model>> table) {
    const SchemeMessage message(url, rule());
    if (!message.accepted()) return false;
    const bool answer = LockOrFalse(model, screen, [&](Model& alive) {
        for (const Button<Model>& button : table)
            if (message.isButton(button.name)) return button.run(alive, message);
        return false;
    });
    logSchemeMessage(screen, message, answer ? "handled" : "not handled");
    return answer;
}

// A row that calls an action of the model and answers true.
template <typename Model>
Button<Model> action(const char* name, void (Model::*call)()) {
    return {name, [call](Model& model, const SchemeMessage&) {
                (model.*call)();
                return true;
            }};
}

// A row that calls an action with the "code" value as the page sent it.
template <typename Model>
Button<Model> codeAction(const char* name, void (Model::*call)(const std::string&)) {
    return {name, [call](Model& model, const SchemeMessage& message) {
                (model.*call)(message.value("code"));
                return true;
            }};
}

// A row that runs a command of the model (fetched once for canExcute and
// once more for excute) and answers true, also when it may not run.
template <typename Model>
Button<Model> command(const char* name, ICommand& (Model::*getter)()) {
    return {name, [getter](Model& model, const SchemeMessage&) {
                if ((model.*getter)().canExcute()) (model.*getter)().excute();
                return true;
            }};
}

}  // namespace ZELK::UI::DevicePage
