/*
 * Turns one XInputRecord at a time into zero or more Win32-style messages and keeps per-window
 * state between calls: the last press for double clicks, the last size and maximized flag so that
 * only changes are reported, a one-shot leave request, and the keycodes and virtual keys held.
 * translate dispatches by kind. Mouse buttons and the wheel go through mouseButton, and keys go
 * through key, which also emits the character messages of a press.
 */
#include "uiframework/x11/event_translation.h"

#include "platform/window_input.h"
#include "uiframework/x11/key_tables.h"
#include "uiframework/x11/text_units.h"

#include <cstdlib>

namespace ZELK::UI {
namespace {

namespace Msg = Platform::WindowMessageId;

constexpr unsigned long kDoubleClickMs = 500;  // GetDoubleClickTime's default
constexpr int kDoubleClickSlop = 2;            // half of SM_CXDOUBLECLK
constexpr int kWheelDelta = 120;
// Hit-test code put in the low word of the cursor message's lParam, naming the client area.
constexpr std::int64_t kHtClient = 1;

Platform::WindowMessage message(unsigned id, std::uint64_t wParam, std::int64_t lParam) {
    Platform::WindowMessage m;
    m.id = id;
    m.wParam = wParam;
    m.lParam = lParam;
    return m;
}

unsigned xButtonMask(unsigned button) {
    switch (button) {
        case 1: return XState::kButton1;
        case 2: return XState::kButton2;
        case 3: return XState::kButton3;
        default: return 0;
    }
}

}  // namespace

unsigned mouseKeyFlags(unsigned xState) {
    unsigned flags = 0;
    if (xState & XState::kButton1) flags |= Platform::MouseKey::kLButton;
    if (xState & XState::kButton3) flags |= Platform::MouseKey::kRButton;
    if (xState & XState::kButton2) flags |= Platform::MouseKey::kMButton;
    if (xState & XState::kShift) flags |= Platform::MouseKey::kShift;
    if (xState & XState::kControl) flags |= Platform::MouseKey::kControl;
    return flags;
}

std::vector<Platform::WindowMessage> XEventTranslator::translate(const XInputRecord& event) {
    std::vector<Platform::WindowMessage> out;
    using Kind = XInputRecord::Kind;
    switch (event.kind) {
        case Kind::MouseDown:
        case Kind::MouseUp: mouseButton(event, out); break;
        case Kind::Motion:
            // Each motion is preceded by a cursor-setting message whose lParam holds kMouseMove in
            // the high word and the client hit-test code in the low word, so the cursor is set
            // before the move is handled.
            out.push_back(message(Msg::kSetCursor, 0, (static_cast<std::int64_t>(Msg::kMouseMove) << 16) | kHtClient));
            out.push_back(message(Msg::kMouseMove, mouseKeyFlags(event.state), Platform::pointToLParam(event.x, event.y)));
            break;
        case Kind::Leave:
            // Leave tracking is one-shot: after one kMouseLeave, further leaves are dropped until
            // armLeaveTracking is called again.
            if (leaveArmed_) {
                leaveArmed_ = false;
                out.push_back(message(Msg::kMouseLeave, 0, 0));
            }
            break;
        case Kind::KeyDown:
        case Kind::KeyUp: key(event, out); break;
        case Kind::Configure:
            // width_ and height_ start at -1, so the first Configure always reports a size. Later
            // ones report only a change, tagged with the current maximized state.
            if (event.width != width_ || event.height != height_) {
                width_ = event.width;
                height_ = event.height;
                out.push_back(message(Msg::kSize, maximized_ ? Platform::kSizeMaximized : Platform::kSizeRestored,
                                      Platform::pointToLParam(event.width, event.height)));
            }
            break;
        case Kind::MaximizedChanged:
            if (event.maximized != maximized_) {
                maximized_ = event.maximized;
                out.push_back(message(Msg::kSysCommand, maximized_ ? Platform::kScMaximize : Platform::kScRestore, 0));
            }
            break;
        case Kind::DeleteRequest: out.push_back(message(Platform::WindowMessageId::kClose, 0, 0)); break;
        case Kind::Paint: out.push_back(message(Msg::kPaint, 0, 0)); break;
        case Kind::FocusGained: out.push_back(message(Msg::kImeSetContext, 1, 0)); break;
        case Kind::FocusLost:
            // Forgetting held keys on focus loss keeps keys that were released while another
            // window had focus from staying in keysDown_.
            keycodesDown_.clear();
            keysDown_.clear();
            out.push_back(message(Msg::kImeSetContext, 0, 0));
            break;
    }
    return out;
}

void XEventTranslator::mouseButton(const XInputRecord& event, std::vector<Platform::WindowMessage>& out) {
    const bool press = event.kind == XInputRecord::Kind::MouseDown;
    if (event.button >= 4 && event.button <= 7) {
        if (!press) return;  // a wheel notch is one press and its release
        // 4/5: up/down; 6/7: left/right. A positive delta is up or right.
        const bool horizontal = event.button >= 6;
        // Example: button 5 gives -120, which as a 16-bit value is 0xFF88 in the high word of
        // wParam, with the MK_ flags in the low word. The position is the screen point, not the
        // window point.
        const int delta = (event.button == 4 || event.button == 7) ? kWheelDelta : -kWheelDelta;
        const std::uint64_t wParam =
            (static_cast<std::uint64_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(delta))) << 16) |
            mouseKeyFlags(event.state);
        out.push_back(message(horizontal ? Msg::kMouseHWheel : Msg::kMouseWheel, wParam,
                              Platform::pointToLParam(event.rootX, event.rootY)));
        return;
    }
    unsigned down, up, dbl;
    switch (event.button) {
        case 1: down = Msg::kLButtonDown, up = Msg::kLButtonUp, dbl = Msg::kLButtonDblClk; break;
        case 2: down = Msg::kMButtonDown, up = Msg::kMButtonUp, dbl = 0x0209; break;
        case 3: down = Msg::kRButtonDown, up = Msg::kRButtonUp, dbl = 0x0206; break;
        default: return;
    }
    // The X state is read from before the event, so a press adds its own button and a release
    // removes it. The message then shows the buttons held after the event.
    const unsigned state = press ? (event.state | xButtonMask(event.button)) : (event.state & ~xButtonMask(event.button));
    const std::int64_t lParam = Platform::pointToLParam(event.x, event.y);
    if (!press) {
        out.push_back(message(up, mouseKeyFlags(state), lParam));
        return;
    }
    // A second press of the same button, soon and close by, is a double
    // click; a third starts over.
    const bool isDouble = doubleClicks_ && !lastWasDouble_ && lastButton_ == event.button &&
                          event.time - lastPressTime_ <= kDoubleClickMs &&
                          std::abs(event.x - lastPressX_) <= kDoubleClickSlop &&
                          std::abs(event.y - lastPressY_) <= kDoubleClickSlop;
    lastButton_ = event.button;
    lastPressTime_ = event.time;
    lastPressX_ = event.x;
    lastPressY_ = event.y;
    lastWasDouble_ = isDouble;
    out.push_back(message(isDouble ? dbl : down, mouseKeyFlags(state), lParam));
}

