#pragma once

// Stands in for the Win32 window manager side of every window of the
// process: with a display, each platform window gets an X window (its
// IWindowSurface), and an X event thread turns the windows' events into the
// messages their procedures dispatch (event_translation.h), feeds the mouse
// hooks, the key table (platform/key_state.h) and the foreground window, and
// runs the XIM front end. Layered alpha
// 0 unmaps a window (it stays "visible" to the window list); other alphas set
// _NET_WM_WINDOW_OPACITY. No compositor is needed. Without a display nothing
// is installed and windows stay headless.
//
// A window never shows black while its content is on its way: what is drawn
// into it (drawImage, or a renderer's frame handed over by paintedBeforeMap)
// becomes its background, which the server shows the moment it maps and at
// every expose; and a window a renderer draws into (holdMapUntilPainted)
// maps only once a frame was painted for it, or after kPaintWait.
//
// Not emulated: non-client areas (title bars belong to the window manager),
// window regions, per-monitor DPI.

#include "platform/message_loop.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct _XDisplay Display;

namespace ZELK::UI {

class X11Surfaces {
public:
    // Opens the display (null: $DISPLAY) and starts the event thread; null
    // when the display cannot be opened.
    static std::shared_ptr<X11Surfaces> open(const char* displayName = nullptr);

    // The process's provider: opened and installed as the window-surface
    // factory on the first call when DISPLAY is set, and the renderers'
    // surfaces go to the windows' X windows from then on; null without a
    // display. Thread-safe.
    static std::shared_ptr<X11Surfaces> installForProcess();
    // The process's provider when installed; null otherwise (headless).
    static std::shared_ptr<X11Surfaces> current();

    virtual ~X11Surfaces() = default;

    // Makes this the process's surface factory (every window, earlier ones
    // included, gets an X window).
    virtual void install() = 0;

    // The event connection; X calls on it are thread-safe (XInitThreads).
    virtual Display* display() const = 0;
    // The X window of a platform window; 0 without one.
    virtual unsigned long xWindowOf(const Platform::WindowHandle& window) const = 0;
    // The platform window of an X window; the null handle when not ours.
    virtual Platform::WindowHandle windowOf(unsigned long xWindow) const = 0;
    // The resolution from Xft.dpi, else 96.
    virtual int dpi() const = 0;

    // TrackMouseEvent(TME_LEAVE): one WM_MOUSELEAVE at the next leave.
    virtual void trackMouseLeave(const Platform::WindowHandle& window) = 0;
    // VkKeyScanExW over the display's keymap (keyboard_layout.h).
    virtual int vkKeyScan(char32_t character) const = 0;
    // _NET_WM_ICON from 32-bit ARGB pixels, row by row.
    virtual void setIcon(const Platform::WindowHandle& window, int width, int height,
                         const std::vector<std::uint32_t>& argb) = 0;
    // Draws 32-bit ARGB pixels at the window's top-left corner (alpha is
    // ignored: X windows are opaque); they stay as its background.
    virtual void drawImage(const Platform::WindowHandle& window, int width, int height,
                           const std::vector<std::uint32_t>& argb) = 0;

    // How long a window waits to be mapped for its first frame.
    static constexpr std::chrono::milliseconds kPaintWait{10000};
    // A renderer draws into the window from now on: showing it (a show, or
    // a layered alpha above 0) maps it once a frame was painted for it
    // (paintedBeforeMap), at most kPaintWait later; `background` (0xRRGGBB)
    // fills what no frame covers. Counted: each hold is released once. A
    // window already mapped waits at its next show.
    virtual void holdMapUntilPainted(const Platform::WindowHandle& window, std::uint32_t background) = 0;
    virtual void releaseMapHold(const Platform::WindowHandle& window) = 0;
    // Whether the window waits for a painted frame to be mapped: it was
    // shown, is held and is not mapped yet.
    virtual bool waitsForPaint(const Platform::WindowHandle& window) const = 0;
    // The frame as the window is to show it (0xAARRGGBB rows, alpha
    // ignored): it becomes the window's background and a window waiting
    // for it is mapped.
    virtual void paintedBeforeMap(const Platform::WindowHandle& window, int width, int height,
                                  const std::vector<std::uint32_t>& argb) = 0;
    // The window's client size and the pointer in its client coordinates;
    // nothing for a window without an X window.
    virtual std::optional<std::pair<int, int>> clientSize(const Platform::WindowHandle& window) const = 0;
    virtual std::optional<std::pair<int, int>> pointerPosition(const Platform::WindowHandle& window) const = 0;
    // The window's top-left corner on the screen.
    virtual std::optional<std::pair<int, int>> screenOrigin(const Platform::WindowHandle& window) const = 0;
    // Waits until the server has handled every request made so far.
    virtual void sync() = 0;
};

// A window's map hold (X11Surfaces::holdMapUntilPainted) for the object's
// life; nothing without the process's provider (headless). Any thread.
class MapHold {
public:
    MapHold() = default;
    MapHold(const Platform::WindowHandle& window, std::uint32_t background);
    ~MapHold() { release(); }
    MapHold(MapHold&& other) noexcept;
    MapHold& operator=(MapHold&& other) noexcept;
    void release();

private:
    std::shared_ptr<X11Surfaces> surfaces_;
    Platform::WindowHandle window_;
};

// The arguments of `zenity --question` for a confirmation dialog.
std::vector<std::string> confirmationDialogArguments(const Platform::ConfirmationTexts& texts);
// Runs zenity: 1 for the first button, 2 for the second or a closed dialog;
// nothing when zenity cannot run.
std::optional<int> runConfirmationDialog(const Platform::ConfirmationTexts& texts);

// The arguments of `zenity --error`, `--warning` or `--info` for a message box.
std::vector<std::string> messageBoxArguments(const Platform::MessageBoxTexts& texts);
// Runs zenity and waits until the box is closed: true once it was shown,
// false when zenity cannot run.
bool runMessageBox(const Platform::MessageBoxTexts& texts);

}  // namespace ZELK::UI
