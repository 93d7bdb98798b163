#pragma once

// Stands in for a window's device context as the renderers draw into it.
// The registry keeps one shared surface per window behind a mutex, and a
// renderer makes its own context current on it only while it draws. Each
// window gets a pixel buffer of its rectangle's size, which tests read back
// headless; a frame presented into a window with a native X11 window is put
// into that window. Not emulated: GDI drawing into the same window.
//
// Thread-safety: all methods may be called from any thread.

#include "platform/message_loop.h"
#include "uiframework/render/egl_display.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace ZELK::UI {

class WindowSurface;

// A window's client size in device pixels: its rectangle's, or 0 x 0 when
// it is minimised or gone (there is no client area to draw).
std::pair<int, int> clientSizeOf(const Platform::WindowHandle& window);

class SurfaceRegistry {
public:
    // The native X11 window id of a platform window, 0 when it has none.
    using NativeWindowLookup = std::function<unsigned long(const Platform::Window&)>;
    // How a presented frame (0xAARRGGBB rows, top row first) reaches a
    // window's X window: `put` draws it at the window's top-left corner;
    // a window that waits to be mapped until a frame is there (`waiting`)
    // gets it through `painted` instead.
    using FrameSink =
        std::function<void(const Platform::Window&, int width, int height, const std::vector<std::uint32_t>& argb)>;
    struct MapGate {
        std::function<bool(const Platform::Window&)> waiting;
        FrameSink painted;
        FrameSink put;
    };

    static SurfaceRegistry& instance();

    // Switches to EGL on the given X11 connection (a Display* that stays open
    // for the process's life). Takes effect for surfaces and renderers made
    // afterwards; call it before the first renderer.
    void useX11Display(void* nativeDisplay, NativeWindowLookup lookup, MapGate gate = {});

    // The display renderers make their contexts on: the surfaceless platform
    // until useX11Display. Throws std::runtime_error when EGL cannot start.
    std::shared_ptr<EglDisplay> display();

    // The window's one surface, made on first use; null for a null handle or
    // when EGL cannot give one.
    std::shared_ptr<WindowSurface> surfaceFor(const Platform::WindowHandle& window);

private:
    SurfaceRegistry() = default;

    std::mutex mutex_;  // guards the members below
    std::shared_ptr<EglDisplay> display_;
    void* x11Display_ = nullptr;
    NativeWindowLookup lookup_;
    std::shared_ptr<const MapGate> gate_;
    // Keyed by window identity; entries of windows that are gone are dropped
    // on the next lookup.
    std::map<const Platform::Window*, std::pair<std::weak_ptr<Platform::Window>, std::shared_ptr<WindowSurface>>>
        surfaces_;
};

class WindowSurface {
public:
    WindowSurface(std::shared_ptr<EglDisplay> display, std::weak_ptr<Platform::Window> window,
                  unsigned long nativeWindow, std::shared_ptr<const SurfaceRegistry::MapGate> gate = nullptr);
    WindowSurface(const WindowSurface&) = delete;
    WindowSurface& operator=(const WindowSurface&) = delete;
    ~WindowSurface();

    // A context current on this surface for one draw: holds the surface's
    // mutex, releases the context and the mutex when it ends.
    class Binding {
    public:
        Binding(Binding&& other) noexcept;
        Binding& operator=(Binding&&) = delete;
        ~Binding();
        // False when the context could not be made current: draw nothing.
        bool ok() const { return ok_; }
        int width() const { return width_; }
        int height() const { return height_; }
        // Shows the frame (eglSwapBuffers; a pixel buffer keeps it as drawn).
        // A window waiting to be mapped for its first frame gets this one.
        void present();

    private:
        friend class WindowSurface;
        Binding(WindowSurface* surface, std::unique_lock<std::mutex> lock, bool ok, int width, int height);
        WindowSurface* surface_;
        std::unique_lock<std::mutex> lock_;
        bool ok_;
        int width_;
        int height_;
    };

    // Makes `context` current on the surface; a headless buffer is first
    // remade at the window's current size.
    Binding bind(GlContext& context);

    // The last frame as RGBA rows, top row first, with its size; nothing
    // for a surface that cannot be read.
    std::vector<std::uint8_t> readPixels(int* width, int* height);

    // The client size drawn into: the X window's, or the window rectangle's
    // (at least 1 x 1) for a headless surface.
    std::pair<int, int> clientSize();

private:
    // Under mutex_.
    bool ensureSurface();

    const std::shared_ptr<EglDisplay> display_;
    const std::weak_ptr<Platform::Window> window_;
    const unsigned long nativeWindow_;
    const std::shared_ptr<const SurfaceRegistry::MapGate> gate_;

    std::mutex mutex_;  // guards the members below; held for a whole draw
    EGLSurface surface_ = EGL_NO_SURFACE;
    int width_ = 0;
    int height_ = 0;
    std::unique_ptr<GlContext> readerContext_;  // made for readPixels
};

}  // namespace ZELK::UI
