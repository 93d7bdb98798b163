/*
 * Draws the engine's frames with fixed-function OpenGL. OsrRenderer keeps one view texture sized
 * to the last view frame. View paints overwrite it, either whole or by dirty rectangles, and
 * pop-up paints are written into the same texture at the clipped pop-up rectangle. render then
 * draws the background, the view texture at its own size in the top-left corner, and the close
 * button. OpenGLRenderer creates the window surface and EGL context on its first paint. On every
 * paint it binds them, uploads, draws and presents, so the context is only current inside onPaint
 * and its destructor.
 */
#include "uiframework/render/opengl_renderer.h"

#include "uiframework/render/egl_display.h"
#include "uiframework/render/surface_registry.h"
#include "uiframework/ui_utilities.h"

#include <GL/glext.h>

#include <algorithm>

namespace ZELK::UI {

namespace {

// GL_T2F_V3F: s, t, x, y, z.
struct TexturedVertex {
    // Five tightly packed floats, 20 bytes, which is the layout glInterleavedArrays expects for
    // GL_T2F_V3F with stride 0.
    GLfloat s, t, x, y, z;
};

void drawQuad(const TexturedVertex (&vertices)[4], GLuint texture) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glInterleavedArrays(GL_T2F_V3F, 0, vertices);
    glDrawArrays(GL_QUADS, 0, 4);
    // glInterleavedArrays enabled both arrays. Disabling them leaves no array enabled that points
    // at the caller's vertices, which may be a local array, once drawQuad returns.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_TEXTURE_2D);
}

// Leaves the new texture bound and GL_TEXTURE_2D enabled so the caller can upload into it; each
// caller disables texturing afterwards. wrap 0 keeps GL's default wrapping.
GLuint makeTexture(GLint wrap, GLint filter) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    if (wrap != 0) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    return texture;
}

// Selects a sub-rectangle of a source image whose rows are rowLength pixels long. Example:
// rowLength 800, skipPixels 10, skipRows 20 starts reading (20 x 800 + 10) x 4 = 64040 bytes in,
// at 4 bytes per pixel.
void setUnpack(int rowLength, int skipPixels, int skipRows) {
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipPixels);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, skipRows);
}

}  // namespace

CloseButtonImageCache& OsrRenderer::imageCache() {
    // Allocated once and never deleted, so no static destructor runs for it at exit.
    static auto* cache = new CloseButtonImageCache();
    return *cache;
}

OsrRenderer::OsrRenderer(bool closeButtonEnabled, float scale)
    : closeButtonEnabled_(closeButtonEnabled), metrics_(CloseButtonMetrics::forScale(scale)) {}

void OsrRenderer::initialize() {
    if (initialized_) {
        return;
    }
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    // Each channel is taken from the 0xRRGGBB bits. With 0xFFFFFFFF every channel becomes 255 /
    // 255 = 1.0, so the clear colour is white; alpha is fixed at 1.
    glClearColor(((backgroundColour_ >> 16) & 0xFF) / 255.0f, ((backgroundColour_ >> 8) & 0xFF) / 255.0f,
                 (backgroundColour_ & 0xFF) / 255.0f, 1.0f);
    // Rows are read without padding, so image widths that do not fill aligned rows upload
    // correctly.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    viewTexture_ = makeTexture(0, GL_NEAREST);
    glDisable(GL_TEXTURE_2D);

    if (closeButtonEnabled_) {
        buttonTexture_ = makeTexture(GL_REPEAT, GL_LINEAR);
        const RgbaImage image = imageCache().get();
        if (image.pixels) {
            imageChannels_ = image.channels;
            setUnpack(image.width, 0, 0);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         image.pixels.get());
        }
        glDisable(GL_TEXTURE_2D);
    }

    backgroundTexture_ = makeTexture(GL_REPEAT, GL_NEAREST);
    // A 10x10 tile of one colour, 237, 238, 246, 255, which are kViewBackground's channels.
    // GL_REPEAT lets it cover a quad of any size.
    std::uint8_t texels[10 * 10 * 4];
    for (int i = 0; i < 100; ++i) {
        texels[i * 4 + 0] = 237;
        texels[i * 4 + 1] = 238;
        texels[i * 4 + 2] = 246;
        texels[i * 4 + 3] = 255;
    }
    setUnpack(10, 0, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 10, 10, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glDisable(GL_TEXTURE_2D);
    initialized_ = true;
}

