#pragma once

// The renderer of rendering modes 0 and 1, on the Direct3D 11-shaped classes
// over OpenGL. Paints only copy pixels into frame buffers (engine thread);
// all GPU work (upload, draw, present, resize) happens in render on the
// monitor thread. mutex_ guards the pop-up layer (its reference, rectangle
// and geometry); it may be held while a frame buffer's mutex is taken.

#include "platform/message_loop.h"
#include "uiframework/render/close_button.h"
#include "uiframework/render/d3d11_resources.h"
#include "uiframework/render/frame_buffer.h"
#include "uiframework/render/osr_renderer.h"

#include <memory>
#include <mutex>

namespace ZELK::UI {

// The engine's pop-up as a quad over the view; its rectangle is 0 to 1 of
// the renderer's client size. Used under the renderer's mutex.
class PopupLayer {
public:
    PopupLayer(std::shared_ptr<FrameBuffer> frameBuffer, std::shared_ptr<Device> device, float x, float y,
               float width, float height);

    // Builds the quad on first draw (and after every size change).
    void draw(const std::shared_ptr<Context>& context, const std::shared_ptr<Texture2D>& texture);
    void setRect(float x, float y, float width, float height);
    float width() const { return width_; }
    const std::shared_ptr<FrameBuffer>& frameBuffer() const { return frameBuffer_; }

private:
    std::shared_ptr<FrameBuffer> frameBuffer_;
    std::shared_ptr<Geometry> geometry_;
    std::shared_ptr<Effect> effect_;
    std::shared_ptr<Device> device_;
    float x_, y_, width_, height_;
};

class D3D11Renderer final : public IOsrRenderer {
public:
    // scale: the window's scale factor; deviceOptions: the device's test seam.
    D3D11Renderer(Platform::WindowHandle hwnd, bool closeButtonEnabled, float scale,
                  Device::Options deviceOptions = {});
    D3D11Renderer(const D3D11Renderer&) = delete;
    D3D11Renderer& operator=(const D3D11Renderer&) = delete;

    void onPaint(int type, const std::vector<CefRect>& dirtyRects, const void* buffer, int width,
                 int height) override;
    void onPopupShow(std::shared_ptr<EngineBrowser> browser, bool show) override;
    void onPopupSize(std::shared_ptr<EngineBrowser> browser, const CefRect& rect) override;
    void render(bool* resizePending) override;

    static CloseButtonImageCache& imageCache();
    // For tests: whether a device and a swap chain exist, and the size the
    // renderer draws at.
    bool hasSwapChain() const { return swapChain_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    // Replaces quad_ and draws it with the texture (full view or the close
    // button's square).
    void drawQuad(const std::shared_ptr<Context>& context, const std::shared_ptr<Texture2D>& texture,
                  bool closeButton);

    std::shared_ptr<Geometry> quad_;
    std::shared_ptr<Effect> effect_;
    std::shared_ptr<Device> device_;
    std::shared_ptr<SwapChain> swapChain_;
    std::shared_ptr<FrameBuffer> viewBuffer_;
    std::shared_ptr<FrameBuffer> closeButtonBuffer_;
    int imageChannels_ = 0;
    const bool closeButtonEnabled_;
    std::shared_ptr<FrameBuffer> popupBuffer_;
    const Platform::WindowHandle hwnd_;
    std::shared_ptr<PopupLayer> popupLayer_;  // guarded by mutex_
    std::mutex mutex_;
    int width_ = 0;   // render thread after construction
    int height_ = 0;  // render thread after construction
    std::shared_ptr<BlendState> viewBlend_;
    std::shared_ptr<BlendState> imageBlend_;
};

}  // namespace ZELK::UI
