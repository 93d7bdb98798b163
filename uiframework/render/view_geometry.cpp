/*
 * Derives the view rectangle reported to the engine and steps the Direct3D 11 resize nudge kept in
 * the caller's flag and countdown. rectToDevicePixels scales the other way, view to device.
 */
#include "uiframework/render/view_geometry.h"

#include "uiframework/render/rendering_mode.h"
#include "uiframework/scale_utilities.h"

namespace ZELK::UI {

CefRect computeViewRect(const ViewRectInput& input, std::atomic<bool>& nudge, std::atomic<int>& countdown) {
    if (input.windowless) {
        return {0, 0, input.desktopWidth, input.desktopHeight};
    }
    if (!input.windowExists) {
        return {0, 0, 1, 1};
    }
    CefRect rect{0, 0, fromDevicePixels(input.clientWidth, input.scale), fromDevicePixels(input.clientHeight, input.scale)};
    if (rect.width == 0) rect.width = 1;
    if (rect.height == 0) rect.height = 1;
    // A countdown of 10 shrinks each side by 10, then 9, down to 1. The call that reads 0 returns
    // the full size, clears the flag and rearms the countdown at 10.
    if (nudge.load() && input.renderingMode == D3D11) {
        const int c = countdown.load();
        if (c <= 0) {
            nudge.store(false);
            countdown.store(10);
        } else {
            // Too small a view keeps its size for that step, but the countdown still falls.
            if (rect.width - c > 0 && rect.height - c > 0) {
                rect.width -= c;
                rect.height -= c;
            }
            countdown.store(c - 1);
        }
    }
    return rect;
}

CefRect rectToDevicePixels(const CefRect& rect, float scale) {
    return {toDevicePixels(rect.x, scale), toDevicePixels(rect.y, scale), toDevicePixels(rect.width, scale),
            toDevicePixels(rect.height, scale)};
}

}  // namespace ZELK::UI
