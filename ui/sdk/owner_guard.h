#pragma once

// Reaching a screen from other threads without outliving it.
//
// OwnerGuard is for work set up before the screen has a shared owner (a
// subscription made in a constructor): the work reaches the screen through
// a raw pointer under the guard's mutex, and the screen's destructor revokes
// the pointer first, waiting for a call under way. weakOwner() is for work
// set up later (from hooks), which can hold the screen weakly.

#include "ui/sdk/lock_or_false.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace ZELK::UI {

template <typename Owner>
class OwnerGuard {
public:
    explicit OwnerGuard(Owner* owner) : state_(std::make_shared<State>(owner)) {}
    ~OwnerGuard() { revoke(); }
    OwnerGuard(const OwnerGuard&) = delete;
    OwnerGuard& operator=(const OwnerGuard&) = delete;

    // After this no wrapped function reaches the owner; waits for one that
    // is running. Call it first in the owner's destructor.
    void revoke() {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->owner = nullptr;
    }

    // A subscription function `function(owner, value)` that runs while the
    // owner is not revoked and never throws.
    template <typename T, typename Function>
    std::function<void(const T&)> subscription(std::string where, Function function) const {
        return [state = state_, where = std::move(where), function = std::move(function)](const T& value) {
            Guarded(where, [&] {
                std::lock_guard<std::mutex> lock(state->mutex);
                if (state->owner) function(*state->owner, value);
            });
        };
    }

private:
    struct State {
        explicit State(Owner* o) : owner(o) {}
        std::mutex mutex;  // guards owner; held while a wrapped function runs
        Owner* owner;
    };
    std::shared_ptr<State> state_;
};

// The screen (or item) held weakly as its own type; empty while it has no
// shared owner.
template <typename Self, typename Base>
std::weak_ptr<Self> weakOwner(Base* self) {
    return std::static_pointer_cast<Self>(self->weak_from_this().lock());
}

}  // namespace ZELK::UI
