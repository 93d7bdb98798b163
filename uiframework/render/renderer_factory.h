#pragma once

// Makes the off-screen renderer for a rendering mode: modes 0 and 1 the
// Direct3D 11-shaped renderer, mode 2 the OpenGL renderer, any other mode
// none (the client asks again on its next tick).

#include "platform/message_loop.h"
#include "uiframework/render/d3d12_renderer.h"
#include "uiframework/render/osr_renderer.h"

#include <memory>

namespace ZELK::UI {

// scale: the window's scale factor (the client's scaleFactor).
std::shared_ptr<IOsrRenderer> createOsrRenderer(int mode, const Platform::WindowHandle& window, bool closeButton,
                                                float scale);

// The Direct3D 12-shaped renderer: one process-wide renderer for the
// process's main window (its close-button flag set on every call), a new
// one for any other window. Nothing in the system calls it. Throws
// HrException when no admitted adapter exists.
std::shared_ptr<IOsrRenderer> createD3D12Renderer(const Platform::WindowHandle& window, bool closeButton,
                                                  float scale, AdapterPolicy policy = {});

}  // namespace ZELK::UI
