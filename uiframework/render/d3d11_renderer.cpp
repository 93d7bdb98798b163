/*
 * Composites the browser view, an optional pop-up and the close button into one window each frame.
 * Paint callbacks only hand pixels to frame buffers. render binds the swap chain, applies a
 * pending resize, clears, draws the view, the pop-up and, when enabled, the close button in that
 * order, then presents. onPopupShow replaces the pop-up layer and onPopupSize sizes it, and render
 * reads it under the same mutex. Without a device the constructor leaves every buffer null, and
 * render and onPaint return at once.
 */
#include "uiframework/render/d3d11_renderer.h"

#include "uiframework/ui_utilities.h"

namespace ZELK::UI {

PopupLayer::PopupLayer(std::shared_ptr<FrameBuffer> frameBuffer, std::shared_ptr<Device> device, float x, float y,
                       float width, float height)
    : frameBuffer_(std::move(frameBuffer)), device_(std::move(device)), x_(x), y_(y), width_(width),
      height_(height) {}

void PopupLayer::setRect(float x, float y, float width, float height) {
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    // Dropping the quad makes the next draw build one at the new rectangle.
    geometry_.reset();
}

void PopupLayer::draw(const std::shared_ptr<Context>& context, const std::shared_ptr<Texture2D>& texture) {
    if (!geometry_) {
        // The quad is built before the texture check; a failed build is retried on the next draw.
        geometry_ = device_->createQuad(x_, y_, width_, height_, false, true);
        if (!geometry_) {
            return;
        }
    }
    if (!texture) {
        return;
    }
    if (!effect_) {
        effect_ = device_->createDefaultEffect();
    }
    geometry_->bind(context);
    effect_->bind(context);
    texture->bind(context);
    geometry_->draw();
}

CloseButtonImageCache& D3D11Renderer::imageCache() {
    // Never deleted, so it stays valid through static destruction at process exit.
    static auto* cache = new CloseButtonImageCache();
    return *cache;
}

D3D11Renderer::D3D11Renderer(Platform::WindowHandle hwnd, bool closeButtonEnabled, float scale,
                             Device::Options deviceOptions)
    : closeButtonEnabled_(closeButtonEnabled), hwnd_(std::move(hwnd)) {
    device_ = Device::create(deviceOptions);
    if (!device_) {
        return;  // no device: the renderer neither draws nor presents
    }
    swapChain_ = device_->createSwapChain(hwnd_, 0, 0, scale);
    const auto [width, height] = clientSizeOf(hwnd_);
    width_ = width;
    height_ = height;
    viewBuffer_ = std::make_shared<FrameBuffer>(device_);
    closeButtonBuffer_ = std::make_shared<FrameBuffer>(device_);
    popupBuffer_ = std::make_shared<FrameBuffer>(device_);
    // The view blends with a source weight of one, as premultiplied alpha; the close button uses
    // source alpha, matching its straight-alpha image.
    viewBlend_ = device_->createBlendState({true, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA});
    imageBlend_ = device_->createBlendState(
        {true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA});
    if (closeButtonEnabled_) {
        const RgbaImage image = imageCache().get();
        imageChannels_ = image.channels;
        // The image is copied into its frame buffer once here; each frame only draws it.
        closeButtonBuffer_->onPaint(image.pixels.get(), image.width, image.height, true);
    }
}

void D3D11Renderer::onPaint(int type, const std::vector<CefRect>&, const void* buffer, int width, int height) {
    if (!viewBuffer_) {
        return;
    }
    (type == PET_VIEW ? viewBuffer_ : popupBuffer_)->onPaint(buffer, width, height, false);
}

void D3D11Renderer::onPopupShow(std::shared_ptr<EngineBrowser>, bool show) {
    debugLog("%s popup\n", show ? "show" : "hide");
    std::lock_guard lock(mutex_);
    popupLayer_.reset();
    if (show && device_ && popupBuffer_) {
        // The new layer has zero size, so render skips it until onPopupSize gives it a rectangle.
        popupLayer_ = std::make_shared<PopupLayer>(popupBuffer_, device_, 0.0f, 0.0f, 0.0f, 0.0f);
    }
}

void D3D11Renderer::onPopupSize(std::shared_ptr<EngineBrowser>, const CefRect& rect) {
    debugLog("size popup - %d,%d  %dx%d\n", rect.x, rect.y, rect.width, rect.height);
    std::lock_guard lock(mutex_);
    if (!popupLayer_) {
        return;
    }
    if (width_ != 0 && height_ != 0) {
        // Example: rect 100,50 200x300 on an 800 x 600 client gives 0.125, 0.083, 0.25 and 0.5.
        popupLayer_->setRect(static_cast<float>(rect.x) / width_, static_cast<float>(rect.y) / height_,
                             static_cast<float>(rect.width) / width_, static_cast<float>(rect.height) / height_);
    }
}

void D3D11Renderer::render(bool* resizePending) {
    auto context = device_ ? device_->immediateContext() : nullptr;
    if (!context || !swapChain_) {
        return;
    }
    swapChain_->bind(context);
    if (!swapChain_->hasRenderTarget()) {
        swapChain_->release();  // nothing to draw through
        return;
    }
    swapChain_->setBlendState(viewBlend_);
    if (resizePending && *resizePending) {
        const auto [width, height] = clientSizeOf(hwnd_);
        // A zero-sized client leaves the flag set, so a later frame retries the resize.
        if (width != 0 && height != 0) {
            *resizePending = false;
            width_ = width;
            height_ = height;
            swapChain_->resize(width, height);
        }
    }
    swapChain_->clear(237 / 255.0f, 238 / 255.0f, 246 / 255.0f, 1.0f);
    if (viewBuffer_) {
        drawQuad(context, viewBuffer_->texture(context), false);
    }
    {
        std::lock_guard lock(mutex_);
        // Zero width means the layer has not been sized yet.
        if (popupLayer_ && popupLayer_->width() > 0 && popupLayer_->frameBuffer()) {
            popupLayer_->draw(context, popupLayer_->frameBuffer()->texture(context));
        }
    }
    if (closeButtonEnabled_) {
        // Only the close button switches blend state, after the view and pop-up drew with the view
        // blend.
        swapChain_->setBlendState(imageBlend_);
        drawQuad(context, closeButtonBuffer_->texture(context), true);
    }
    swapChain_->present(1);
}

void D3D11Renderer::drawQuad(const std::shared_ptr<Context>& context, const std::shared_ptr<Texture2D>& texture,
                             bool closeButton) {
    // A new vertex buffer is built on every call; the replaced quad_ hands its buffer back through
    // Context::release.
    quad_ = device_->createQuad(0, 0, 1, 1, closeButton, true);
    if (!quad_ || !texture) {
        return;
    }
    if (!effect_) {
        effect_ = device_->createDefaultEffect();
    }
    quad_->bind(context);
    effect_->bind(context);
    texture->bind(context);
    quad_->draw();
}

}  // namespace ZELK::UI
