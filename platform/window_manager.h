#pragma once

#include "platform/message_loop.h"

#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ZELK::Platform {

// The program host windows that services act on.
enum class LauncherWindowType : std::int32_t {
    Launcher = 0,  // the launcher program's main host window
    Updater = 1,   // the updater program's host window
};

// Acts on the host windows of the process by type. Show and close only post
// (1025 and 1026) to the window's own loop; the other operations act at once
// from the calling thread. An unregistered type affects no window.
class ILauncherWindowManager {
public:
    virtual void showWindow(LauncherWindowType type) = 0;
    virtual void hideWindow(LauncherWindowType type) = 0;
    virtual void minimizeWindow(LauncherWindowType type) = 0;
    virtual void closeWindow(LauncherWindowType type) = 0;
    // Width and height in 96-DPI pixels; scaled by the screen's DPI and
    // centred on the screen.
    virtual void resizeWindow(LauncherWindowType type, unsigned int width, unsigned int height) = 0;
    // A std::any holding a WindowHandle; the null handle when unregistered.
    virtual std::any getHandleAny(LauncherWindowType type) = 0;
    // Registers the WindowHandle held in `handle`; any other content is ignored.
    virtual void setHandle(LauncherWindowType type, std::any handle) = 0;
    // Asks a yes/no question over the window: 1 for the first button, 2 for
    // the second or a closed dialog, and 2 (cancel) when it can't be shown.
    // Throws std::range_error, showing nothing, for a text that is not UTF-8.
    virtual int showConfirmationDialog(const LauncherWindowType& type, const std::string& title,
                                       const std::string& instruction, const std::string& content,
                                       const std::string& footer, const std::string& firstButton,
                                       const std::string& secondButton) = 0;

protected:
    ~ILauncherWindowManager() = default;
};

// The operations of ILauncherWindowManager, declared as overrides by each
// manager below.
#define ZELK_LAUNCHER_WINDOW_MANAGER_OVERRIDES                                                                       \
    void showWindow(LauncherWindowType type) override;                                                               \
    void hideWindow(LauncherWindowType type) override;                                                               \
    void minimizeWindow(LauncherWindowType type) override;                                                           \
    void closeWindow(LauncherWindowType type) override;                                                              \
    void resizeWindow(LauncherWindowType type, unsigned int width, unsigned int height) override;                    \
    std::any getHandleAny(LauncherWindowType type) override;                                                         \
    void setHandle(LauncherWindowType type, std::any handle) override;                                               \
    int showConfirmationDialog(const LauncherWindowType& type, const std::string& title,                             \
                               const std::string& instruction, const std::string& content,                           \
                               const std::string& footer, const std::string& firstButton,                            \
                               const std::string& secondButton) override;

// The registry from window type to handle. Thread-safe: mutex_ guards the map.
class LauncherInternalWindowManager : public ILauncherWindowManager {
public:
    LauncherInternalWindowManager() = default;
    LauncherInternalWindowManager(const LauncherInternalWindowManager& other);
    LauncherInternalWindowManager(LauncherInternalWindowManager&& other) noexcept;
    LauncherInternalWindowManager& operator=(const LauncherInternalWindowManager& other);
    LauncherInternalWindowManager& operator=(LauncherInternalWindowManager&& other) noexcept;
    virtual ~LauncherInternalWindowManager() = default;

    ZELK_LAUNCHER_WINDOW_MANAGER_OVERRIDES

private:
    WindowHandle getHandle(LauncherWindowType type) const;
    void setHandle(LauncherWindowType type, const WindowHandle& handle);

    mutable std::mutex mutex_;  // guards handles_
    std::map<LauncherWindowType, WindowHandle> handles_;
};

// Forwards every operation to a shared internal manager, so copies act on
// one registry. A moved-from manager holds none and must not be used.
// Thread-safe as the internal manager is.
class LauncherWindowManager : public ILauncherWindowManager,
                              public std::enable_shared_from_this<LauncherWindowManager> {
public:
    LauncherWindowManager();
    LauncherWindowManager(const LauncherWindowManager& other);
    LauncherWindowManager(LauncherWindowManager&& other) noexcept;
    LauncherWindowManager& operator=(const LauncherWindowManager& other);
    LauncherWindowManager& operator=(LauncherWindowManager&& other) noexcept;
    virtual ~LauncherWindowManager() = default;

    ZELK_LAUNCHER_WINDOW_MANAGER_OVERRIDES

private:
    std::shared_ptr<LauncherInternalWindowManager> internal_;
};

#undef ZELK_LAUNCHER_WINDOW_MANAGER_OVERRIDES

// The process-wide manager, made on the first call. Thread-safe.
ILauncherWindowManager* getLauncherWindowManager();

// Stands in for MessageBoxW with one OK button: shown over the process's
// foreground window, else over the registered window of `fallback`; returns
// once it is closed. False, showing nothing, when neither window has a
// surface that can show it (headless). Throws std::range_error for a text
// that is not UTF-8. Blocks the calling thread.
bool showMessageBox(LauncherWindowType fallback, const MessageBoxTexts& texts);

}  // namespace ZELK::Platform
