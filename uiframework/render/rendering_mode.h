#pragma once

// The process-wide rendering mode: one atomic int, 4 (Unknown) until the
// graphics-hook bridge sets it. Read on every monitor tick and written while
// binding; a stale read only delays binding by one tick.

#include <atomic>

namespace ZELK::UI {

enum RenderingMode : int { D3D11 = 0, D3D12 = 1, OpenGL = 2, Vulkan = 3, Unknown = 4 };

struct RenderingModeCell {
    std::atomic<int> value{Unknown};
};

// The process's cell, made on first use.
RenderingModeCell* renderingModeCell();
int getRenderingMode(RenderingModeCell* cell);
// Stores mode; for 0 to 4 writes "RenderingMode: <name>\n" to the debug log.
void setRenderingMode(RenderingModeCell* cell, int mode);
// "D3D11", ... "Unknown"; null for other values.
const char* renderingModeName(int mode);

}  // namespace ZELK::UI
