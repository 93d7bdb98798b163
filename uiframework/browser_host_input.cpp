/*
 * Turns the engine's mouse, key and IME input records into DevTools Input commands, each a JSON
 * object of "method" and "params" built by one local helper. The functions are independent of one
 * another and keep no state; callers send the returned object over their own DevTools link.
 */
#include "uiframework/browser_host_input.h"

#include "uiframework/scale_utilities.h"
#include "uiframework/x11/key_tables.h"
#include "uiframework/x11/text_units.h"

#include <nlohmann/json.hpp>

namespace ZELK::UI {

// Each EventFlags bit adds its own value independently, so Ctrl with Shift gives 2 | 8 = 10; other
// flags are ignored here.
int devToolsModifiers(std::uint32_t flags) {
    int modifiers = 0;
    if (flags & EventFlags::kAltDown) modifiers |= 1;
    if (flags & EventFlags::kControlDown) modifiers |= 2;
    if (flags & EventFlags::kCommandDown) modifiers |= 4;
    if (flags & EventFlags::kShiftDown) modifiers |= 8;
    return modifiers;
}

namespace {

// Any value other than middle or right, MBT_LEFT included, maps to "left".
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
    // Only one button can be named, so left wins over middle and middle over right; with none held
    // the move reports "none".
    params["button"] = (m & EventFlags::kLeftMouseButton)     ? "left"
                       : (m & EventFlags::kMiddleMouseButton) ? "middle"
                       : (m & EventFlags::kRightMouseButton)  ? "right"
                                                             : "none";
    // DevTools numbers held buttons left 1, right 2, middle 4, unlike CefMouseButtonType: left and
    // middle held give button "left" and buttons 1 | 4 = 5.
    params["buttons"] = ((m & EventFlags::kLeftMouseButton) ? 1 : 0) | ((m & EventFlags::kRightMouseButton) ? 2 : 0) |
                        ((m & EventFlags::kMiddleMouseButton) ? 4 : 0);
    return command("Input.dispatchMouseEvent", std::move(params));
}

// A wheel step of deltaY 120 is sent as deltaY -120; position and modifiers pass unchanged.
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
    // A character event carries its text as one UTF-16 unit in windows_key_code, converted to
    // UTF-8 and used for text, unmodifiedText and key alike: 0x41 gives "A".
    if (event.type == KEYEVENT_CHAR) {
        params["type"] = "char";
        const std::string text = utf16ToUtf8(std::u16string(1, static_cast<char16_t>(event.windows_key_code)));
        params["text"] = text;
        params["unmodifiedText"] = text;
        params["key"] = text;
    } else {
        // Both KEYEVENT_RAWKEYDOWN and KEYEVENT_KEYDOWN become "rawKeyDown"; only KEYEVENT_KEYUP
        // becomes "keyUp".
        params["type"] = event.type == KEYEVENT_KEYUP ? "keyUp" : "rawKeyDown";
        // The DOM key and code are looked up by virtual and native code; an empty result leaves
        // that field out.
        const DomKey dom = domKeyFor(vk, event.native_key_code);
        if (!dom.key.empty()) params["key"] = dom.key;
        if (!dom.code.empty()) params["code"] = dom.code;
        // The keypad flag is checked first, so a keypad key also flagged left or right reports
        // location 3; with none of the three flags location is omitted.
        if (event.modifiers & EventFlags::kIsKeyPad) params["location"] = 3;
        else if (event.modifiers & EventFlags::kIsLeft) params["location"] = 1;
        else if (event.modifiers & EventFlags::kIsRight) params["location"] = 2;
    }
    return command("Input.dispatchKeyEvent", std::move(params));
}

// Only the selection's from and to are passed, with the text converted from UTF-16 to UTF-8.
nlohmann::json devToolsImeSetComposition(const std::u16string& text, const CefRange& selection) {
    return command("Input.imeSetComposition",
                   {{"text", utf16ToUtf8(text)}, {"selectionStart", selection.from}, {"selectionEnd", selection.to}});
}

nlohmann::json devToolsInsertText(const std::u16string& text) {
    return command("Input.insertText", {{"text", utf16ToUtf8(text)}});
}

}  // namespace ZELK::UI
