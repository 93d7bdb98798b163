#pragma once

// The browser client's input and IME forwarding: window-message input of a
// layer (device pixels, Windows key messages, IME messages) becomes the
// engine's mouse, key and IME calls, and the calls become DevTools Input
// commands. Runs on the thread of the layer's window; the host calls it
// reaches are thread-safe.

#include "platform/message_loop.h"
#include "uiframework/browser_host_input.h"
#include "uiframework/osr_ime_handler.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ZELK::UI {

// What the forwarding reads of the system besides the key state (which
// comes from the process's key table); the defaults read the X event
// thread's state (headless: no foreground, no keymap).
struct InputEnvironment {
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

private:
    CefMouseEvent fromDevice(int x, int y, std::uint32_t modifiers) const;

    Platform::WindowHandle window_;
    float scale_;
    InputEnvironment env_;
    std::shared_ptr<IBrowserHostInput> host_;
    OsrImeHandlerWin* ime_ = nullptr;  // not owned; the client's
};

}  // namespace ZELK::UI
