#pragma once

// The three interfaces that drive a layer (one web view on screen): the
// layer manager hands it the host main window's messages, its place on the
// stack and the host program's IME and keyboard notices (ILayer); its
// window's IME messages (IIMEEvents) and mouse and keyboard input
// (IInputEvents). No virtual destructors: layers are destroyed through their
// concrete type.

#include "platform/message_loop.h"

#include <cstdint>
#include <string>

namespace ZELK::UI {

using LResult = std::int64_t;
using WParam = std::uint64_t;
using LParam = std::int64_t;

class ILayer {
public:
    // A host-window message; true when the layer handled (ate) it, the
    // subclass procedure then returns *result.
    virtual bool handleHostMessage(LResult* result, const Platform::WindowHandle& window, unsigned int message,
                                   WParam wParam, LParam lParam, std::uintptr_t subclassId,
                                   std::uintptr_t referenceData) = 0;
    virtual void onLayerStateChanged(bool isTop, std::size_t layerCount) = 0;
    virtual void processImeInput(int type, const std::wstring& text, int* selectionStart, int* selectionEnd) = 0;
    virtual void onSteamDeckKeyboardClosed() = 0;

protected:
    ~ILayer() = default;
};

class IIMEEvents {
public:
    virtual void onImeSetContext() = 0;
    virtual void onImeStartComposition() = 0;
    virtual void onImeComposition(LParam lParam) = 0;
    virtual void onImeEndComposition() = 0;

protected:
    ~IIMEEvents() = default;
};

class IInputEvents {
public:
    // Client coordinates; button 0 left, 2 right.
    virtual void onMouseClick(int button, bool mouseUp, int x, int y) = 0;
    // `modifiers`: the engine's event flags (mouseModifierFlags).
    virtual void onMouseMove(int x, int y, std::uint32_t modifiers) = 0;
    // Screen coordinates, as the wheel message carries them.
    virtual void onMouseWheel(WParam wParam, int x, int y, bool horizontal) = 0;
    virtual void onMouseLeave() = 0;
    virtual void onKeyEvent(unsigned int message, WParam wParam, LParam lParam) = 0;

protected:
    ~IInputEvents() = default;
};

}  // namespace ZELK::UI
