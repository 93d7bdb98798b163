#pragma once

// The bridge to the optional graphics-hook library (include/ZELKGraphicsHook.h):
// binds the library's renderer for the mode it reports and forwards the
// browser clients' frames, pop-up state and host messages to it. Every
// operation but initialize does nothing (or answers false) while no hook
// renderer is bound.
//
// Thread-safety: initialize runs under initMutex_ (the first client's thread
// and every monitor thread may call it at once); the bound pointers are
// atomic, so the engine, monitor and host threads read whole bindings.

#include "include/ZELKGraphicsHook.h"
#include "uiframework/cef_rect.h"
#include "uiframework/render/rendering_mode.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace ZELK::UI {

// dlopen of "<folder>/libZELKGraphicsHook.so", then of the plain name; null
// when neither loads or the library lacks one of the four functions (it is
// closed again, with a log line).
void* openGraphicsHookLibrary(const std::filesystem::path& executableFolder);

class ZELKGraphicsHooker {
public:
    // The process's bridge, made on first use.
    static std::shared_ptr<ZELKGraphicsHooker> instance();

    // cell: the rendering mode it reads and sets (the process's by default).
    explicit ZELKGraphicsHooker(RenderingModeCell* cell = renderingModeCell());

    // hookModule: a dlopen handle or null. Null, or a library without the
    // four functions: mode OpenGL. Otherwise asks the library for its mode
    // and, once it is not 4, binds the renderer of that mode.
    void initialize(void* hookModule, int openGLSleepTime);
    // initialize, only the first time it is called on this bridge: the first
    // browser client's module and sleep time decide the binding.
    void initializeOnce(void* hookModule, int openGLSleepTime);
    // initialize again while the mode is still 4 (checked under the same
    // lock, so clients retrying at once bind the library once).
    void retryInitialize(void* hookModule, int openGLSleepTime);
    // The rendering mode this bridge sets.
    RenderingModeCell* cell() const { return cell_; }

    bool needsFrame();
    // prepareFrame, setVisible(true), paint; true exactly when type is 0, the
    // state exists and it needs no frame.
    bool uploadFrame(bool closeButton, int type, const std::vector<CefRect>& dirtyRects, const void* buffer,
                     int width, int height);
    void forwardHostMessage(unsigned int message, std::uint64_t wParam, std::int64_t lParam);
    void setPopupRect(const ZWinRect& rect);
    void setVisible(bool visible);
    void showPopup(bool show);
    void notifyResized();

    bool bound() const { return hookRenderer_.load() != nullptr; }

private:
    void initializeLocked(void* hookModule, int openGLSleepTime);

    using ModeFunction = int (*)();
    using RendererFunction = ZELKGraphicsHookRenderer* (*)();

    RenderingModeCell* const cell_;
    std::mutex initMutex_;  // serialises initialize
    std::once_flag firstBinding_;
    std::atomic<ZELKGraphicsHookRenderer*> hookRenderer_{nullptr};
    std::atomic<ModeFunction> getRenderModeHandler_{nullptr};
};

}  // namespace ZELK::UI