void OsrRenderer::onPaint(int type, const std::vector<CefRect>& dirtyRects, const void* buffer, int width,
                          int height) {
    // Cheap after the first call because of initialized_; cleanup resets that flag.
    initialize();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, viewTexture_);
    if (type == PET_VIEW) {
        const bool sizeChanged = width != viewWidth_ || height != viewHeight_;
        viewWidth_ = width;
        viewHeight_ = height;
        glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
        // A size change, or one dirty rectangle covering the whole frame, reallocates the texture
        // with glTexImage2D. Otherwise only the dirty rectangles are rewritten into the existing
        // storage.
        const bool whole = sizeChanged || (dirtyRects.size() == 1 && dirtyRects[0] == CefRect{0, 0, width, height});
        if (whole) {
            setUnpack(width, 0, 0);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, buffer);
            ++wholeUploads_;
        } else {
            for (const auto& rect : dirtyRects) {
                // Example: in an 800-wide frame, rect {10, 20, 100, 50} reads from pixel 10 of row
                // 20 of buffer and writes 100x50 texels at (10, 20).
                setUnpack(width, rect.x, rect.y);
                glTexSubImage2D(GL_TEXTURE_2D, 0, rect.x, rect.y, rect.width, rect.height, GL_BGRA,
                                GL_UNSIGNED_INT_8_8_8_8_REV, buffer);
                ++rectUploads_;
            }
        }
    } else {
        const CefRect popup = popupRect();
        // A pop-up is written only after a view frame has sized the texture. Its pixels stay in
        // the texture until a later view upload covers that area.
        if (popup.width > 0 && popup.height > 0 && viewWidth_ > 0 && viewHeight_ > 0) {
            int x = popup.x;
            int y = popup.y;
            int skipPixels = 0;
            int skipRows = 0;
            if (x < 0) {
                skipPixels = -x;
                x = 0;
            }
            if (y < 0) {
                skipRows = -y;
                y = 0;
            }
            // Off-view parts are clipped. Example: view 800x600, pop-up 200x100 at (-5, 10):
            // skipPixels 5, x 0, 195x100 written. At (700, 10) the width is cut to 800 - 700 =
            // 100.
            int uploadWidth = width - skipPixels;
            int uploadHeight = height - skipRows;
            if (x + uploadWidth > viewWidth_) {
                uploadWidth = viewWidth_ - x;
            }
            if (y + uploadHeight > viewHeight_) {
                uploadHeight = viewHeight_ - y;
            }
            if (uploadWidth > 0 && uploadHeight > 0) {
                setUnpack(width, skipPixels, skipRows);
                glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, uploadWidth, uploadHeight, GL_BGRA,
                                GL_UNSIGNED_INT_8_8_8_8_REV, buffer);
                ++rectUploads_;
            }
        }
    }
    // Resets the unpack state so later uploads, including initialize's, read from the start of
    // their own buffers, with row length 0 meaning the upload's width.
    setUnpack(0, 0, 0);
    glDisable(GL_TEXTURE_2D);
}

void OsrRenderer::render(int surfaceWidth, int surfaceHeight) {
    // Nothing is drawn before the first view frame.
    if (viewWidth_ == 0 || viewHeight_ == 0) {
        return;
    }
    if (surfaceWidth <= 0 || surfaceHeight <= 0) {
        surfaceWidth = viewWidth_;
        surfaceHeight = viewHeight_;
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    // Identity matrices make the quad coordinates normalized device coordinates, so -1..1 spans
    // the current viewport.
    glLoadIdentity();

    // The first row of each image at the top of the window.
    static const TexturedVertex kView[4] = {
        {0, 1, -1, -1, 0}, {1, 1, 1, -1, 0}, {1, 0, 1, 1, 0}, {0, 0, -1, 1, 0}};
    glViewport(0, 0, surfaceWidth, surfaceHeight);
    drawQuad(kView, backgroundTexture_);
    // GL counts rows from the bottom: the view's top row at the surface's.
    glViewport(0, surfaceHeight - viewHeight_, viewWidth_, viewHeight_);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);  // frames are premultiplied
    drawQuad(kView, viewTexture_);

    // The button is drawn in the view's viewport, so its NDC rectangle is relative to the view
    // size, not the surface size.
    if (closeButtonEnabled_ && buttonTexture_ != 0) {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);  // the image has straight alpha
        const NdcRect r = closeButtonNdc(metrics_, viewWidth_, viewHeight_);
        const TexturedVertex button[4] = {{0, 1, r.left, r.bottom, 0},
                                          {1, 1, r.right, r.bottom, 0},
                                          {1, 0, r.right, r.top, 0},
                                          {0, 0, r.left, r.top, 0}};
        drawQuad(button, buttonTexture_);
    }
}

