#pragma once

// Model access at the boundaries where page input and model notices enter a
// screen: each locks the screen's weak model for one use, and no exception
// leaves it (it is logged with the place and dropped), so neither a released
// model nor a throwing one can crash the engine, worker or notifying thread.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace ZELK::UI {

// Writes "<where>: <what>" to the debug log. The text of an exception is
// logged, never the message or script that caused it.
void logBoundaryFailure(std::string_view where, std::string_view what);

// Runs `action(model)` with the locked model and returns its answer; false
// when the model is gone or the action throws. For onSchemeProcess.
template <typename Model, typename Action>
bool LockOrFalse(const std::weak_ptr<Model>& model, std::string_view where, Action&& action) {
    try {
        std::shared_ptr<Model> alive = model.lock();
        if (!alive) return false;
        return static_cast<bool>(std::forward<Action>(action)(*alive));
    } catch (const std::exception& error) {
        logBoundaryFailure(where, error.what());
    } catch (...) {
        logBoundaryFailure(where, "unknown exception");
    }
    return false;
}

// Runs `action(model)` when the model is alive; nothing otherwise. For the
// load hooks and posted jobs.
template <typename Model, typename Action>
void WithModel(const std::weak_ptr<Model>& model, std::string_view where, Action&& action) {
    (void)LockOrFalse(model, where, [&](Model& alive) {
        std::forward<Action>(action)(alive);
        return true;
    });
}

// Runs `action()`; an exception is logged and dropped.
template <typename Action>
void Guarded(std::string_view where, Action&& action) noexcept {
    try {
        std::forward<Action>(action)();
    } catch (const std::exception& error) {
        logBoundaryFailure(where, error.what());
    } catch (...) {
        logBoundaryFailure(where, "unknown exception");
    }
}

// A subscription function that reaches its screen (or item) through a weak
// reference and never throws: `function(owner, value)` runs while the owner
// lives. For ChangeVariableSubscriber<T>::create.
template <typename T, typename Owner, typename Function>
std::function<void(const T&)> weakSubscription(std::weak_ptr<Owner> owner, std::string where, Function function) {
    return [owner = std::move(owner), where = std::move(where), function = std::move(function)](const T& value) {
        Guarded(where, [&] {
            if (std::shared_ptr<Owner> alive = owner.lock()) function(*alive, value);
        });
    };
}

}  // namespace ZELK::UI
