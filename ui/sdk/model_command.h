#pragma once

// Commands of a screen's model reached at each use: canExcute and excute
// lock the screen's weak model and ask its getter again, so a page element
// bound to one never touches a command of a released model (a click then
// runs nothing). Exceptions stay inside (logged).

#include "ui/command.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/web_view_ui.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace ZELK::UI {

// Thread-safe as far as the model's getter and command are.
template <typename Model>
class ModelCommand final : public ICommand {
public:
    using Getter = ICommand& (Model::*)();

    ModelCommand(std::weak_ptr<Model> model, Getter getter, std::string where)
        : model_(std::move(model)), getter_(getter), where_(std::move(where)) {}

    bool canExcute() override {
        return LockOrFalse(model_, where_, [&](Model& alive) { return (alive.*getter_)().canExcute(); });
    }
    void excute() override {
        WithModel(model_, where_, [&](Model& alive) { (alive.*getter_)().excute(); });
    }

private:
    std::weak_ptr<Model> model_;
    Getter getter_;
    std::string where_;
};

template <typename Model>
std::shared_ptr<ICommand> makeModelCommand(std::weak_ptr<Model> model, ICommand& (Model::*getter)(),
                                           std::string where) {
    return std::make_shared<ModelCommand<Model>>(std::move(model), getter, std::move(where));
}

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

}  // namespace ZELK::UI