void OsrRenderer::onPopupShow(bool show) {
    if (!show) {
        clearPopupRects();
    }
}

void OsrRenderer::onPopupSize(const CefRect& rect) {
    // Empty sizes are ignored and leave the current pop-up rectangle as it was.
    if (rect.width <= 0 || rect.height <= 0) {
        return;
    }
    std::lock_guard lock(popupMutex_);
    requestedPopupRect_ = rect;
    CefRect moved = rect;
    moved.x = std::max(moved.x, 0);
    // Moves the pop-up inside the last view size, with the left/top edge winning. Example: view
    // 800 wide, x 700, width 200 gives x 600; width 900 gives x -100, then 0.
    if (moved.x + moved.width > viewWidth_) {
        moved.x = viewWidth_ - moved.width;
    }
    moved.x = std::max(moved.x, 0);
    moved.y = std::max(moved.y, 0);
    if (moved.y + moved.height > viewHeight_) {
        moved.y = viewHeight_ - moved.height;
    }
    moved.y = std::max(moved.y, 0);
    popupRect_ = moved;
}

CefRect OsrRenderer::popupRect() const {
    // Locked because needsFrame reads the rectangle from the monitor thread while the engine
    // thread may be changing it.
    std::lock_guard lock(popupMutex_);
    return popupRect_;
}

void OsrRenderer::clearPopupRects() {
    std::lock_guard lock(popupMutex_);
    popupRect_ = {};
    requestedPopupRect_ = {};
}

void OsrRenderer::cleanup() {
    const GLuint textures[] = {viewTexture_, buttonTexture_, backgroundTexture_};
    for (GLuint texture : textures) {
        if (texture != 0) {
            glDeleteTextures(1, &texture);
        }
    }
    // Zeroed handles and a cleared initialized_ make a later initialize create fresh textures.
    viewTexture_ = buttonTexture_ = backgroundTexture_ = 0;
    initialized_ = false;
}

OpenGLRenderer::OpenGLRenderer(Platform::WindowHandle window, bool closeButtonEnabled, float scale)
    : renderer_(std::make_shared<OsrRenderer>(closeButtonEnabled, scale)), window_(std::move(window)) {}

OpenGLRenderer::~OpenGLRenderer() {
    if (glContext_) {
        // The scope releases the context before glContext_ is destroyed after this body, so the
        // context is not current when it is destroyed. The textures are freed only if it could be
        // made current.
        ScopedCurrentContext current(*glContext_);
        if (current.ok()) {
            renderer_->cleanup();
        }
    }
}

void OpenGLRenderer::onPaint(int type, const std::vector<CefRect>& dirtyRects, const void* buffer, int width,
                             int height) {
    // Surface and context are made on the first paint. If context creation fails, the surface is
    // dropped too, so the next paint retries both.
    if (!glContext_) {
        surface_ = SurfaceRegistry::instance().surfaceFor(window_);
        if (!surface_) {
            return;  // no window or no EGL: nothing to draw into
        }
        glContext_ = SurfaceRegistry::instance().display()->createContext();
        if (!glContext_) {
            surface_.reset();
            return;
        }
    }
    auto binding = surface_->bind(*glContext_);
    if (!binding.ok()) {
        // If binding fails the frame is dropped, with nothing uploaded or drawn.
        return;
    }
    renderer_->onPaint(type, dirtyRects, buffer, width, height);
    renderer_->render(binding.width(), binding.height());
    binding.present();
}

void OpenGLRenderer::onPopupShow(std::shared_ptr<EngineBrowser>, bool show) {
    renderer_->onPopupShow(show);
}

void OpenGLRenderer::onPopupSize(std::shared_ptr<EngineBrowser>, const CefRect& rect) {
    renderer_->onPopupSize(rect);
}

CefRect OpenGLRenderer::popupRect() {
    return renderer_->popupRect();
}

void OpenGLRenderer::clearPopupRects() {
    renderer_->clearPopupRects();
}

bool OpenGLRenderer::needsFrame() {
    const CefRect rect = renderer_->popupRect();
    // Asks the engine for frames only while no pop-up rectangle is set.
    return rect.width <= 0 || rect.height <= 0;
}

}  // namespace ZELK::UI
