#pragma once

// The interface of the optional graphics-hook library libZELKGraphicsHook.so,
// which draws the web layers of the host window inside a game. The UI
// framework loads it by name when it starts and finds these four functions
// with dlsym; a library that lacks any of them is not used. Objects are
// abstract classes in slot order; the library owns them (no virtual
// destructors) and they stay valid while it is loaded.

#include <cstdint>
#include <vector>

// A rectangle as the engine gives it: position and size.
struct ZRect {
    int x;
    int y;
    int width;
    int height;
};

// A rectangle by its edges, in device pixels.
struct ZWinRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

class ZELKGraphicsHookState {
public:
    // True: the hook wants a new view frame.
    virtual bool needsFrame() = 0;
    virtual void clearPopup() = 0;
    virtual void setPopupVisible(bool visible) = 0;
    virtual void setPopupRect(const ZWinRect* rect) = 0;
};

class ZELKGraphicsHookRenderer {
public:
    // type 0 view, 1 pop-up; buffer: width x height BGRA pixels (premultiplied
    // alpha), rows of width x 4 bytes.
    virtual void paint(int type, const std::vector<ZRect>* dirtyRects, const void* buffer, int width,
                       int height) = 0;
    virtual void setVisible(bool visible) = 0;
    // Null when the hook has no state yet.
    virtual ZELKGraphicsHookState* state() = 0;
    virtual void prepareFrame(bool closeButton, int type, const std::vector<ZRect>* dirtyRects) = 0;
    virtual void notifyResized(bool resized) = 0;
    virtual void setSleepTime(int milliseconds) = 0;
    virtual void onHostMessage(unsigned int message, std::uint64_t wParam, std::int64_t lParam) = 0;
};

extern "C" {
// The rendering mode: 0 Direct3D 11, 1 Direct3D 12, 2 OpenGL, 3 Vulkan,
// 4 not decided yet.
int GetRenderModeHandler();
ZELKGraphicsHookRenderer* GetD3D11RenderHookRenderer();
ZELKGraphicsHookRenderer* GetD3D12RenderHookRenderer();
ZELKGraphicsHookRenderer* GetOpenGLRenderHookRenderer();
}
