#pragma once

// The view rectangle the browser client reports to the engine: the layer
// window's client area in view pixels (device pixels / scale, rounded down,
// at least 1 x 1), the desktop for a windowless layer, and the resize nudge
// of Direct3D 11 mode: after a maximise or restore, ten answers 10, 9, ... 1
// pixels smaller than the window, then the full size, so the engine lays the
// page out again at each step.

#include "uiframework/cef_rect.h"

#include <atomic>

namespace ZELK::UI {

struct ViewRectInput {
    bool windowExists = false;
    bool windowless = false;
    int clientWidth = 0;  // device pixels
    int clientHeight = 0;
    int desktopWidth = 0;
    int desktopHeight = 0;
    float scale = 1.0f;
    int renderingMode = 4;
};

// Advances the nudge (nudge and countdown are the client's; the countdown
// is read and written on the engine thread only).
CefRect computeViewRect(const ViewRectInput& input, std::atomic<bool>& nudge, std::atomic<int>& countdown);

// Each member x scale, rounded down: a view-pixel rectangle in device pixels.
CefRect rectToDevicePixels(const CefRect& rect, float scale);

}  // namespace ZELK::UI
