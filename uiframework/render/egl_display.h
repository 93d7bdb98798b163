#pragma once

// Stands in for WGL's device and rendering contexts: an EGL display bound to
// the OpenGL API, on X11 when a display connection is given, else on Mesa's
// surfaceless platform (llvmpipe when there is no GPU). Config: RGB 888,
// depth 16; window surfaces on X11, pixel-buffer surfaces everywhere.
// Contexts are compatibility-profile contexts, so OpenGL 1.x calls work.
//
// Thread-safety: every method may be called from any thread; a context is
// current on at most one thread at a time (its user's business).

#include <EGL/egl.h>

#include <memory>
#include <string>

namespace ZELK::UI {

class GlContext;

class EglDisplay : public std::enable_shared_from_this<EglDisplay> {
public:
    // nativeX11Display: a Display*, or null for the surfaceless platform.
    // Throws std::runtime_error naming the failed EGL call.
    static std::shared_ptr<EglDisplay> open(void* nativeX11Display);

    EglDisplay(const EglDisplay&) = delete;
    EglDisplay& operator=(const EglDisplay&) = delete;
    ~EglDisplay();

    EGLDisplay handle() const { return display_; }
    EGLConfig config() const { return config_; }
    bool isX11() const { return x11_; }
    // GL_RENDERER of a first context, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
    std::string rendererName();

    // A new compatibility context sharing nothing; null with a log line when
    // EGL refuses.
    std::unique_ptr<GlContext> createContext();

private:
    EglDisplay(EGLDisplay display, EGLConfig config, bool x11);

    const EGLDisplay display_;
    const EGLConfig config_;
    const bool x11_;
};

// One EGL context. Not current anywhere when destroyed by its owner.
class GlContext {
public:
    GlContext(std::shared_ptr<EglDisplay> display, EGLContext context);
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;
    ~GlContext();

    EGLContext handle() const { return context_; }
    const std::shared_ptr<EglDisplay>& display() const { return display_; }
    // Current on the calling thread without a surface (surfaceless
    // contexts); false when EGL refuses.
    bool makeCurrentWithoutSurface();
    // No context current on the calling thread.
    static void releaseCurrent(EGLDisplay display);

private:
    const std::shared_ptr<EglDisplay> display_;
    const EGLContext context_;
};

// Makes `context` current without a surface for a scope and releases it at
// the end; for work that needs a context but draws nowhere (freeing GL
// objects, creating them ahead of a draw).
class ScopedCurrentContext {
public:
    explicit ScopedCurrentContext(GlContext& context);
    ScopedCurrentContext(const ScopedCurrentContext&) = delete;
    ScopedCurrentContext& operator=(const ScopedCurrentContext&) = delete;
    ~ScopedCurrentContext();
    bool ok() const { return ok_; }

private:
    GlContext& context_;
    bool ok_;
};

}  // namespace ZELK::UI
