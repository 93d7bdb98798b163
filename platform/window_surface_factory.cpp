/*
 * Holds one process-wide surface factory behind a mutex and uses it to give windows their
 * surfaces. setWindowSurfaceFactory stores the factory and then serves every listed window that
 * has no surface, while applyWindowSurfaceFactory serves one new window from a copy taken under
 * the lock. giveSurface passes the window's attributes to the surface before attaching it. The
 * cursor and invalidate calls forward to the surface only while the window is alive and has one.
 */
#include "platform/window_surface_factory.h"

#include <mutex>

namespace ZELK::Platform {
namespace {

struct FactoryCell {
    std::mutex mutex;  // guards factory
    WindowSurfaceFactory factory;
};

FactoryCell& cell() {
    // Never destroyed: windows may be made during static teardown.
    static FactoryCell* c = new FactoryCell();
    return *c;
}

// Returns a copy, so the factory itself runs after the lock is released.
WindowSurfaceFactory currentFactory() {
    std::lock_guard<std::mutex> lock(cell().mutex);
    return cell().factory;
}

void passAttributes(IWindowSurface& surface, const WindowAttributes& attributes) {
    surface.setStyle(attributes.style, attributes.owner, attributes.className);
    surface.setTitle(attributes.title);
    if (attributes.style & WindowStyle::kLayered) surface.setLayeredAlpha(attributes.layeredAlpha);
}

void giveSurface(const WindowSurfaceFactory& factory, const std::shared_ptr<Window>& window) {
    std::shared_ptr<IWindowSurface> surface = factory(window);
    if (!surface) return;
    // Attributes go to the surface before it is attached, so the surface starts with the window's
    // style, title and alpha.
    passAttributes(*surface, WindowList::instance().attributes(*window));
    window->attachSurface(std::move(surface));
}

}  // namespace

void setWindowSurfaceFactory(WindowSurfaceFactory factory) {
    {
        std::lock_guard<std::mutex> lock(cell().mutex);
        cell().factory = factory;
    }
    // Clearing the factory leaves every attached surface in place; only later windows stay
    // headless.
    if (!factory) return;
    for (const std::shared_ptr<Window>& window : WindowList::instance().windows()) {
        // Windows that already have a surface are skipped, so installing a second factory never
        // replaces an existing surface.
        if (!window->attachedSurface()) giveSurface(factory, window);
    }
}

void applyWindowSurfaceFactory(const std::shared_ptr<Window>& window) {
    if (WindowSurfaceFactory factory = currentFactory()) giveSurface(factory, window);
}

void applyWindowAttributes(const Window& window, const WindowAttributes& attributes) {
    if (std::shared_ptr<IWindowSurface> surface = window.attachedSurface()) passAttributes(*surface, attributes);
}

namespace {

// An expired handle and a headless window both give null, so the callers do nothing in either
// case.
std::shared_ptr<IWindowSurface> surfaceOf(const WindowHandle& window) {
    std::shared_ptr<Window> w = window.lock();
    return w ? w->attachedSurface() : nullptr;
}

}  // namespace

void setWindowCursor(const WindowHandle& window, int cursorId) {
    if (std::shared_ptr<IWindowSurface> surface = surfaceOf(window)) surface->setCursor(cursorId);
}

void invalidateWindow(const WindowHandle& window, bool erase) {
    if (std::shared_ptr<IWindowSurface> surface = surfaceOf(window)) surface->invalidate(erase);
}

}  // namespace ZELK::Platform
