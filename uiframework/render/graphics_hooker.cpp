/*
 * Loads the optional hook library and binds its renderer. openGraphicsHookLibrary accepts a module
 * only when all four entry points resolve. initialize then asks GetRenderModeHandler for a mode,
 * stores it in the shared rendering-mode cell, and binds the renderer of that mode in
 * hookRenderer_. Every later call reads hookRenderer_ atomically and does nothing while it is
 * null. initializeOnce and retryInitialize both go through initMutex_, so concurrent callers bind
 * the library one at a time.
 */
#include "uiframework/render/graphics_hooker.h"

#include "uiframework/ui_utilities.h"

#include <dlfcn.h>

namespace ZELK::UI {

namespace {

constexpr const char* kLibraryName = "libZELKGraphicsHook.so";
// openGraphicsHookLibrary and initializeLocked both require every one of these names to resolve,
// so each later lookup in initializeLocked returns a callable function.
constexpr const char* kFunctions[] = {"GetRenderModeHandler", "GetD3D11RenderHookRenderer",
                                      "GetD3D12RenderHookRenderer", "GetOpenGLRenderHookRenderer"};

// The first of the four functions the library lacks, or null.
const char* missingFunction(void* module) {
    for (const char* name : kFunctions) {
        if (!dlsym(module, name)) {
            return name;
        }
    }
    return nullptr;
}

template <typename Function>
Function lookup(void* module, const char* name) {
    return reinterpret_cast<Function>(dlsym(module, name));
}

}  // namespace

void* openGraphicsHookLibrary(const std::filesystem::path& executableFolder) {
    // The executable's folder is tried first. The plain name then falls back to the dynamic
    // loader's usual search.
    void* module = dlopen((executableFolder / kLibraryName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        module = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    }
    if (!module) {
        return nullptr;  // the views render themselves
    }
    if (const char* missing = missingFunction(module)) {
        debugLog("graphics hook library lacks %s; not used\n", missing);
        dlclose(module);
        return nullptr;
    }
    return module;
}

std::shared_ptr<ZELKGraphicsHooker> ZELKGraphicsHooker::instance() {
    // A function-local static, built once and thread-safely on first call with the default
    // rendering-mode cell, and held for the rest of the process.
    static auto hooker = std::make_shared<ZELKGraphicsHooker>();
    return hooker;
}

ZELKGraphicsHooker::ZELKGraphicsHooker(RenderingModeCell* cell) : cell_(cell) {}

void ZELKGraphicsHooker::initialize(void* hookModule, int openGLSleepTime) {
    std::lock_guard lock(initMutex_);
    initializeLocked(hookModule, openGLSleepTime);
}

void ZELKGraphicsHooker::retryInitialize(void* hookModule, int openGLSleepTime) {
    std::lock_guard lock(initMutex_);
    // Reading the mode under initMutex_ means a second retrying client sees the mode the first one
    // set and binds nothing again.
    if (getRenderingMode(cell_) == Unknown) initializeLocked(hookModule, openGLSleepTime);
}

void ZELKGraphicsHooker::initializeLocked(void* hookModule, int openGLSleepTime) {
    // Without a usable module the mode becomes OpenGL but no renderer is bound, so every
    // forwarding call stays a no-op and retryInitialize no longer retries.
    if (!hookModule || missingFunction(hookModule)) {
        setRenderingMode(cell_, OpenGL);  // no call may go through a missing function
        return;
    }
    const auto modeHandler = lookup<ModeFunction>(hookModule, "GetRenderModeHandler");
    getRenderModeHandler_.store(modeHandler);
    // An Unknown answer leaves the cell's mode untouched, which is what lets retryInitialize call
    // the library again later.
    if (modeHandler() == Unknown) {
        return;
    }
    setRenderingMode(cell_, modeHandler());
    switch (getRenderingMode(cell_)) {
        case D3D11:
            hookRenderer_.store(lookup<RendererFunction>(hookModule, "GetD3D11RenderHookRenderer")());
            break;
        case D3D12:
            hookRenderer_.store(lookup<RendererFunction>(hookModule, "GetD3D12RenderHookRenderer")());
            break;
        case OpenGL: {
            ZELKGraphicsHookRenderer* renderer =
                lookup<RendererFunction>(hookModule, "GetOpenGLRenderHookRenderer")();
            hookRenderer_.store(renderer);
            // A sleep time of 0 leaves the renderer's own setting in place.
            if (renderer && openGLSleepTime != 0) {
                renderer->setSleepTime(openGLSleepTime);
            }
            break;
        }
        default:
            break;  // Vulkan or anything else: nothing to bind
    }
}

void ZELKGraphicsHooker::initializeOnce(void* hookModule, int openGLSleepTime) {
    // The lambda captures by reference, which is safe because call_once runs it before returning.
    // Only the first caller's arguments are ever used.
    std::call_once(firstBinding_, [&] { initialize(hookModule, openGLSleepTime); });
}

bool ZELKGraphicsHooker::needsFrame() {
    ZELKGraphicsHookRenderer* renderer = hookRenderer_.load();
    if (!renderer) {
        return false;
    }
    ZELKGraphicsHookState* state = renderer->state();
    // A bound renderer without a state object is treated as always needing a frame.
    return state ? state->needsFrame() : true;
}

bool ZELKGraphicsHooker::uploadFrame(bool closeButton, int type, const std::vector<CefRect>& dirtyRects,
                                     const void* buffer, int width, int height) {
    ZELKGraphicsHookRenderer* renderer = hookRenderer_.load();
    if (!renderer) {
        return false;
    }
    std::vector<ZRect> rects;
    rects.reserve(dirtyRects.size());
    for (const auto& r : dirtyRects) {
        rects.push_back({r.x, r.y, r.width, r.height});
    }
    // The CefRect list is copied into ZRect values first, because the library takes its own
    // rectangle type.
    renderer->prepareFrame(closeButton, type, &rects);
    renderer->setVisible(true);
    renderer->paint(type, &rects, buffer, width, height);
    ZELKGraphicsHookState* state = renderer->state();
    if (!state) {
        return false;
    }
    // Only a view paint (type 0) can report true. A pop-up paint always returns false even after
    // it has been drawn.
    return type == 0 && !state->needsFrame();
}

void ZELKGraphicsHooker::forwardHostMessage(unsigned int message, std::uint64_t wParam, std::int64_t lParam) {
    if (ZELKGraphicsHookRenderer* renderer = hookRenderer_.load()) {
        renderer->onHostMessage(message, wParam, lParam);
    }
}

void ZELKGraphicsHooker::setPopupRect(const ZWinRect& rect) {
    ZELKGraphicsHookRenderer* renderer = hookRenderer_.load();
    if (!renderer) {
        return;
    }
    if (ZELKGraphicsHookState* state = renderer->state()) {
        state->setPopupRect(&rect);
    }
}

void ZELKGraphicsHooker::setVisible(bool visible) {
    if (ZELKGraphicsHookRenderer* renderer = hookRenderer_.load()) {
        renderer->setVisible(visible);
    }
}

void ZELKGraphicsHooker::showPopup(bool show) {
    ZELKGraphicsHookRenderer* renderer = hookRenderer_.load();
    if (!renderer) {
        return;
    }
    if (ZELKGraphicsHookState* state = renderer->state()) {
        // Hiding clears the pop-up before marking it invisible; showing leaves the existing pop-up
        // content.
        if (!show) {
            state->clearPopup();
        }
        state->setPopupVisible(show);
    }
}

void ZELKGraphicsHooker::notifyResized() {
    if (ZELKGraphicsHookRenderer* renderer = hookRenderer_.load()) {
        renderer->notifyResized(true);
    }
}

}  // namespace ZELK::UI
