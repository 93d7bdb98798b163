/*
 * Places, hit-tests and hovers the layer's close button in device pixels. The constructor scales
 * the fixed margin, threshold and sizes once. layout picks the button size from the client width,
 * and hitTest and onMouseMove use that size. layout must therefore run before the first hit test,
 * because size_ stays 0 until then.
 */
#include "uiframework/close_button.h"

#include "platform/window_input.h"
#include "platform/window_surface_factory.h"
#include "uiframework/scale_utilities.h"

namespace ZELK::UI {

XButton::XButton(float scale, Platform::WindowHandle window)
    : scaledMargin_(toDevicePixels(margin_, scale)),
      scaledWidthThreshold_(toDevicePixels(widthThreshold_, scale)),
      scaledWideSize_(toDevicePixels(wideSize_, scale)),
      scaledNarrowSize_(toDevicePixels(narrowSize_, scale)),
      window_(std::move(window)) {}

void XButton::layout(const ClientRect& clientRect) {
    const auto width = static_cast<unsigned>(clientRect.right - clientRect.left);
    // At scale 1, a client 1000 pixels wide exceeds the threshold of 897 and takes the wide size.
    size_ = width > static_cast<unsigned>(scaledWidthThreshold_) ? scaledWideSize_ : scaledNarrowSize_;
}

bool XButton::hitTest(const ClientPoint& point, const ClientRect& clientRect) {
    // The square sits one margin in from the right edge and the top. With margin 20, size 36 and
    // right 1000, it covers x 944 to 979 and y 20 to 55.
    const int left = clientRect.right - scaledMargin_ - size_;
    const int top = scaledMargin_;
    const int right = clientRect.right - scaledMargin_;
    const int bottom = scaledMargin_ + size_;
    return point.x >= left && point.x < right && point.y >= top && point.y < bottom;
}

void XButton::onMouseMove(const ClientPoint& point, const ClientRect& clientRect) {
    const bool hit = hitTest(point, clientRect);
    // The cursor is set only when the hover state changes, not on every move.
    if (hit == hovered_) return;
    Platform::setWindowCursor(window_, hit ? Platform::CursorId::kHand : Platform::CursorId::kArrow);
    hovered_ = hit;
}

void XButton::setClickCallback(std::function<void()> callback) { clickCallback_ = std::move(callback); }

void XButton::click() {
    if (clickCallback_) clickCallback_();
}

}  // namespace ZELK::UI
