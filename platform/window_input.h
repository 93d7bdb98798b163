#pragma once

// Input-side additions to the window layer. Stands in for the Win32 message
// numbers the window procedures dispatch on, the foreground window
// (GetForegroundWindow) and low-level mouse hooks (WH_MOUSE_LL). Fed by the
// UI framework's X event thread; headless nothing feeds them and they stay
// empty. Not emulated: keyboard hooks, hooks that swallow an event, the
// foreground of other processes.

#include "platform/message_loop.h"

#include <functional>
#include <mutex>
#include <vector>

namespace ZELK::Platform {

// Message ids with their Win32 values (see also message_loop.h).
namespace WindowMessageId {
inline constexpr unsigned int kDestroy = 0x0002;
inline constexpr unsigned int kSize = 0x0005;
inline constexpr unsigned int kPaint = 0x000F;
inline constexpr unsigned int kSetCursor = 0x0020;
inline constexpr unsigned int kNcLButtonDblClk = 0x00A3;
inline constexpr unsigned int kInput = 0x00FF;
inline constexpr unsigned int kKeyDown = 0x0100;
inline constexpr unsigned int kKeyUp = 0x0101;
inline constexpr unsigned int kChar = 0x0102;
inline constexpr unsigned int kDeadChar = 0x0103;
inline constexpr unsigned int kSysKeyDown = 0x0104;
inline constexpr unsigned int kSysKeyUp = 0x0105;
inline constexpr unsigned int kSysChar = 0x0106;
inline constexpr unsigned int kImeStartComposition = 0x010D;
inline constexpr unsigned int kImeEndComposition = 0x010E;
inline constexpr unsigned int kImeComposition = 0x010F;
inline constexpr unsigned int kSysCommand = 0x0112;
inline constexpr unsigned int kMouseMove = 0x0200;
inline constexpr unsigned int kLButtonDown = 0x0201;
inline constexpr unsigned int kLButtonUp = 0x0202;
inline constexpr unsigned int kLButtonDblClk = 0x0203;
inline constexpr unsigned int kRButtonDown = 0x0204;
inline constexpr unsigned int kRButtonUp = 0x0205;
inline constexpr unsigned int kMButtonDown = 0x0207;
inline constexpr unsigned int kMButtonUp = 0x0208;
inline constexpr unsigned int kMouseWheel = 0x020A;
inline constexpr unsigned int kMouseHWheel = 0x020E;
inline constexpr unsigned int kImeSetContext = 0x0281;
inline constexpr unsigned int kMouseLeave = 0x02A3;
// WM_SETCURSOR's wParam when it carries a page cursor in lParam.
inline constexpr unsigned int kPageCursorMarker = 1124;
}  // namespace WindowMessageId

// WM_SYSCOMMAND wParams.
inline constexpr unsigned int kScMaximize = 0xF030;
inline constexpr unsigned int kScRestore = 0xF120;
// WM_SIZE wParams.
inline constexpr unsigned int kSizeRestored = 0;
inline constexpr unsigned int kSizeMinimized = 1;
inline constexpr unsigned int kSizeMaximized = 2;

// The MK_ bits of a mouse message's wParam.
namespace MouseKey {
inline constexpr unsigned kLButton = 0x0001;
inline constexpr unsigned kRButton = 0x0002;
inline constexpr unsigned kShift = 0x0004;
inline constexpr unsigned kControl = 0x0008;
inline constexpr unsigned kMButton = 0x0010;
}  // namespace MouseKey

// System cursors by their IDC_ numbers; a page's cursor travels as one.
namespace CursorId {
inline constexpr int kArrow = 32512;
inline constexpr int kIBeam = 32513;
inline constexpr int kWait = 32514;
inline constexpr int kCross = 32515;
inline constexpr int kUpArrow = 32516;
inline constexpr int kSizeNwse = 32642;
inline constexpr int kSizeNesw = 32643;
inline constexpr int kSizeWe = 32644;
inline constexpr int kSizeNs = 32645;
inline constexpr int kSizeAll = 32646;
inline constexpr int kNo = 32648;
inline constexpr int kHand = 32649;
inline constexpr int kAppStarting = 32650;
inline constexpr int kHelp = 32651;
}  // namespace CursorId

// Packs client or screen coordinates into lParam as MAKELPARAM does (each a
// signed 16-bit word), and reads them back as GET_X/Y_LPARAM.
std::int64_t pointToLParam(int x, int y);
int lParamX(std::int64_t lParam);
int lParamY(std::int64_t lParam);

// The window that has the keyboard focus, as the X event thread last saw it.
// Thread-safe.
class ForegroundState {
public:
    static ForegroundState& instance();

    void set(const WindowHandle& window);
    // The null handle when no window of this process has the focus.
    WindowHandle get() const;

private:
    ForegroundState() = default;
    mutable std::mutex mutex_;  // guards foreground_
    WindowHandle foreground_;
};

// Low-level mouse hooks: each sees every mouse message (id and screen
// coordinates) before it is posted to a window; a hook cannot swallow it.
// Hooks run on the X event thread, outside the list's lock. Thread-safe.
class MouseHooks {
public:
    using Hook = std::function<void(unsigned int messageId, int screenX, int screenY)>;

    static MouseHooks& instance();

    // Returns the id that removes the hook.
    int add(Hook hook);
    void remove(int id);
    void notify(unsigned int messageId, int screenX, int screenY) const;

private:
    MouseHooks() = default;
    mutable std::mutex mutex_;  // guards hooks_ and nextId_
    std::vector<std::pair<int, Hook>> hooks_;
    int nextId_ = 1;
};

}  // namespace ZELK::Platform
