#pragma once

// The renderer of rendering mode 2: all its work happens in onPaint on the
// engine thread (upload the frame into a texture, draw, present) with
// OpenGL 1.x calls on an EGL compatibility context. OsrRenderer owns the
// textures and the drawing; OpenGLRenderer adds the window's surface and the
// context, which is current only during a paint.

#include "platform/message_loop.h"
#include "uiframework/render/close_button.h"
#include "uiframework/render/osr_renderer.h"

#include <GL/gl.h>

#include <cstdint>
#include <memory>
#include <mutex>

namespace ZELK::UI {

class GlContext;
class WindowSurface;

// Needs a current context for every method but needsFrame-style reads of
// the pop-up rectangle, which are guarded by popupMutex_.
class OsrRenderer {
public:
    OsrRenderer(bool closeButtonEnabled, float scale);

    // Creates the textures once and loads the close-button image.
    void initialize();
    // Uploads a view frame (whole or by dirty rectangles) or writes a pop-up
    // frame into the view texture at the pop-up's place.
    void onPaint(int type, const std::vector<CefRect>& dirtyRects, const void* buffer, int width, int height);
    // Draws background, view and close button at the last view size. Into
    // a surface of another size (the window was resized, and the frame at
    // its size is still to come) the view stays at the top-left corner,
    // unscaled, over the background colour.
    void render(int surfaceWidth, int surfaceHeight);
    void render() { render(viewWidth_, viewHeight_); }
    void onPopupShow(bool show);
    void onPopupSize(const CefRect& rect);
    CefRect popupRect() const;
    void clearPopupRects();
    // Frees the textures; the context must be current.
    void cleanup();

    // Texture uploads so far (read by tests): whole frames and rectangles.
    int wholeUploads() const { return wholeUploads_; }
    int rectUploads() const { return rectUploads_; }
    static CloseButtonImageCache& imageCache();

private:
    const std::uint32_t backgroundColour_ = 0xFFFFFFFF;
    bool initialized_ = false;
    GLuint viewTexture_ = 0;
    GLuint buttonTexture_ = 0;
    GLuint backgroundTexture_ = 0;
    int imageChannels_ = 0;
    const bool closeButtonEnabled_;
    int viewWidth_ = 0;
    int viewHeight_ = 0;
    mutable std::mutex popupMutex_;  // guards popupRect_ and requestedPopupRect_
    CefRect popupRect_;
    CefRect requestedPopupRect_;
    const CloseButtonMetrics metrics_;
    int wholeUploads_ = 0;
    int rectUploads_ = 0;
};

class OpenGLRenderer final : public IOsrRenderer {
public:
    // scale: the window's scale factor.
    OpenGLRenderer(Platform::WindowHandle window, bool closeButtonEnabled, float scale);
    OpenGLRenderer(const OpenGLRenderer&) = delete;
    OpenGLRenderer& operator=(const OpenGLRenderer&) = delete;
    // Makes its context current, frees the textures and destroys the context.
    ~OpenGLRenderer();

    void onPaint(int type, const std::vector<CefRect>& dirtyRects, const void* buffer, int width,
                 int height) override;
    void onPopupShow(std::shared_ptr<EngineBrowser> browser, bool show) override;
    void onPopupSize(std::shared_ptr<EngineBrowser> browser, const CefRect& rect) override;
    CefRect popupRect() override;
    void clearPopupRects() override;
    bool needsFrame() override;

    const OsrRenderer& osr() const { return *renderer_; }

private:
    std::shared_ptr<OsrRenderer> renderer_;
    std::shared_ptr<WindowSurface> surface_;  // null until the first paint
    std::unique_ptr<GlContext> glContext_;    // null until the first paint
    const Platform::WindowHandle window_;
};

}  // namespace ZELK::UI
