/*
 * Ties a view's registration with the UI manager to the lifetime of its references. The
 * constructor registers the view, and the one Registration shared by all copies removes it when
 * the last copy goes. Every operation reaches the view through a weak pointer, so it does nothing
 * once the view is gone.
 */
#include "ui/view_ref.h"

#include "ui/ui_manager.h"

#include <utility>

namespace ZELK::UI {

class ZELKViewRef::Registration {
public:
    explicit Registration(std::weak_ptr<IZELKView> registered) : view_(std::move(registered)) {}
    ~Registration() {
        // Only the release of the last copy's Registration reaches here; a view that has already
        // expired has nothing left to remove.
        if (auto alive = view_.lock()) getUIManager()->RemoveZELKView(std::move(alive));
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    std::weak_ptr<IZELKView> view_;
};

ZELKViewRef::ZELKViewRef(std::shared_ptr<IZELKView> shown) : view(shown) {
    getUIManager()->AddZELKView(shown);
    manager = getUIManager();
    registration = std::make_shared<Registration>(view);
}

void ZELKViewRef::show() {
    if (auto alive = view.lock()) alive->show();
}

void ZELKViewRef::showSync() {
    if (auto alive = view.lock()) alive->showSync();
}

void ZELKViewRef::close() {
    if (auto alive = view.lock()) alive->close();
}

void ZELKViewRef::setWindowSize(float width, float height) {
    if (auto alive = view.lock()) alive->setWindowSize(width, height);
}

}  // namespace ZELK::UI
