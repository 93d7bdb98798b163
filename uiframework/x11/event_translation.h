#pragma once

// Turns X events (already read into a plain record) into the Win32-style
// messages a window procedure dispatches. One translator per X window; used
// on the X event thread only. No Xlib types here, so the table is tested
// without a display.

#include "platform/message_loop.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace ZELK::UI {

// The X modifier and button masks the translation reads (X.h values).
namespace XState {
inline constexpr unsigned kShift = 1u << 0;
inline constexpr unsigned kLock = 1u << 1;
inline constexpr unsigned kControl = 1u << 2;
inline constexpr unsigned kMod1 = 1u << 3;  // Alt
inline constexpr unsigned kButton1 = 1u << 8;
inline constexpr unsigned kButton2 = 1u << 9;
inline constexpr unsigned kButton3 = 1u << 10;
}  // namespace XState

struct XInputRecord {
    enum class Kind {
        MouseDown,
        MouseUp,
        Motion,
        Leave,
        KeyDown,
        KeyUp,
        Configure,
        MaximizedChanged,
        DeleteRequest,
        Paint,
        FocusGained,
        FocusLost,
    };
    Kind kind = Kind::Motion;
    unsigned button = 0;      // 1..7
    int x = 0, y = 0;         // window coordinates
    int rootX = 0, rootY = 0;  // screen coordinates
    unsigned state = 0;       // XState bits before the event
    unsigned long time = 0;   // server milliseconds
    unsigned keycode = 0;
    unsigned long keysym = 0;      // what the key typed with the modifiers held
    unsigned long baseKeysym = 0;  // its first level, which names the key; 0: use keysym
    std::string text;  // UTF-8 the key typed (XLookupString / Xutf8LookupString)
    int width = 0, height = 0;
    bool maximized = false;
};

class XEventTranslator {
public:
    // `doubleClicks`: the window class has CS_DBLCLKS.
    explicit XEventTranslator(bool doubleClicks = false) : doubleClicks_(doubleClicks) {}
    // The window's class was given (or changed): its CS_DBLCLKS.
    void setDoubleClicks(bool doubleClicks) { doubleClicks_ = doubleClicks; }

    // Asks for one WM_MOUSELEAVE at the next leave (TrackMouseEvent).
    void armLeaveTracking() { leaveArmed_ = true; }

    std::vector<Platform::WindowMessage> translate(const XInputRecord& event);

    // Keys held as this window saw them (virtual keys, side keys included).
    const std::set<unsigned>& keysDown() const { return keysDown_; }

private:
    void mouseButton(const XInputRecord& event, std::vector<Platform::WindowMessage>& out);
    void key(const XInputRecord& event, std::vector<Platform::WindowMessage>& out);

    bool doubleClicks_;
    bool leaveArmed_ = false;
    // The last press, for double clicks.
    unsigned lastButton_ = 0;
    unsigned long lastPressTime_ = 0;
    int lastPressX_ = 0, lastPressY_ = 0;
    bool lastWasDouble_ = false;
    int width_ = -1, height_ = -1;
    bool maximized_ = false;
    std::set<unsigned> keycodesDown_;
    std::set<unsigned> keysDown_;
};

// MK_ flags of a mouse message from the X state, with the button of a press
// added and of a release taken away.
unsigned mouseKeyFlags(unsigned xState);

}  // namespace ZELK::UI
