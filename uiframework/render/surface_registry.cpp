/*
 * Hands out one WindowSurface per live window from a process-wide registry, which shares a lazily
 * opened EGL display over the X11 display given to useX11Display. Each WindowSurface renders into
 * an EGL pixel buffer sized to its window's client area. bind locks the surface, resizes the
 * buffer when needed and makes a context current, returning a Binding that holds the lock and
 * releases the context when destroyed. present either swaps, or reads the frame back and hands it
 * to the map gate. readPixels reads the last drawn frame with a context of its own.
 */
#include "uiframework/render/surface_registry.h"

#include "uiframework/ui_utilities.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

namespace ZELK::UI {

SurfaceRegistry& SurfaceRegistry::instance() {
    // Never destroyed: renderers on other threads may still draw while the
    // process's static objects go.
    static auto* registry = new SurfaceRegistry();
    return *registry;
}

void SurfaceRegistry::useX11Display(void* nativeDisplay, NativeWindowLookup lookup, MapGate gate) {
    std::lock_guard lock(mutex_);
    x11Display_ = nativeDisplay;
    lookup_ = std::move(lookup);
    // The gate is kept only when all three of its callbacks are set; otherwise no surface gets
    // one.
    gate_ = gate.waiting && gate.painted && gate.put ? std::make_shared<const MapGate>(std::move(gate)) : nullptr;
    display_.reset();  // surfaces and renderers made so far keep theirs
    // Dropping the display and the cache makes the next display() and surfaceFor calls build new
    // ones over the new X11 display.
    surfaces_.clear();
}

std::shared_ptr<EglDisplay> SurfaceRegistry::display() {
    std::lock_guard lock(mutex_);
    if (!display_) {
        display_ = EglDisplay::open(x11Display_);
    }
    return display_;
}

std::shared_ptr<WindowSurface> SurfaceRegistry::surfaceFor(const Platform::WindowHandle& handle) {
    auto window = handle.lock();
    if (!window) {
        return nullptr;
    }
    std::shared_ptr<EglDisplay> display;
    try {
        // display() locks mutex_ itself, so it runs before the lock below. An exception from
        // opening the display yields no surface.
        display = this->display();
    } catch (const std::exception& e) {
        debugLog("%s\n", e.what());
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    // Keys are raw window pointers, so entries for expired windows go first; otherwise a new
    // window at a reused address could get a dead window's surface.
    std::erase_if(surfaces_, [](const auto& entry) { return entry.second.first.expired(); });
    auto& entry = surfaces_[window.get()];
    if (!entry.second) {
        // With no lookup, or when it finds no native window (0), the surface gets no gate, and
        // present only swaps.
        const unsigned long native = lookup_ ? lookup_(*window) : 0;
        entry = {window, std::make_shared<WindowSurface>(display, window, native, native ? gate_ : nullptr)};
    }
    return entry.second;
}

WindowSurface::WindowSurface(std::shared_ptr<EglDisplay> display, std::weak_ptr<Platform::Window> window,
                             unsigned long nativeWindow, std::shared_ptr<const SurfaceRegistry::MapGate> gate)
    : display_(std::move(display)), window_(std::move(window)), nativeWindow_(nativeWindow), gate_(std::move(gate)) {}

WindowSurface::~WindowSurface() {
    // The reader context is released before the surface it may have been current on is destroyed.
    readerContext_.reset();
    if (surface_ != EGL_NO_SURFACE) {
        eglDestroySurface(display_->handle(), surface_);
    }
}

std::pair<int, int> clientSizeOf(const Platform::WindowHandle& handle) {
    auto window = handle.lock();
    if (!window || window->isMinimized()) {
        return {0, 0};
    }
    const auto rect = window->rect();
    // Negative sizes clamp to 0, and a minimized or destroyed window counts as 0 x 0.
    return {std::max(rect.width, 0), std::max(rect.height, 0)};
}

std::pair<int, int> WindowSurface::clientSize() {
    return clientSizeOf(Platform::WindowHandle(window_.lock()));
}

bool WindowSurface::ensureSurface() {
    // A pixel buffer of the window's size, X window or not: an EGL window
    // surface follows a resize by another client only a frame late, and
    // Mesa's software path then puts its old buffer, padding and all, into
    // the larger window.
    auto [width, height] = clientSize();
    width = std::max(width, 1);
    // A pixel buffer needs at least 1 x 1, so a minimized window keeps a 1 x 1 buffer.
    height = std::max(height, 1);
    // The buffer is rebuilt only when the size changes, and its contents are lost when that
    // happens.
    if (surface_ != EGL_NO_SURFACE && width == width_ && height == height_) {
        return true;
    }
    if (surface_ != EGL_NO_SURFACE) {
        eglDestroySurface(display_->handle(), surface_);
        surface_ = EGL_NO_SURFACE;
    }
    const EGLint attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    surface_ = eglCreatePbufferSurface(display_->handle(), display_->config(), attributes);
    if (surface_ == EGL_NO_SURFACE) {
        debugLog("eglCreatePbufferSurface %dx%d: EGL error 0x%04X\n", width, height,
                 static_cast<unsigned>(eglGetError()));
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

WindowSurface::Binding WindowSurface::bind(GlContext& context) {
    std::unique_lock lock(mutex_);
    eglBindAPI(EGL_OPENGL_API);
    const bool ok = ensureSurface() &&
                    eglMakeCurrent(display_->handle(), surface_, surface_, context.handle()) == EGL_TRUE;
    if (!ok) {
        debugLog("surface bind failed: EGL error 0x%04X\n", static_cast<unsigned>(eglGetError()));
    }
    // A Binding is returned even on failure, with ok false. It still holds the lock, and its size
    // is the last good one.
    return Binding(this, std::move(lock), ok, width_, height_);
}

WindowSurface::Binding::Binding(WindowSurface* surface, std::unique_lock<std::mutex> lock, bool ok, int width,
                                int height)
    : surface_(surface), lock_(std::move(lock)), ok_(ok), width_(width), height_(height) {}

WindowSurface::Binding::Binding(Binding&& other) noexcept
    : surface_(other.surface_),
      lock_(std::move(other.lock_)),
      ok_(other.ok_),
      width_(other.width_),
      height_(other.height_) {
    // The moved-from Binding no longer releases the context, so each bind releases exactly once.
    other.ok_ = false;
}

WindowSurface::Binding::~Binding() {
    if (ok_) {
        GlContext::releaseCurrent(surface_->display_->handle());
    }
}

void WindowSurface::Binding::present() {
    if (!ok_) {
        return;
    }
    const auto& gate = surface_->gate_;
    std::shared_ptr<Platform::Window> window = surface_->window_.lock();
    if (!gate || !window) {
        eglSwapBuffers(surface_->display_->handle(), surface_->surface_);  // a pixel buffer keeps it as drawn
        return;
    }
    // The frame goes to the X window at exactly the size it was drawn.
    std::vector<std::uint32_t> bottomUp(static_cast<std::size_t>(width_) * height_);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadBuffer(GL_BACK);
    // BGRA bytes are 0xAARRGGBB words on this little-endian machine.
    glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<std::uint32_t> frame(bottomUp.size());
    const auto rowPixels = static_cast<std::size_t>(width_);
    for (int row = 0; row < height_; ++row) {
        // Flips GL's bottom-up rows: with height 3, output row 0 comes from read row 2, and row 2
        // comes from row 0.
        std::memcpy(&frame[row * rowPixels], &bottomUp[(height_ - 1 - row) * rowPixels], rowPixels * 4);
    }
    // While the gate reports the window as waiting, frames go to painted; after that they go to
    // put.
    if (gate->waiting(*window)) {
        gate->painted(*window, width_, height_, frame);
    } else {
        gate->put(*window, width_, height_, frame);
    }
}

std::vector<std::uint8_t> WindowSurface::readPixels(int* width, int* height) {
    std::lock_guard lock(mutex_);
    *width = 0;
    *height = 0;
    // Before the first successful bind has made a buffer, nothing is read, and width and height
    // stay 0.
    if (surface_ == EGL_NO_SURFACE) {
        return {};
    }
    if (!readerContext_) {
        readerContext_ = display_->createContext();
        if (!readerContext_) {
            return {};
        }
    }
    eglBindAPI(EGL_OPENGL_API);
    if (eglMakeCurrent(display_->handle(), surface_, surface_, readerContext_->handle()) != EGL_TRUE) {
        return {};
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width_) * 4;
    std::vector<std::uint8_t> bottomUp(rowBytes * height_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    // Released before the flip, since the flip needs no GL context.
    GlContext::releaseCurrent(display_->handle());
    std::vector<std::uint8_t> topDown(bottomUp.size());
    for (int row = 0; row < height_; ++row) {
        std::memcpy(&topDown[row * rowBytes], &bottomUp[(height_ - 1 - row) * rowBytes], rowBytes);
    }
    *width = width_;
    *height = height_;
    return topDown;
}

}  // namespace ZELK::UI
