#pragma once

// A screen's subscription to one of its model's values: `function(view,
// value)` runs on every notify while the screen lives (the screen is held
// weakly), never throws out (logged), and runs once at once when `updateNow`.
// A null variable gives no subscription.

#include "ui/observable.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/web_view_ui.h"

#include <memory>
#include <string>

namespace ZELK::UI {

template <typename View, typename T, typename Function>
std::shared_ptr<Core::ChangeVariableSubscriber<T>> followVariable(
    View& view, const std::shared_ptr<Core::ObservableVariable<T>>& variable, std::string where, Function function,
    bool updateNow) {
    if (!variable) return nullptr;
    std::weak_ptr<ZELKWebViewUI> self = view.weak_from_this();
    auto subscriber = Core::ChangeVariableSubscriber<T>::create(
        variable, weakSubscription<T>(self, std::move(where), [function](ZELKWebViewUI& owner, const T& value) {
            function(static_cast<View&>(owner), value);
        }));
    if (updateNow) subscriber->update();
    return subscriber;
}

}  // namespace ZELK::UI
