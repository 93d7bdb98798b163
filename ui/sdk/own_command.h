#pragma once

// The commands an exported model class (the part of a model an SDK caller
// derives from) makes for its own operations.

#include "ui/command.h"

#include <memory>

namespace ZELK::UI {

// A command that runs `execute` of `owner` while `canExecute` answers true.
// It calls `owner` itself, so each model object makes its own: a copied or
// assigned model keeps the commands it made, as sharing the original's would
// have the copy's buttons call the original.
template <typename Owner>
std::shared_ptr<CommandBase<void, void>> makeOwnCommand(Owner* owner, void (Owner::*execute)(),
                                                        bool (Owner::*canExecute)()) {
    return std::make_shared<CommandBase<void, void>>([owner, execute] { (owner->*execute)(); },
                                                     [owner, canExecute] { return (owner->*canExecute)(); });
}

}  // namespace ZELK::UI
