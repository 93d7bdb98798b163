#pragma once

// What the real-name and phone-number verification screens share: element
// switches by id, and clicks bound to a command that the model owns.

#include "ui/sdk/lock_or_false.h"
#include "ui/web_view_ui.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace ZELK::UI::VerifyPage {

// document.getElementById("<id>").disabled=true; (or =false;), the id
// escaped for its literal.
std::string disabledScript(std::string_view id, bool disabled);

JavascriptElementDescriptor byId(const std::string& id);

// Binds a click on `element` to the command the model hands out through
// `getter`. Each click locks the model and asks it for the command then, so
// a click that comes after the model is gone runs nothing (a command kept as
// a plain pointer would outlive its model). While the command can execute,
// `action` runs first, then the command; on the UI thread, exceptions logged.
template <typename Model>
void bindModelCommand(ZELKWebViewUI& view, std::weak_ptr<Model> model, ICommand* (Model::*getter)(),
                      const JavascriptElementDescriptor& element, std::function<void()> action, std::string where) {
    view.bindCommand(static_cast<ICommand*>(nullptr), element,
                     [model = std::move(model), getter, action = std::move(action), where = std::move(where)] {
                         WithModel(model, where, [&](Model& alive) {
                             ICommand* command = (alive.*getter)();
                             if (!command) return;
                             if (command->canExcute() && action) action();
                             if (command->canExcute()) command->excute();
                         });
                     });
}

}  // namespace ZELK::UI::VerifyPage
