#pragma once

#include "core/singleton.h"
#include "uiframework/layer_interfaces.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ZELK::UI {

// The stack of layers drawn over the host main window, and the subclass of
// that window which hands each of its messages to the top layer; also the
// store of the process-wide values the exports set and the layers read.
//
// On Linux the process priority class and the game-pad gate are recorded
// values with no effect on the system: the first push records the real-time
// class (which is never set: it could starve the machine) and the gate off;
// the pop that empties the stack restores both.
//
// Locks: dispatchMutex_ before layerMutex_. Layer notices run under
// layerMutex_, so a layer does not push or pop from inside one. The stored
// values are atomics or guarded by valuesMutex_.
class ZELKMultiLayerManager : public Core::Singleton<ZELKMultiLayerManager> {
public:
    // Windows' priority classes, as recorded.
    static constexpr std::uint32_t kNormalPriorityClass = 0x20;
    static constexpr std::uint32_t kRealtimePriorityClass = 0x100;
    // The host window's subclass id.
    static constexpr std::uintptr_t kSubclassId = 1;

    ~ZELKMultiLayerManager() override;

    void setMainWindow(Platform::WindowHandle window);
    Platform::WindowHandle getMainWindow() const;
    void setHookModule(void* module) { hookModule_.store(module); }
    void* getHookModule() const { return hookModule_.load(); }
    void setOpenGLSleepTime(unsigned milliseconds) { openGLSleepTime_.store(milliseconds); }
    unsigned getOpenGLSleepTime() const { return openGLSleepTime_.load(); }
    void setKeyboardCallback(std::function<void(int)> callback);
    std::function<void(int)> getKeyboardCallback() const;
    bool hasKeyboardCallback() const;
    bool isKeyboardShown() const { return keyboardShown_.load(); }
    void setKeyboardShown(bool shown) { keyboardShown_.store(shown); }

    // Installs the subclass on the main window; only from the thread that
    // owns it. False with no window or on another thread.
    bool subclassMainWindow();

    void pushLayer(std::weak_ptr<ILayer> layer);
    void popLayer(std::weak_ptr<ILayer> layer);
    // Without layerMutex_: a layer's browser client asks it when it closes,
    // which may happen inside a layer notice.
    unsigned layerCount() const;
    void closeKeyboard();
    void processImeInput(int type, const std::wstring& text, int* selectionStart, int* selectionEnd);

    // The subclass procedure: the top layer first; true when it handled the
    // message (its answer in `result`). Runs on the host window's thread.
    bool hostWindowSubclassProc(const Platform::WindowMessage& message, std::int64_t& result);

    // Recorded values (see the class comment).
    std::uint32_t priorityClass() const { return priorityClass_.load(); }
    bool isGamepadEnabled() const { return gamepadEnabled_.load(); }

private:
    friend class Core::Singleton<ZELKMultiLayerManager>;
    ZELKMultiLayerManager() = default;

    // Under layerMutex_: the entry of `layer`, or end().
    std::vector<std::weak_ptr<ILayer>>::iterator findLocked(const std::shared_ptr<ILayer>& layer);

    std::mutex dispatchMutex_;  // held while the top layer handles a host message
    std::atomic<std::thread::id> dispatchingThread_{};
    mutable std::mutex layerMutex_;  // guards layers_ and savedPriorityClass_
    std::vector<std::weak_ptr<ILayer>> layers_;  // bottom first
    std::atomic<unsigned> layerCount_{0};        // layers_.size(), written under layerMutex_
    std::uint32_t savedPriorityClass_ = 0;       // 0: none saved
    std::atomic<std::uint32_t> priorityClass_{kNormalPriorityClass};
    std::atomic<bool> gamepadEnabled_{true};

    mutable std::mutex valuesMutex_;  // guards mainWindow_ and keyboardCallback_
    Platform::WindowHandle mainWindow_;
    std::function<void(int)> keyboardCallback_;
    std::atomic<bool> keyboardShown_{false};
    std::atomic<void*> hookModule_{nullptr};
    std::atomic<unsigned> openGLSleepTime_{0};
};

}  // namespace ZELK::UI
