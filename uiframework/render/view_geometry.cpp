#include "uiframework/render/view_geometry.h"

#include "uiframework/render/rendering_mode.h"

#include <cmath>

namespace ZELK::UI {

namespace {

int toView(int devicePixels, float scale) {
    return static_cast<int>(std::floor(static_cast<float>(devicePixels) / scale));
}

int toDevice(int viewPixels, float scale) {
    return static_cast<int>(std::floor(static_cast<float>(viewPixels) * scale));
}

}  // namespace

CefRect computeViewRect(const ViewRectInput& input, std::atomic<bool>& nudge, std::atomic<int>& countdown) {
    if (input.windowless) {
        return {0, 0, input.desktopWidth, input.desktopHeight};
    }
    if (!input.windowExists) {
        return {0, 0, 1, 1};
    }
    CefRect rect{0, 0, toView(input.clientWidth, input.scale), toView(input.clientHeight, input.scale)};
    if (rect.width == 0) rect.width = 1;
    if (rect.height == 0) rect.height = 1;
    if (nudge.load() && input.renderingMode == D3D11) {
        const int c = countdown.load();
        if (c <= 0) {
            nudge.store(false);
            countdown.store(10);
        } else {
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
    return {toDevice(rect.x, scale), toDevice(rect.y, scale), toDevice(rect.width, scale),
            toDevice(rect.height, scale)};
}

}  // namespace ZELK::UI
