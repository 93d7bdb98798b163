/*
 * Turns a layer window's messages into calls on the browser host's input interface. Mouse
 * positions are converted from device pixels at the forwarder's scale, key messages become engine
 * key events, and IME messages are read through the OSR IME handler and passed on as composition,
 * commit or cancel calls. Each method drops its input while no host is set, and the IME message
 * handlers also need an IME handler. System lookups go through the InputEnvironment; system()
 * builds one that asks the current X surfaces, the foreground state and the window list.
 */
#include "uiframework/input_forwarder.h"

#include "platform/window_input.h"
#include "platform/window_list.h"
#include "uiframework/scale_utilities.h"
#include "uiframework/x11/key_tables.h"
#include "uiframework/x11/x11_surfaces.h"

namespace ZELK::UI {

namespace Msg = Platform::WindowMessageId;

InputEnvironment InputEnvironment::system() {
    InputEnvironment env;
    env.vkKeyScan = [](char32_t c) {
        auto x = X11Surfaces::current();
        // With no X surfaces (headless) this returns -1, which sendKeyEvent treats as no mapping.
        return x ? x->vkKeyScan(c) : -1;
    };
    env.foreground = [] { return Platform::ForegroundState::instance().get(); };
    env.screenToClient = [](const Platform::WindowHandle& window, int x, int y) -> std::pair<int, int> {
        if (auto xs = X11Surfaces::current()) {
            // The X window's screen origin is used first, then the window's own rect; with
            // neither, the coordinates pass through unchanged.
            if (auto origin = xs->screenOrigin(window)) return {x - origin->first, y - origin->second};
        }
        if (auto w = window.lock()) return {x - w->rect().x, y - w->rect().y};
        return {x, y};
    };
    env.parent = [](const Platform::WindowHandle& window) -> Platform::WindowHandle {
        auto w = window.lock();
        return w ? Platform::WindowList::instance().attributes(*w).owner : Platform::WindowHandle{};
    };
    return env;
}

InputForwarder::InputForwarder(Platform::WindowHandle window, float scaleFactor, InputEnvironment environment)
    : window_(std::move(window)), scale_(scaleFactor > 0 ? scaleFactor : 1.0f), env_(std::move(environment)) {}

CefMouseEvent InputForwarder::fromDevice(int x, int y, std::uint32_t modifiers) const {
    return CefMouseEvent{fromDevicePixels(x, scale_), fromDevicePixels(y, scale_), modifiers};
}

void InputForwarder::sendMouseClickEvent(int button, bool mouseUp, int x, int y) {
    if (!host_) return;
    // Buttons beyond the three are the left one: the layer window sends only 0 and 2.
    const CefMouseButtonType type = button == 1 ? MBT_MIDDLE : button == 2 ? MBT_RIGHT : MBT_LEFT;
    host_->SendMouseClickEvent(fromDevice(x, y, 0), type, mouseUp, 1);
}

void InputForwarder::sendMouseMove(int x, int y, std::uint32_t modifiers) {
    if (!host_) return;
    host_->SendMouseMoveEvent(fromDevice(x, y, modifiers), false);
}

void InputForwarder::sendMouseLeave() {
    if (!host_) return;
    // A default event with the leave flag set tells the host the pointer has left.
    host_->SendMouseMoveEvent(CefMouseEvent{}, true);
}

void InputForwarder::sendMouseWheel(std::uint64_t wParam, int screenX, int screenY, bool horizontal) {
    if (!host_) return;
    // A program in the background does not scroll its pages.
    const Platform::WindowHandle foreground = env_.foreground ? env_.foreground() : Platform::WindowHandle{};
    // The wheel scrolls only when the foreground window is this window or its owner, so a null
    // foreground (headless) drops every wheel event.
    if (foreground.isNull() || !(foreground == window_ || (env_.parent && foreground == env_.parent(window_)))) return;
    const auto [x, y] = env_.screenToClient ? env_.screenToClient(window_, screenX, screenY) : std::make_pair(screenX, screenY);
    // The delta is the signed high word of wParam: 0xFF880000 gives 0xFF88, which as int16 is
    // -120.
    const int delta = static_cast<std::int16_t>((wParam >> 16) & 0xFFFF);
    const CefMouseEvent event = fromDevice(x, y, 0);
    // Holding Shift turns a vertical wheel into a horizontal one; a sideways delta goes in the x
    // argument and leaves y at 0.
    const bool sideways = horizontal || isKeyDown(Vk::kShift);
    host_->SendMouseWheelEvent(event, sideways ? delta : 0, sideways ? 0 : delta);
}

void InputForwarder::sendKeyEvent(unsigned int message, std::uint64_t wParam, std::int64_t lParam) {
    if (!host_) return;
    CefKeyEvent event;
    // Only the low 32 bits of wParam and lParam are kept, as the key code and the native code.
    event.windows_key_code = static_cast<int>(static_cast<std::uint32_t>(wParam));
    event.native_key_code = static_cast<int>(static_cast<std::uint32_t>(lParam));
    event.is_system_key = message == Msg::kSysKeyDown || message == Msg::kSysKeyUp || message == Msg::kSysChar;
    if (message == Msg::kKeyDown || message == Msg::kSysKeyDown)
        event.type = KEYEVENT_RAWKEYDOWN;
    else if (message == Msg::kKeyUp || message == Msg::kSysKeyUp)
        event.type = KEYEVENT_KEYUP;
    else
        event.type = KEYEVENT_CHAR;
    event.modifiers = static_cast<std::uint32_t>(keyboardModifierFlags(wParam, lParam));
    // A character typed with AltGr reaches the page as text, not as a
    // Ctrl+Alt shortcut.
    if (event.type == KEYEVENT_CHAR && isKeyDown(Vk::kRMenu) && env_.vkKeyScan) {
        const int scan = env_.vkKeyScan(static_cast<char32_t>(wParam));
        // In VkKeyScan's result, 0x200 marks Ctrl and 0x400 marks Alt in the shift byte, and both
        // together mean the character needs AltGr.
        if (scan != -1 && (scan & 0x600) == 0x600) {
            event.modifiers &= ~(EventFlags::kControlDown | EventFlags::kAltDown);
            event.modifiers |= EventFlags::kAltGrDown;
        }
    }
    host_->SendKeyEvent(event);
}

void InputForwarder::onImeSetContext() {
    if (!ime_) return;
    ime_->createCaret();
    ime_->moveCandidateWindow();
}

void InputForwarder::onImeStartComposition() {
    if (!ime_) return;
    ime_->createCaret();
    ime_->moveCandidateWindow();
    ime_->resetComposition();
}

void InputForwarder::onImeComposition(std::int64_t lParam) {
    if (!host_ || !ime_) return;
    std::u16string text;
    // A commit is sent and the composition reset first; the same lParam is then checked for a new
    // composition.
    if (ime_->readResult(lParam, text)) {
        host_->ImeCommitText(text, kInvalidCefRange, 0);
        ime_->resetComposition();
        // A Japanese input method sends the result and the next composition
        // in one message: go on.
    }
    std::vector<CefCompositionUnderline> underlines;
    int start = 0;
    if (ime_->readComposition(lParam, text, underlines, start)) {
        const auto from = static_cast<std::uint32_t>(start);
        host_->ImeSetComposition(text, underlines, kInvalidCefRange,
                                 CefRange{from, from + static_cast<std::uint32_t>(text.size())});
        ime_->setCursorIndex(start - 1);
    } else if (!(lParam & Gcs::kResultStr)) {
        onImeCancelComposition();
    }
}

void InputForwarder::onImeCancelComposition() {
    if (!host_ || !ime_) return;
    host_->ImeCancelComposition();
    ime_->resetComposition();
    ime_->destroyCaret();
}

void InputForwarder::processImeInput(int type, const std::u16string& text, const int* selectionStart,
                                     const int* selectionEnd) {
    if (!host_) return;
    // Type 0 cancels, 1 sets a composition and 2 commits; any other value is ignored.
    switch (type) {
        case 0: host_->ImeCancelComposition(); break;
        case 1:
            // With no selection, the selection covers all of the text. With only one of the two
            // pointers set, nothing is sent.
            if (!selectionStart && !selectionEnd) {
                host_->ImeSetComposition(text, {}, kInvalidCefRange,
                                         CefRange{0, static_cast<std::uint32_t>(text.size())});
            } else if (selectionStart && selectionEnd) {
                host_->ImeSetComposition(text, {}, kInvalidCefRange,
                                         CefRange{static_cast<std::uint32_t>(*selectionStart),
                                                  static_cast<std::uint32_t>(*selectionEnd)});
            }
            break;
        case 2: host_->ImeCommitText(text, kInvalidCefRange, 0); break;
        default: break;
    }
}

}  // namespace ZELK::UI
