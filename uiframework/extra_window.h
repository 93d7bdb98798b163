#pragma once

// The handheld extra windows of a layer shown in its own window: a "cef
// window" child covering the view but a 45-pixel strip at the bottom (the
// layer draws into it), and a 45×45 close button at the strip's right end
// that closes the layer window. The child passes the mouse messages the
// page needs, and a close request, on to the layer window. Made and used on
// the layer window's thread; both children live as long as that thread (the
// layer window), not as long as this object.

#include "platform/message_loop.h"
#include "uiframework/x11/x11_surfaces.h"

#include <memory>

namespace ZELK::UI {

class ZELKExtraWindowForSteamdeck {
public:
    // `width`, `height`: the view size in logical pixels (not scaled).
    // drawnByRenderer: the "cef window" child maps only once a renderer
    // has drawn a frame into it.
    ZELKExtraWindowForSteamdeck(Platform::WindowHandle layerWindow, int width, int height,
                                bool drawnByRenderer = false);

    Platform::WindowHandle cefWindow() const { return cefWindow_; }
    Platform::WindowHandle closeButton() const { return closeButton_; }

    static constexpr int kStrip = 45;

private:
    Platform::WindowHandle cefWindow_;
    Platform::WindowHandle closeButton_;
    int width_;
    int height_;
    MapHold cefWindowHold_;
};

}  // namespace ZELK::UI
