#pragma once

// Reaching a screen from other threads without outliving it: work set up
// once the screen is shared-owned (from hooks, or by its creator after
// construction) holds it weakly. A constructor has no shared owner yet, so
// nothing that another thread can reach is set up there.

#include <memory>

namespace ZELK::UI {

// The screen (or item) held weakly as its own type; empty while it has no
// shared owner.
template <typename Self, typename Base>
std::weak_ptr<Self> weakOwner(Base* self) {
    return std::static_pointer_cast<Self>(self->weak_from_this().lock());
}

}  // namespace ZELK::UI
