/*
 * Opens an EGL display for OpenGL, on X11 when given a native display and otherwise on Mesa's
 * surfaceless platform, with one chosen config of 8-bit RGB and a 16-bit depth buffer.
 * createContext makes compatibility-profile contexts from it. Each GlContext holds the display by
 * shared pointer, so eglTerminate runs only after the last context is gone. ScopedCurrentContext
 * makes a context current without a surface for its lifetime and releases it only if that worked.
 */
#include "uiframework/render/egl_display.h"

#include "uiframework/ui_utilities.h"

#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstdio>
#include <stdexcept>

namespace ZELK::UI {

namespace {

std::string eglFailure(const char* call) {
    char text[96];
    // eglGetError reports the last EGL error of this thread, so this must run right after the
    // failed call; longer texts are cut at 96 bytes by snprintf.
    std::snprintf(text, sizeof text, "%s: EGL error 0x%04X", call, static_cast<unsigned>(eglGetError()));
    return text;
}

EGLConfig chooseConfig(EGLDisplay display, bool x11) {
    // Window surfaces are asked for only on X11, since the surfaceless platform has none.
    const EGLint surfaceTypes = x11 ? (EGL_WINDOW_BIT | EGL_PBUFFER_BIT) : EGL_PBUFFER_BIT;
    const EGLint attributes[] = {EGL_RED_SIZE,        8,
                                 EGL_GREEN_SIZE,      8,
                                 EGL_BLUE_SIZE,       8,
                                 EGL_DEPTH_SIZE,      16,
                                 EGL_SURFACE_TYPE,    surfaceTypes,
                                 EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                 EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // Only the first matching config is taken; count below 1 means none matched.
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) {
        throw std::runtime_error(eglFailure("eglChooseConfig (RGB 888, depth 16, OpenGL)"));
    }
    return config;
}

}  // namespace

std::shared_ptr<EglDisplay> EglDisplay::open(void* nativeX11Display) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        throw std::runtime_error("eglGetPlatformDisplayEXT: not offered by this EGL");
    }
    const bool x11 = nativeX11Display != nullptr;
    // The surfaceless platform needs no native display; EGL_DEFAULT_DISPLAY stands in for it.
    EGLDisplay display = x11 ? getPlatformDisplay(EGL_PLATFORM_X11_KHR, nativeX11Display, nullptr)
                             : getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        throw std::runtime_error(eglFailure(x11 ? "eglGetPlatformDisplay (X11)" : "eglGetPlatformDisplay (surfaceless)"));
    }
    EGLint major = 0;
    EGLint minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        throw std::runtime_error(eglFailure("eglInitialize"));
    }
    // The API binding is per thread; createContext and makeCurrentWithoutSurface bind it again on
    // their own threads.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        throw std::runtime_error(eglFailure("eglBindAPI (OpenGL)"));
    }
    const EGLConfig config = chooseConfig(display, x11);
    // The constructor is private, so open is the only way to get a display; createContext relies
    // on it being owned by a shared_ptr for shared_from_this.
    return std::shared_ptr<EglDisplay>(new EglDisplay(display, config, x11));
}

EglDisplay::EglDisplay(EGLDisplay display, EGLConfig config, bool x11)
    : display_(display), config_(config), x11_(x11) {}

EglDisplay::~EglDisplay() {
    eglTerminate(display_);
}

std::unique_ptr<GlContext> EglDisplay::createContext() {
    // eglBindAPI is per thread: contexts are made on the threads that draw.
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext context = eglCreateContext(display_, config_, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        debugLog("%s\n", eglFailure("eglCreateContext").c_str());
        // Failure is logged and returned as null rather than thrown.
        return nullptr;
    }
    return std::make_unique<GlContext>(shared_from_this(), context);
}

std::string EglDisplay::rendererName() {
    auto context = createContext();
    if (!context) {
        return {};
    }
    // current is declared after context, so it is destroyed first and the context is released
    // before eglDestroyContext runs.
    ScopedCurrentContext current(*context);
    const auto* name = current.ok() ? glGetString(GL_RENDERER) : nullptr;
    // Empty when no context could be made, it could not be made current, or GL returned no name.
    return name ? reinterpret_cast<const char*>(name) : std::string();
}

GlContext::GlContext(std::shared_ptr<EglDisplay> display, EGLContext context)
    : display_(std::move(display)), context_(context) {}

GlContext::~GlContext() {
    eglDestroyContext(display_->handle(), context_);
}

bool GlContext::makeCurrentWithoutSurface() {
    eglBindAPI(EGL_OPENGL_API);
    return eglMakeCurrent(display_->handle(), EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

void GlContext::releaseCurrent(EGLDisplay display) {
    // Static so it can unbind whatever context is current on the calling thread given only the
    // display.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

ScopedCurrentContext::ScopedCurrentContext(GlContext& context)
    : context_(context), ok_(context.makeCurrentWithoutSurface()) {}

ScopedCurrentContext::~ScopedCurrentContext() {
    // When makeCurrent failed, nothing this object made current is released.
    if (ok_) {
        GlContext::releaseCurrent(context_.display()->handle());
    }
}

}  // namespace ZELK::UI
