#pragma once

// Public interface of the UI framework library: the views it makes.

#include <memory>

namespace ZELK::UI {

class ZELKViewDelegate;

// Every view the library makes. Objects are made with std::make_shared and
// destroyed through their shared pointers with their own type.
class IZELKView {
public:
    // Where a view is shown.
    enum class ShowTarget : int {
        Layer = 0,   // drawn as a layer over the host main window (default)
        Window = 1,  // a top-level window of its own, on a thread of its own
    };

    virtual void show() = 0;
    virtual void showSync() = 0;
    virtual void close() = 0;
    virtual void setUIDelegate(std::weak_ptr<ZELKViewDelegate> delegate) = 0;
    virtual void setWindowSize(float width, float height) = 0;
    virtual void setShowTarget(ShowTarget target) = 0;

protected:
    ~IZELKView() = default;
};

// Receives a view's show and close notices; views hold it weakly and skip a
// notice to a delegate that no longer exists.
class ZELKViewDelegate {
public:
    virtual void onShow(const IZELKView* const view) = 0;
    virtual void onClose(const IZELKView* const view) = 0;

protected:
    ~ZELKViewDelegate() = default;
};

}  // namespace ZELK::UI
