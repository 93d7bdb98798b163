/*
 * Holds the process's rendering mode in one lazily made atomic cell, maps modes 0 to 4 to names,
 * and logs the name whenever a known mode is stored.
 */
#include "uiframework/render/rendering_mode.h"

#include "uiframework/ui_utilities.h"

namespace ZELK::UI {

RenderingModeCell* renderingModeCell() {
    static RenderingModeCell cell;
    return &cell;
}

int getRenderingMode(RenderingModeCell* cell) {
    return cell->value.load();
}

const char* renderingModeName(int mode) {
    static const char* const kNames[] = {"D3D11", "D3D12", "OpenGL", "Vulkan", "Unknown"};
    // For example, 2 gives "OpenGL", while -1 and 5 give null.
    return mode >= 0 && mode <= 4 ? kNames[mode] : nullptr;
}

void setRenderingMode(RenderingModeCell* cell, int mode) {
    cell->value.store(mode);
    if (const char* name = renderingModeName(mode)) {
        debugLog("RenderingMode: %s\n", name);
    }
}

}  // namespace ZELK::UI