void XEventTranslator::key(const XInputRecord& event, std::vector<Platform::WindowMessage>& out) {
    const bool press = event.kind == XInputRecord::Kind::KeyDown;
    // The key is named by its first-level keysym when one is given, so a shifted key still maps to
    // the key it sits on.
    const std::optional<VirtualKey> vk = virtualKeyForKeysym(event.baseKeysym ? event.baseKeysym : event.keysym);
    // This is read before the set is updated, so a press of a keycode that is already held, as in
    // auto-repeat, is marked as previously down.
    const bool wasDown = keycodesDown_.count(event.keycode) > 0;
    if (press)
        keycodesDown_.insert(event.keycode);
    else
        keycodesDown_.erase(event.keycode);

    // Alt alone (not AltGr, not with Ctrl) makes system keys, as F10 does.
    const bool altHeld = (event.state & XState::kMod1) != 0 || (press && vk && vk->vk == Vk::kMenu && !vk->extended);
    const bool ctrlHeld = (event.state & XState::kControl) != 0;
    const bool system = (altHeld && !ctrlHeld) || (vk && vk->vk == Vk::kF10);

    if (vk) {
        if (press) {
            keysDown_.insert(vk->vk);
            if (vk->sideVk) keysDown_.insert(vk->sideVk);
        } else {
            keysDown_.erase(vk->vk);
            if (vk->sideVk) keysDown_.erase(vk->sideVk);
        }
        KeyLParamBits bits;
        bits.keycode = event.keycode;
        bits.extended = vk->extended;
        bits.altDown = altHeld && !ctrlHeld;
        // A release always reports the key as previously down and released, as Win32 key-up
        // messages do.
        bits.previouslyDown = press ? wasDown : true;
        bits.released = !press;
        const unsigned id = press ? (system ? Msg::kSysKeyDown : Msg::kKeyDown) : (system ? Msg::kSysKeyUp : Msg::kKeyUp);
        out.push_back(message(id, vk->vk, keyLParam(bits)));
    }
    // Characters come only from presses, even when the keysym has no virtual key, so typed text
    // still arrives.
    if (!press) return;
    KeyLParamBits bits;
    bits.keycode = event.keycode;
    bits.extended = vk && vk->extended;
    bits.altDown = altHeld && !ctrlHeld;
    bits.previouslyDown = wasDown;
    // One message is sent per UTF-16 unit, so a character outside the Basic Multilingual Plane
    // arrives as two surrogate messages.
    for (char16_t unit : utf8ToUtf16(event.text)) {
        if (unit == 0x7F) continue;  // Delete types nothing on Windows
        out.push_back(message(system ? Msg::kSysChar : Msg::kChar, unit, keyLParam(bits)));
    }
}

}  // namespace ZELK::UI
