#include "uiframework/extra_window.h"

#include "platform/window_input.h"
#include "platform/window_list.h"
#include "uiframework/icon_file.h"
#include "uiframework/render/osr_renderer.h"
#include "uiframework/ui_utilities.h"
#include "uiframework/x11/x11_surfaces.h"

#include <vector>

namespace ZELK::UI {
namespace {

namespace Msg = Platform::WindowMessageId;

// The children of the layer windows made on this thread: they go with the
// thread, as child windows go with their parent.
thread_local std::vector<std::shared_ptr<Platform::Window>> t_children;

// `hold`: filled with the child's map hold, taken before its show.
std::shared_ptr<Platform::Window> makeChild(const Platform::WindowHandle& layerWindow, const char* title,
                                            Platform::WindowRect rect, Platform::Window::Procedure procedure,
                                            MapHold* hold = nullptr) {
    auto child = Platform::Window::create(std::move(procedure));
    Platform::WindowAttributes attributes;
    attributes.owner = layerWindow;
    attributes.title = title;
    attributes.style = Platform::WindowStyle::kChild;
    attributes.className = "ZELKWindowForCEFClass";
    Platform::WindowList::instance().setAttributes(*child, attributes);
    child->setRect(rect);
    if (hold) *hold = MapHold(child->handle(), kViewBackground);
    child->show();
    t_children.push_back(child);
    return child;
}

// The button image, 140×140, drawn at 45×45. A missing or unreadable image
// leaves the button blank; it still closes the window.
void paintButton(const Platform::WindowHandle& button) {
    std::shared_ptr<X11Surfaces> x = X11Surfaces::current();
    if (!x) return;
    std::optional<IconImage> image = readBmpFile(executableFolder() / "resources" / "html" / "x_button" / "xbtn.bmp");
    if (!image) return;
    const IconImage scaled = scaleImage(*image, ZELKExtraWindowForSteamdeck::kStrip, ZELKExtraWindowForSteamdeck::kStrip);
    x->drawImage(button, scaled.width, scaled.height, scaled.argb);
}

Platform::WindowMessage closeMessage() {
    Platform::WindowMessage m;
    m.id = Platform::WindowMessageId::kClose;
    return m;
}

}  // namespace

ZELKExtraWindowForSteamdeck::ZELKExtraWindowForSteamdeck(Platform::WindowHandle layerWindow, int width, int height,
                                                         bool drawnByRenderer)
    : width_(width), height_(height) {
    // Each extra window forwards to its own layer window (one process-wide
    // target would send a second layer's close to the first).
    auto self = std::make_shared<Platform::WindowHandle>();
    auto button = makeChild(layerWindow, "", {width_ - kStrip, height_ - kStrip, kStrip, kStrip},
                            [layerWindow, self](const Platform::WindowMessage& message) {
                                if (message.id == Msg::kLButtonDown) layerWindow.post(closeMessage());
                                if (message.id == Msg::kPaint) paintButton(*self);
                            });
    *self = button->handle();  // before the loop hands out its first message
    closeButton_ = *self;
    auto cef = makeChild(layerWindow, "cef window", {0, 0, width_, height_ - kStrip},
                         [layerWindow](const Platform::WindowMessage& message) {
                             switch (message.id) {
                                 case Platform::WindowMessageId::kClose:
                                 case Msg::kMouseMove:
                                 case Msg::kLButtonDown:
                                 case Msg::kLButtonUp:
                                 case Msg::kMouseWheel: layerWindow.post(message); break;
                                 default: break;  // right buttons dropped; the rest is the default's
                             }
                         },
                         drawnByRenderer ? &cefWindowHold_ : nullptr);
    cefWindow_ = cef->handle();
}

}  // namespace ZELK::UI
