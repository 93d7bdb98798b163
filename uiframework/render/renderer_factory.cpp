/*
 * Picks an off-screen renderer for a rendering mode. For the Direct3D 12-shaped renderer it keeps
 * one shared instance for the process's main window behind a function-local mutex, and gives every
 * other window its own renderer.
 */
#include "uiframework/render/renderer_factory.h"

#include "uiframework/render/d3d11_renderer.h"
#include "uiframework/render/opengl_renderer.h"
#include "uiframework/render/rendering_mode.h"
#include "uiframework/ui_utilities.h"

#include <unistd.h>

#include <mutex>

namespace ZELK::UI {

std::shared_ptr<IOsrRenderer> createOsrRenderer(int mode, const Platform::WindowHandle& window, bool closeButton,
                                                float scale) {
    switch (mode) {
        case D3D11:
        case D3D12:
            // COM initialisation has no counterpart here.
            return std::make_shared<D3D11Renderer>(window, closeButton, scale);
        case OpenGL:
            return std::make_shared<OpenGLRenderer>(window, closeButton, scale);
        default:
            // Vulkan, Unknown and any value outside the enum get no renderer.
            return nullptr;
    }
}

std::shared_ptr<IOsrRenderer> createD3D12Renderer(const Platform::WindowHandle& window, bool closeButton,
                                                  float scale, AdapterPolicy policy) {
    static std::mutex mutex;  // guards the two values below
    static Platform::WindowHandle mainWindow;
    static std::shared_ptr<D3D12Renderer> mainRenderer;
    std::unique_lock lock(mutex);
    // Looked up again on each call until found, so a main window that appears later is still
    // recognised.
    if (mainWindow.isNull()) {
        mainWindow = findMainWindow(getpid());
    }
    if (!mainWindow.isNull() && mainWindow == window) {
        if (!mainRenderer) {
            // scale and policy count only at this first creation; later calls for the main window
            // reuse the renderer and only update its close-button flag.
            mainRenderer = std::make_shared<D3D12Renderer>(window, closeButton, scale, policy);
        }
        mainRenderer->setCloseButtonEnabled(closeButton);
        return mainRenderer;
    }
    // A renderer for another window is built outside the lock, so building it does not block
    // callers for the main window.
    lock.unlock();
    return std::make_shared<D3D12Renderer>(window, closeButton, scale, policy);
}

}  // namespace ZELK::UI
