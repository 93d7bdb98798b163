#pragma once

// A Direct3D 12-shaped renderer on the same OpenGL back end as the
// Direct3D 11-shaped one: it draws in onPaint, waits for the GPU after every
// upload and draw (fences are GL sync objects) and reports every failure as
// HrException. Its device must be a hardware adapter, from EGL's device
// enumeration; software adapters are skipped unless a test admits them.
// Nothing in the system creates it but createD3D12Renderer, which nothing
// calls. No lock: it runs on the browser client's threads as the other
// renderers do.

#include "platform/message_loop.h"
#include "uiframework/render/close_button.h"
#include "uiframework/render/d3d11_resources.h"
#include "uiframework/render/osr_renderer.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace ZELK::UI {

// A failed call's HRESULT; the text is "HRESULT of 0x%08X".
class HrException : public std::runtime_error {
public:
    explicit HrException(std::uint32_t result);
    std::uint32_t result() const { return result_; }

private:
    std::uint32_t result_;
};

// HRESULTs this renderer reports.
inline constexpr std::uint32_t kDxgiErrorNotFound = 0x887A0002;  // no adapter
inline constexpr std::uint32_t kEFail = 0x80004005;             // a pipeline or object was not made
inline constexpr std::uint32_t kEOutOfMemory = 0x8007000E;

struct AdapterPolicy {
    bool admitSoftware = false;  // the test seam: llvmpipe counts as an adapter
};

// The EGL devices in enumeration order with whether each is a software one;
// empty when EGL offers no device enumeration.
struct AdapterInfo {
    int index = 0;
    bool software = false;
};
std::vector<AdapterInfo> enumerateAdapters();

class D3D12Renderer final : public IOsrRenderer {
public:
    // Throws HrException when there is no admitted adapter or an object of
    // the pipeline cannot be made.
    D3D12Renderer(Platform::WindowHandle window, bool closeButton, float scale, AdapterPolicy policy = {},
                  Device::Options deviceOptions = {});
    D3D12Renderer(const D3D12Renderer&) = delete;
    D3D12Renderer& operator=(const D3D12Renderer&) = delete;
    ~D3D12Renderer();

    void onPaint(int type, const std::vector<CefRect>& dirtyRects, const void* buffer, int width,
                 int height) override;
    void onPopupShow(std::shared_ptr<EngineBrowser> browser, bool show) override;
    void onPopupSize(std::shared_ptr<EngineBrowser> browser, const CefRect& rect) override;
    // Takes over the caller's resize flag (and clears it); draws nothing.
    void render(bool* resizePending) override;
    void setCloseButtonEnabled(bool enabled) override;
    void onViewClosed() override;

    bool closeButtonEnabled() const { return closeButton_; }

private:
    void waitForGpu();
    void uploadView();
    void draw();

    const Platform::WindowHandle window_;
    bool closeButton_;
    std::shared_ptr<Device> device_;
    std::shared_ptr<SwapChain> swapChain_;
    std::shared_ptr<Effect> viewPipeline_;
    std::shared_ptr<Effect> buttonPipeline_;
    std::shared_ptr<BlendState> viewBlend_;
    std::shared_ptr<BlendState> buttonBlend_;
    std::shared_ptr<Texture2D> viewTexture_;
    std::shared_ptr<Texture2D> buttonTexture_;
    std::shared_ptr<Geometry> viewQuad_;
    std::shared_ptr<Geometry> buttonQuad_;
    std::vector<std::uint8_t> viewPixels_;  // the upload buffer of the view
    RgbaImage buttonImage_;
    bool popupVisible_ = false;
    CefRect popupRect_;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    bool resizePending_ = false;
    bool active_ = false;
    std::uint64_t fenceValue_ = 1;
};

}  // namespace ZELK::UI
