#pragma once

// The engine's input records and the browser host's input calls, as the
// browser client uses them, with the DevTools commands they become.
// Chromium's modifiers: Alt 1, Ctrl 2, Meta 4, Shift 8; its wheel deltas are
// positive downwards and rightwards, so a Windows delta (+120 up) is negated.
// Pure functions; any thread.

#include "uiframework/cef_ime_types.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace ZELK::UI {

struct CefMouseEvent {
    int x = 0;
    int y = 0;
    std::uint32_t modifiers = 0;  // EventFlags
};

enum CefMouseButtonType { MBT_LEFT = 0, MBT_MIDDLE = 1, MBT_RIGHT = 2 };
enum CefKeyEventType { KEYEVENT_RAWKEYDOWN = 0, KEYEVENT_KEYDOWN = 1, KEYEVENT_KEYUP = 2, KEYEVENT_CHAR = 3 };

struct CefKeyEvent {
    CefKeyEventType type = KEYEVENT_RAWKEYDOWN;
    std::uint32_t modifiers = 0;  // EventFlags
    int windows_key_code = 0;
    int native_key_code = 0;
    bool is_system_key = false;
};

// The browser host's input calls (CefBrowserHost's, as this system uses them).
class IBrowserHostInput {
public:
    virtual ~IBrowserHostInput() = default;
    virtual void SendMouseClickEvent(const CefMouseEvent& event, CefMouseButtonType button, bool mouseUp,
                                     int clickCount) = 0;
    virtual void SendMouseMoveEvent(const CefMouseEvent& event, bool mouseLeave) = 0;
    virtual void SendMouseWheelEvent(const CefMouseEvent& event, int deltaX, int deltaY) = 0;
    virtual void SendKeyEvent(const CefKeyEvent& event) = 0;
    virtual void ImeSetComposition(const std::u16string& text, const std::vector<CefCompositionUnderline>& underlines,
                                   const CefRange& replacementRange, const CefRange& selectionRange) = 0;
    virtual void ImeCommitText(const std::u16string& text, const CefRange& replacementRange, int relativeCursorPos) = 0;
    virtual void ImeCancelComposition() = 0;
};

// The DevTools commands ({"method", "params"}) for the engine's input calls.
// Composition underlines cannot be expressed to Chromium: compositions go
// without them.
nlohmann::json devToolsMouseClick(const CefMouseEvent& event, CefMouseButtonType button, bool mouseUp, int clickCount);
nlohmann::json devToolsMouseMove(const CefMouseEvent& event, bool mouseLeave);
nlohmann::json devToolsMouseWheel(const CefMouseEvent& event, int deltaX, int deltaY);
nlohmann::json devToolsKeyEvent(const CefKeyEvent& event);
nlohmann::json devToolsImeSetComposition(const std::u16string& text, const CefRange& selection);
nlohmann::json devToolsInsertText(const std::u16string& text);
int devToolsModifiers(std::uint32_t eventFlags);

}  // namespace ZELK::UI
