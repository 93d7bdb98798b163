#pragma once

// The engine's rectangle type as the browser host and its renderers use it:
// a position and a size in whole pixels (view or device pixels, as each
// caller says).

namespace ZELK::UI {

struct CefRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const CefRect&) const = default;
};

}  // namespace ZELK::UI
