#include "uiframework/input_forwarder.h"

#include "platform/window_input.h"
#include "platform/window_list.h"
#include "uiframework/x11/key_tables.h"
#include "uiframework/x11/text_units.h"
#include "uiframework/x11/x11_surfaces.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace ZELK::UI {
namespace {

namespace Msg = Platform::WindowMessageId;

int fromDevicePixels(int value, float scale) {
    return static_cast<int>(std::floor(static_cast<float>(value) / scale));
}

bool isKeypadVk(unsigned vk) {
    return vk == Vk::kClear || (vk >= Vk::kNumpad0 && vk <= Vk::kDivide) || vk == Vk::kNumLock;
}

}  // namespace

InputEnvironment InputEnvironment::system() {
    InputEnvironment env;
    env.isKeyDown = [](unsigned vk) {
        auto x = X11Surfaces::current();
        return x && x->isKeyDown(vk);
    };
    env.isKeyToggled = [](unsigned) { return false; };
    env.vkKeyScan = [](char32_t c) {
        auto x = X11Surfaces::current();
        return x ? x->vkKeyScan(c) : -1;
    };
    env.foreground = [] { return Platform::ForegroundState::instance().get(); };
    env.screenToClient = [](const Platform::WindowHandle& window, int x, int y) -> std::pair<int, int> {
        if (auto xs = X11Surfaces::current()) {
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
    host_->SendMouseMoveEvent(CefMouseEvent{}, true);
}

void InputForwarder::sendMouseWheel(std::uint64_t wParam, int screenX, int screenY, bool horizontal) {
    if (!host_) return;
    // A program in the background does not scroll its pages.
    const Platform::WindowHandle foreground = env_.foreground ? env_.foreground() : Platform::WindowHandle{};
    if (foreground.isNull() || !(foreground == window_ || (env_.parent && foreground == env_.parent(window_)))) return;
    const auto [x, y] = env_.screenToClient ? env_.screenToClient(window_, screenX, screenY) : std::make_pair(screenX, screenY);
    const int delta = static_cast<std::int16_t>((wParam >> 16) & 0xFFFF);
    const CefMouseEvent event = fromDevice(x, y, 0);
    const bool sideways = horizontal || (env_.isKeyDown && env_.isKeyDown(Vk::kShift));
    host_->SendMouseWheelEvent(event, sideways ? delta : 0, sideways ? 0 : delta);
}

std::uint32_t InputForwarder::keyboardModifierFlags(std::uint64_t wParam, std::int64_t lParam) const {
    auto down = [&](unsigned vk) { return env_.isKeyDown && env_.isKeyDown(vk); };
    auto toggled = [&](unsigned vk) { return env_.isKeyToggled && env_.isKeyToggled(vk); };
    std::uint32_t flags = 0;
    if (down(Vk::kShift)) flags |= EventFlag::kShiftDown;
    if (down(Vk::kControl)) flags |= EventFlag::kControlDown;
    if (down(Vk::kMenu)) flags |= EventFlag::kAltDown;
    if (toggled(Vk::kNumLock)) flags |= EventFlag::kNumLockOn;
    if (toggled(Vk::kCapital)) flags |= EventFlag::kCapsLockOn;
    const auto vk = static_cast<unsigned>(wParam);
    const bool extended = isExtendedKey(lParam);
    switch (vk) {
        case Vk::kReturn:
            if (extended) flags |= EventFlag::kIsKeyPad;
            break;
        case Vk::kPrior:
        case Vk::kNext:
        case Vk::kEnd:
        case Vk::kHome:
        case Vk::kLeft:
        case Vk::kUp:
        case Vk::kRight:
        case Vk::kDown:
        case Vk::kInsert:
        case Vk::kDelete:
            if (!extended) flags |= EventFlag::kIsKeyPad;
            break;
        case Vk::kShift:
            flags |= down(Vk::kLShift) ? EventFlag::kIsLeft : down(Vk::kRShift) ? EventFlag::kIsRight : 0;
            break;
        case Vk::kControl:
            flags |= down(Vk::kLControl) ? EventFlag::kIsLeft : down(Vk::kRControl) ? EventFlag::kIsRight : 0;
            break;
        case Vk::kMenu:
            flags |= down(Vk::kLMenu) ? EventFlag::kIsLeft : down(Vk::kRMenu) ? EventFlag::kIsRight : 0;
            break;
        case Vk::kLWin: flags |= EventFlag::kIsLeft; break;
        case Vk::kRWin: flags |= EventFlag::kIsRight; break;
        default:
            if (isKeypadVk(vk) && vk != Vk::kSeparator) flags |= EventFlag::kIsKeyPad;
            break;
    }
    return flags;
}

void InputForwarder::sendKeyEvent(unsigned int message, std::uint64_t wParam, std::int64_t lParam) {
    if (!host_) return;
    CefKeyEvent event;
    event.windows_key_code = static_cast<int>(static_cast<std::uint32_t>(wParam));
    event.native_key_code = static_cast<int>(static_cast<std::uint32_t>(lParam));
    event.is_system_key = message == Msg::kSysKeyDown || message == Msg::kSysKeyUp || message == Msg::kSysChar;
    if (message == Msg::kKeyDown || message == Msg::kSysKeyDown)
        event.type = KEYEVENT_RAWKEYDOWN;
    else if (message == Msg::kKeyUp || message == Msg::kSysKeyUp)
        event.type = KEYEVENT_KEYUP;
    else
        event.type = KEYEVENT_CHAR;
    event.modifiers = keyboardModifierFlags(wParam, lParam);
    // A character typed with AltGr reaches the page as text, not as a
    // Ctrl+Alt shortcut.
    if (event.type == KEYEVENT_CHAR && env_.isKeyDown && env_.isKeyDown(Vk::kRMenu) && env_.vkKeyScan) {
        const int scan = env_.vkKeyScan(static_cast<char32_t>(wParam));
        if (scan != -1 && (scan & 0x600) == 0x600) {
            event.modifiers &= ~(EventFlag::kControlDown | EventFlag::kAltDown);
            event.modifiers |= EventFlag::kAltGrDown;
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
    switch (type) {
        case 0: host_->ImeCancelComposition(); break;
        case 1:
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

int devToolsModifiers(std::uint32_t flags) {
    int modifiers = 0;
    if (flags & EventFlag::kAltDown) modifiers |= 1;
    if (flags & EventFlag::kControlDown) modifiers |= 2;
    if (flags & EventFlag::kCommandDown) modifiers |= 4;
    if (flags & EventFlag::kShiftDown) modifiers |= 8;
    return modifiers;
}

namespace {

const char* buttonName(CefMouseButtonType button) {
    switch (button) {
        case MBT_MIDDLE: return "middle";
        case MBT_RIGHT: return "right";
        default: return "left";
    }
}

nlohmann::json command(const char* method, nlohmann::json params) {
    return nlohmann::json{{"method", method}, {"params", std::move(params)}};
}

}  // namespace

nlohmann::json devToolsMouseClick(const CefMouseEvent& event, CefMouseButtonType button, bool mouseUp, int clickCount) {
    return command("Input.dispatchMouseEvent", {{"type", mouseUp ? "mouseReleased" : "mousePressed"},
                                                {"x", event.x},
                                                {"y", event.y},
                                                {"button", buttonName(button)},
                                                {"clickCount", clickCount},
                                                {"modifiers", devToolsModifiers(event.modifiers)}});
}

nlohmann::json devToolsMouseMove(const CefMouseEvent& event, bool mouseLeave) {
    // The page sees a leave as a move out of the view.
    const int x = mouseLeave ? -1 : event.x;
    const int y = mouseLeave ? -1 : event.y;
    nlohmann::json params = {{"type", "mouseMoved"}, {"x", x}, {"y", y}, {"modifiers", devToolsModifiers(event.modifiers)}};
    const std::uint32_t m = event.modifiers;
    params["button"] = (m & EventFlag::kLeftMouseButton)     ? "left"
                       : (m & EventFlag::kMiddleMouseButton) ? "middle"
                       : (m & EventFlag::kRightMouseButton)  ? "right"
                                                             : "none";
    params["buttons"] = ((m & EventFlag::kLeftMouseButton) ? 1 : 0) | ((m & EventFlag::kRightMouseButton) ? 2 : 0) |
                        ((m & EventFlag::kMiddleMouseButton) ? 4 : 0);
    return command("Input.dispatchMouseEvent", std::move(params));
}

nlohmann::json devToolsMouseWheel(const CefMouseEvent& event, int deltaX, int deltaY) {
    return command("Input.dispatchMouseEvent", {{"type", "mouseWheel"},
                                                {"x", event.x},
                                                {"y", event.y},
                                                {"deltaX", -deltaX},
                                                {"deltaY", -deltaY},
                                                {"modifiers", devToolsModifiers(event.modifiers)}});
}

nlohmann::json devToolsKeyEvent(const CefKeyEvent& event) {
    const auto vk = static_cast<unsigned>(event.windows_key_code);
    nlohmann::json params = {{"modifiers", devToolsModifiers(event.modifiers)},
                             {"windowsVirtualKeyCode", event.windows_key_code},
                             {"nativeVirtualKeyCode", event.native_key_code},
                             {"isSystemKey", event.is_system_key}};
    if (event.type == KEYEVENT_CHAR) {
        params["type"] = "char";
        const std::string text = utf16ToUtf8(std::u16string(1, static_cast<char16_t>(event.windows_key_code)));
        params["text"] = text;
        params["unmodifiedText"] = text;
        params["key"] = text;
    } else {
        params["type"] = event.type == KEYEVENT_KEYUP ? "keyUp" : "rawKeyDown";
        const DomKey dom = domKeyFor(vk, event.native_key_code);
        if (!dom.key.empty()) params["key"] = dom.key;
        if (!dom.code.empty()) params["code"] = dom.code;
        if (event.modifiers & EventFlag::kIsKeyPad) params["location"] = 3;
        else if (event.modifiers & EventFlag::kIsLeft) params["location"] = 1;
        else if (event.modifiers & EventFlag::kIsRight) params["location"] = 2;
    }
    return command("Input.dispatchKeyEvent", std::move(params));
}

nlohmann::json devToolsImeSetComposition(const std::u16string& text, const CefRange& selection) {
    return command("Input.imeSetComposition",
                   {{"text", utf16ToUtf8(text)}, {"selectionStart", selection.from}, {"selectionEnd", selection.to}});
}

nlohmann::json devToolsInsertText(const std::u16string& text) {
    return command("Input.insertText", {{"text", utf16ToUtf8(text)}});
}

}  // namespace ZELK::UI
