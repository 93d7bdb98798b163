#pragma once

// The window side of a layer (one web view on screen). In Layer style (0)
// the layer draws into the host main window and gets its messages through
// the layer manager's subclass (handleHostMessage); in Window style (1) it
// has its own top-level window ("ZELKExtraWindowClass"), made and pumped by
// a thread of its own. It turns the messages into calls of the layer's
// input, IME and life-cycle operations and holds the close (X) button.
//
// Lifetime: destroying a Window-style object first detaches it from its
// window on the window's thread (a posted detach, waited for), so the window
// procedure never reaches a freed object; the window stays open with its
// thread, and a later close ends both. A derived class calls attachWindow()
// once it is whole (last in its constructor, or in the factory that made it)
// and detachWindow() first in its destructor: while only the base part
// exists the window must not reach the (pure) layer operations. Messages
// that arrive before the attach wait for it.

#include "uiframework/close_button.h"
#include "uiframework/layer_interfaces.h"
#include "uiframework/x11/x11_surfaces.h"

#include <functional>
#include <memory>
#include <string>

namespace ZELK::UI {

enum class WindowStyle : int { Layer = 0, Window = 1 };

class ZELKExtraWindowForSteamdeck;

class ZELKWindow : public ILayer, public IIMEEvents, public IInputEvents {
public:
    // drawnByRenderer: a renderer will draw the layer into its own window,
    // which then maps only once a frame is there (from its first show on).
    ZELKWindow(const char* title, int windowStyle, int width, int height, bool closeButton,
               Platform::WindowHandle parentWindow, bool hookLibraryLoaded, bool steamDeckKeyboard,
               bool drawnByRenderer = false);
    ZELKWindow(const ZELKWindow&) = delete;
    ZELKWindow& operator=(const ZELKWindow&) = delete;

    // Host-window thread, under the layer manager's dispatch lock.
    bool handleHostMessage(LResult* result, const Platform::WindowHandle& window, unsigned int message, WParam wParam,
                           LParam lParam, std::uintptr_t subclassId, std::uintptr_t referenceData) override;

    virtual ~ZELKWindow();
    virtual void onResized(ClientRect clientRect, int width, int height) = 0;
    virtual void onMaximizeOrRestore() = 0;
    virtual void onHostWindowDestroyed() = 0;
    virtual void onWindowClose() = 0;

    int getWindowMode() const { return windowStyle_; }
    // The "cef window" child of the extra window when there is one, else
    // the window the layer draws into.
    Platform::WindowHandle getWindowHandle() const;
    // Lets the own window reach this object, replaying what it held back.
    // Any thread; nothing in Layer style.
    void attachWindow();
    // Stops the own window from reaching this object; returns once the window
    // thread is outside the object. Idempotent; any thread.
    void detachWindow();

    int width() const { return width_; }
    int height() const { return height_; }

    // The process-wide flag of Layer-style layers: the next move only arms
    // leave tracking.
    static bool mouseTrackingNeeded();

    struct OwnWindowLink;  // shared by the object and its window thread

protected:
    // The close button's click; dropped without a button. Set before
    // attachWindow(): the window's thread reads it unguarded from then on
    // (a Layer-style layer is reached once it is on the layer stack).
    void setCloseButtonCallback(std::function<void()> callback);

private:
    // Starts the window thread and waits until the window exists; the close
    // button is made there.
    void startOwnWindow(bool closeButton);
    void ownWindowMessage(const Platform::WindowMessage& message, OwnWindowLink& link);
    ClientPoint cursorPoint(const Platform::WindowHandle& window) const;

    Platform::WindowHandle windowHandle_;
    Platform::WindowHandle parentWindow_;
    std::string title_;
    int windowStyle_;
    int width_;
    int height_;
    std::unique_ptr<XButton> closeButton_;
    bool hookLibraryLoaded_;
    bool steamDeckKeyboard_;
    bool drawnByRenderer_;
    MapHold mapHold_;  // the own window's, taken before its first show
    std::shared_ptr<ZELKExtraWindowForSteamdeck> extraWindow_;
    std::shared_ptr<OwnWindowLink> link_;  // Window style only
    ClientPoint lastPoint_;                // headless stand-in for the cursor position
};

// The client rectangle of a window (its X window's size, else its rect).
ClientRect clientRectOf(const Platform::WindowHandle& window);

}  // namespace ZELK::UI
