#pragma once

namespace ZELK::UI {

// Base of every view model: the screen calls onViewLoaded once its page has
// finished loading.
class IViewModel {
public:
    virtual void onViewLoaded() {}
    virtual ~IViewModel() = default;
};

}  // namespace ZELK::UI
