#pragma once

// The browser client's input and IME forwarding: window-message input of a
// layer (device pixels, Windows key messages, IME messages) becomes the
// engine's mouse, key and IME calls, and the calls become DevTools Input
// commands. Runs on the thread of the layer's window; the host calls it
// reaches are thread-safe.

#include "platform/message_loop.h"
#include "uiframework/cef_ime_types.h"
#include "uiframework/osr_ime_handler.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ZELK::UI {

// The engine's event flags (cef_event_flags_t).
namespace EventFlag {
inline constexpr std::uint32_t kCapsLockOn = 1, kShiftDown = 2, kControlDown = 4, kAltDown = 8;
inline constexpr std::uint32_t kLeftMouseButton = 16, kMiddleMouseButton = 32, kRightMouseButton = 64;
inline constexpr std::uint32_t kCommandDown = 128, kNumLockOn = 256, kIsKeyPad = 512, kIsLeft = 1024;
inline constexpr std::uint32_t kIsRight = 2048, kAltGrDown = 4096;
}  // namespace EventFlag

struct CefMouseEvent {
    int x = 0;
    int y = 0;
    std::uint32_t modifiers = 0;
};

enum CefMouseButtonType { MBT_LEFT = 0, MBT_MIDDLE = 1, MBT_RIGHT = 2 };
enum CefKeyEventType { KEYEVENT_RAWKEYDOWN = 0, KEYEVENT_KEYDOWN = 1, KEYEVENT_KEYUP = 2, KEYEVENT_CHAR = 3 };

struct CefKeyEvent {
    CefKeyEventType type = KEYEVENT_RAWKEYDOWN;
    std::uint32_t modifiers = 0;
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

// What the forwarding reads of the system; the defaults read the X event
// thread's state (headless: nothing held, no foreground, no keymap).
struct InputEnvironment {
    std::function<bool(unsigned vk)> isKeyDown;
    std::function<bool(unsigned vk)> isKeyToggled;
    std::function<int(char32_t)> vkKeyScan;
    std::function<Platform::WindowHandle()> foreground;
    // Screen coordinates to the window's client coordinates.
    std::function<std::pair<int, int>(const Platform::WindowHandle&, int, int)> screenToClient;
    // The window's owner (GetParent).
    std::function<Platform::WindowHandle(const Platform::WindowHandle&)> parent;

    static InputEnvironment system();
};

class InputForwarder {
public:
    // `host` null: no browser yet, every event is dropped. `ime` may be null.
    InputForwarder(Platform::WindowHandle window, float scaleFactor, InputEnvironment environment);

    void setHost(std::shared_ptr<IBrowserHostInput> host) { host_ = std::move(host); }
    void setImeHandler(OsrImeHandlerWin* ime) { ime_ = ime; }
    void setScaleFactor(float scale) { scale_ = scale; }

    void sendMouseClickEvent(int button, bool mouseUp, int x, int y);
    void sendMouseMove(int x, int y, std::uint32_t modifiers);
    void sendMouseLeave();
    void sendMouseWheel(std::uint64_t wParam, int screenX, int screenY, bool horizontal);
    void sendKeyEvent(unsigned int message, std::uint64_t wParam, std::int64_t lParam);
    void onImeSetContext();
    void onImeStartComposition();
    void onImeComposition(std::int64_t lParam);
    void onImeCancelComposition();
    void processImeInput(int type, const std::u16string& text, const int* selectionStart, const int* selectionEnd);

    // keyboardModifierFlags of a key message.
    std::uint32_t keyboardModifierFlags(std::uint64_t wParam, std::int64_t lParam) const;

private:
    CefMouseEvent fromDevice(int x, int y, std::uint32_t modifiers) const;

    Platform::WindowHandle window_;
    float scale_;
    InputEnvironment env_;
    std::shared_ptr<IBrowserHostInput> host_;
    OsrImeHandlerWin* ime_ = nullptr;  // not owned; the client's
};

// The DevTools commands (method and params) for the engine's input calls.
// Chromium's modifiers: Alt 1, Ctrl 2, Meta 4, Shift 8; its wheel deltas are
// positive downwards and rightwards, so a Windows delta (+120 up) is negated.
nlohmann::json devToolsMouseClick(const CefMouseEvent& event, CefMouseButtonType button, bool mouseUp, int clickCount);
nlohmann::json devToolsMouseMove(const CefMouseEvent& event, bool mouseLeave);
nlohmann::json devToolsMouseWheel(const CefMouseEvent& event, int deltaX, int deltaY);
nlohmann::json devToolsKeyEvent(const CefKeyEvent& event);
nlohmann::json devToolsImeSetComposition(const std::u16string& text, const CefRange& selection);
nlohmann::json devToolsInsertText(const std::u16string& text);
int devToolsModifiers(std::uint32_t eventFlags);

}  // namespace ZELK::UI
