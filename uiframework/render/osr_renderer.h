#pragma once

// The off-screen renderer interface: a renderer puts the engine's BGRA frames
// (premultiplied alpha), the engine's pop-up and the layer's close button
// into a layer window. Renderers are made with std::make_shared of their own
// class and held as std::shared_ptr<IOsrRenderer>.
//
// Threads: onPaint, onPopupShow, onPopupSize, popupRect and clearPopupRects
// come on the engine thread; render and needsFrame on the browser client's
// monitor thread.

#include "uiframework/cef_rect.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ZELK::UI {

class EngineBrowser;

// The colour the renderers draw beneath the page (0xRRGGBB).
inline constexpr std::uint32_t kViewBackground = 0xEDEEF6;

// Paint types.
inline constexpr int PET_VIEW = 0;
inline constexpr int PET_POPUP = 1;

class IOsrRenderer {
public:
    // `buffer` holds width x height BGRA pixels, rows of width x 4 bytes.
    virtual void onPaint(int type, const std::vector<CefRect>& dirtyRects, const void* buffer, int width,
                         int height) = 0;
    virtual void onPopupShow(std::shared_ptr<EngineBrowser> browser, bool show) = 0;
    // rect in device pixels.
    virtual void onPopupSize(std::shared_ptr<EngineBrowser> browser, const CefRect& rect) = 0;
    // *resizePending is the client's resize flag; a renderer clears it once
    // it has resized.
    virtual void render(bool* resizePending) { (void)resizePending; }
    virtual CefRect popupRect() { return {}; }
    virtual void clearPopupRects() {}
    // True: the client asks the engine for a new frame.
    virtual bool needsFrame() { return true; }
    virtual void setCloseButtonEnabled(bool enabled) { (void)enabled; }
    virtual void onViewClosed() {}

protected:
    // Destroyed through the concrete type only.
    ~IOsrRenderer() = default;
};

}  // namespace ZELK::UI
