#pragma once

// A command that reaches the model's own command at each use: canExcute and
// excute lock the screen's weak model and ask its getter again, so a page
// element bound to it never touches a command of a released model (a click
// then runs nothing). Exceptions stay inside (logged). Thread-safe as far as
// the model's getter and command are.

#include "ui/command.h"
#include "ui/sdk/lock_or_false.h"

#include <memory>
#include <string>

namespace ZELK::UI {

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

}  // namespace ZELK::UI
