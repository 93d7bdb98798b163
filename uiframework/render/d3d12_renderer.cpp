/*
 * Checks that EGL offers an admitted adapter, then builds the device, the swap chain, two default
 * effects, two blend states and the close-button texture, and ends with a GL fence wait. Each
 * onPaint binds the swap chain, puts the engine's frame or the pop-up's rows into viewPixels_,
 * uploads them to the view texture and calls draw. A frame of a new size, or a pending resize,
 * instead recreates the view texture and both quads. draw clears, draws the view and then the
 * button, waits for the GPU and presents, which ends the binding that onPaint or onViewClosed
 * took. render only stores the resize flag for the next onPaint.
 */
#include "uiframework/render/d3d12_renderer.h"

#include "uiframework/render/egl_display.h"
#include "uiframework/ui_utilities.h"

#include <EGL/eglext.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>

namespace ZELK::UI {

namespace {

std::string hrText(std::uint32_t result) {
    // 32 bytes hold the fixed text, eight hex digits and the terminator.
    char text[32];
    std::snprintf(text, sizeof text, "HRESULT of 0x%08X", result);
    return text;
}

}  // namespace

HrException::HrException(std::uint32_t result) : std::runtime_error(hrText(result)), result_(result) {}

std::vector<AdapterInfo> enumerateAdapters() {
    auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto queryDeviceString =
        reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    if (!queryDevices || !queryDeviceString) {
        return {};
    }
    // At most 16 devices are asked for; any further ones are never listed.
    EGLDeviceEXT devices[16];
    EGLint count = 0;
    if (!queryDevices(16, devices, &count)) {
        return {};
    }
    std::vector<AdapterInfo> adapters;
    for (EGLint i = 0; i < count; ++i) {
        const char* extensions = queryDeviceString(devices[i], EGL_EXTENSIONS);
        // A null extension string counts as a hardware device.
        const bool software = extensions && std::strstr(extensions, "EGL_MESA_device_software");
        // index is the position in EGL's enumeration order.
        adapters.push_back({i, software});
    }
    return adapters;
}

D3D12Renderer::D3D12Renderer(Platform::WindowHandle window, bool closeButton, float scale, AdapterPolicy policy,
                             Device::Options deviceOptions)
    : window_(std::move(window)), closeButton_(closeButton) {
    bool adapterFound = false;
    // Only whether some admitted adapter exists is checked; no adapter is passed to
    // Device::create.
    for (const auto& adapter : enumerateAdapters()) {
        if (!adapter.software || policy.admitSoftware) {
            adapterFound = true;
            break;
        }
    }
    if (!adapterFound) {
        throw HrException(kDxgiErrorNotFound);
    }
    buttonImage_ = decodeCloseButtonImage();
    device_ = Device::create(deviceOptions);
    if (!device_) {
        throw HrException(kEFail);
    }
    swapChain_ = device_->createSwapChain(window_, 0, 0, scale);
    if (!swapChain_) {
        throw HrException(kEFail);
    }
    // Effects, blend states and the texture are made with the context current without a surface;
    // it is released when the constructor returns, after waitForGpu.
    ScopedCurrentContext current(device_->immediateContext()->gl());
    if (!current.ok()) {
        throw HrException(kEFail);
    }
    // The view's pipeline blends premultiplied pixels, the button's straight
    // ones; both need both shaders.
    viewPipeline_ = device_->createDefaultEffect();
    buttonPipeline_ = device_->createDefaultEffect();
    // A Device built with shaderCompiler false yields effects without shaders, so construction
    // throws here.
    if (!viewPipeline_->hasVertexShader() || !viewPipeline_->hasPixelShader() ||
        !buttonPipeline_->hasVertexShader() || !buttonPipeline_->hasPixelShader()) {
        throw HrException(kEFail);
    }
    viewBlend_ = device_->createBlendState({true, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA});
    buttonBlend_ =
        device_->createBlendState({true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA});
    // When the image failed to decode, buttonTexture_ stays empty and draw skips the button.
    if (buttonImage_.pixels) {
        buttonTexture_ = device_->createTexture(buttonImage_.width, buttonImage_.height, DXGI_FORMAT_R8G8B8A8_UNORM,
                                                buttonImage_.pixels.get(),
                                                static_cast<unsigned>(buttonImage_.width) * 4);
    }
    waitForGpu();
}

D3D12Renderer::~D3D12Renderer() = default;

void D3D12Renderer::waitForGpu() {
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (!fence) {
        throw HrException(kEFail);
    }
    // The flush bit and the ignored timeout make this block until every queued GL command has
    // finished.
    glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
    glDeleteSync(fence);
    // fenceValue_ counts completed waits.
    ++fenceValue_;
}

void D3D12Renderer::uploadView() {
    const auto context = device_->immediateContext();
    viewTexture_->bind(context);
    // The pitch is 4 bytes per pixel of the view's BGRA format, so viewPixels_ must hold
    // frameHeight_ rows of frameWidth_ * 4 bytes.
    viewTexture_->copyFrom(viewPixels_.data(), static_cast<unsigned>(frameWidth_) * 4,
                           static_cast<unsigned>(frameHeight_));
    waitForGpu();
}

void D3D12Renderer::draw() {
    const auto context = device_->immediateContext();
    // While active the background gets one clear colour; after onViewClosed it gets the grey one
    // and no quads are drawn.
    if (active_) {
        swapChain_->clear(237 / 255.0f, 238 / 255.0f, 246 / 255.0f, 1.0f);
    } else {
        swapChain_->clear(171 / 255.0f, 171 / 255.0f, 171 / 255.0f, 1.0f);
    }
    if (active_ && viewTexture_ && viewQuad_) {
        swapChain_->setBlendState(viewBlend_);
        viewQuad_->bind(context);
        viewPipeline_->bind(context);
        viewTexture_->bind(context);
        viewQuad_->draw();
    }
    if (active_ && closeButton_ && buttonTexture_ && buttonQuad_) {
        swapChain_->setBlendState(buttonBlend_);
        buttonQuad_->bind(context);
        buttonPipeline_->bind(context);
        buttonTexture_->bind(context);
        buttonQuad_->draw();
    }
    waitForGpu();
    // Presenting ends the binding taken by the caller.
    swapChain_->present(1);
}

void D3D12Renderer::onPaint(int type, const std::vector<CefRect>&, const void* buffer, int width, int height) {
    // Returning before bind means no binding is left open for an empty frame.
    if (!buffer || width <= 0 || height <= 0) {
        return;
    }
    const auto context = device_->immediateContext();
    swapChain_->bind(context);
    // A binding without a render target is released at once so the context is not held.
    if (!swapChain_->hasRenderTarget()) {
        swapChain_->release();
        return;
    }
    waitForGpu();
    active_ = true;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    // Pop-up frames only patch viewPixels_; before the first main frame there is no view texture
    // and this just redraws.
    if (type == PET_POPUP) {
        if (popupVisible_ && viewTexture_ && buffer) {
            // The pop-up's rows into the view's upload buffer at its place.
            const std::size_t viewRow = static_cast<std::size_t>(frameWidth_) * 4;
            for (int row = 0; row < height; ++row) {
                const int y = popupRect_.y + row;
                if (y < 0 || y >= frameHeight_) {
                    continue;
                }
                const int x = std::max(popupRect_.x, 0);
                const int skip = x - popupRect_.x;
                // With popupRect_.x = -10, width 100 and frameWidth_ 80: x = 0, skip = 10, pixels
                // = min(90, 80) = 80; with popupRect_.x = 50: skip = 0, pixels = min(100, 30) =
                // 30.
                const int pixels = std::min(width - skip, frameWidth_ - x);
                if (pixels <= 0) {
                    continue;
                }
                std::memcpy(&viewPixels_[y * viewRow + static_cast<std::size_t>(x) * 4],
                            static_cast<const std::uint8_t*>(buffer) + row * rowBytes + static_cast<std::size_t>(skip) * 4,
                            static_cast<std::size_t>(pixels) * 4);
            }
            uploadView();
        }
        draw();
        return;
    }
    // While the cursor shows a resize shape and a frame exists, new frames are ignored and the
    // last one is redrawn.
    if (isResizeCursor() && frameWidth_ > 0) {
        draw();
        return;
    }
    if (resizePending_ || width != frameWidth_ || height != frameHeight_) {
        const auto [clientWidth, clientHeight] = clientSizeOf(window_);
        // The swap chain takes the window's client size, not the frame's.
        swapChain_->resize(clientWidth, clientHeight);
        viewTexture_ = device_->createTexture(width, height, DXGI_FORMAT_B8G8R8A8_UNORM, buffer,
                                              static_cast<unsigned>(rowBytes));
        if (!viewTexture_) {
            swapChain_->release();
            throw HrException(kEOutOfMemory);
        }
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        // A copy of this frame, so later pop-up patches start from it.
        viewPixels_.assign(bytes, bytes + rowBytes * height);
        viewQuad_ = device_->createQuad(0, 0, 1, 1, false, true);
        buttonQuad_ = device_->createQuad(0, 0, 1, 1, true, true);
        frameWidth_ = width;
        frameHeight_ = height;
        draw();
        // Cleared only after a draw of the new size has succeeded.
        resizePending_ = false;
        return;
    }
    // While a pop-up shows, main-view frames are not copied, so the patched pop-up rows are not
    // overwritten.
    if (!popupVisible_) {
        std::memcpy(viewPixels_.data(), buffer, rowBytes * height);
        uploadView();
    }
    draw();
}

void D3D12Renderer::onPopupShow(std::shared_ptr<EngineBrowser>, bool show) {
    popupVisible_ = show;
}

void D3D12Renderer::onPopupSize(std::shared_ptr<EngineBrowser>, const CefRect& rect) {
    // Rects with no area are ignored and the last one is kept.
    if (rect.width > 0 && rect.height > 0) {
        popupRect_ = rect;
    }
}

void D3D12Renderer::render(bool* resizePending) {
    // A null pointer leaves resizePending_ unchanged.
    if (resizePending) {
        resizePending_ = *resizePending;
        *resizePending = false;
    }
}

void D3D12Renderer::setCloseButtonEnabled(bool enabled) {
    closeButton_ = enabled;
}

void D3D12Renderer::onViewClosed() {
    // Set before draw so it clears to the inactive colour and skips both quads.
    active_ = false;
    const auto context = device_->immediateContext();
    swapChain_->bind(context);
    if (!swapChain_->hasRenderTarget()) {
        swapChain_->release();
        return;
    }
    draw();
}

}  // namespace ZELK::UI
