#pragma once

// Gives windows their visible surfaces. The UI framework installs one
// factory for the process; it is applied at once to every listed window that
// has no surface (host and animation windows made before the framework
// started) and then to each window Window::create makes, so no window stays
// headless once a display is there. Without a factory windows stay headless.

#include "platform/message_loop.h"
#include "platform/window_list.h"

#include <functional>
#include <memory>

namespace ZELK::Platform {

// Makes the surface of a window, or null to leave it headless. Called on the
// thread that creates the window (or installs the factory); must be
// thread-safe.
using WindowSurfaceFactory = std::function<std::shared_ptr<IWindowSurface>(const std::shared_ptr<Window>&)>;

// Installs (null: removes) the factory. Surfaces already attached stay.
void setWindowSurfaceFactory(WindowSurfaceFactory factory);

// Called by Window::create: a surface from the installed factory, given the
// window's attributes before it takes the window's state.
void applyWindowSurfaceFactory(const std::shared_ptr<Window>& window);

// Passes attributes on to the window's surface (title, style with owner,
// layered alpha). Called by WindowList::setAttributes.
void applyWindowAttributes(const Window& window, const WindowAttributes& attributes);

// Sets a system cursor (CursorId) on the window's surface; nothing headless.
void setWindowCursor(const WindowHandle& window, int cursorId);

// Invalidates the window's whole client area, erasing it first with
// `erase`; nothing headless.
void invalidateWindow(const WindowHandle& window, bool erase);

}  // namespace ZELK::Platform
