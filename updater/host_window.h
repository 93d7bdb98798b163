#pragma once

// The updater's and the launcher's host window: one borderless layered
// window into which the UI library draws every screen. It is made fully
// transparent (alpha 0, which keeps its X window unmapped while the window
// list still counts it visible, so the library takes it as the main window)
// and is revealed by the first 1025. Its procedure, message loop and the
// window-type registration stay with the program entries.
//
// Stands in for the layered Win32 window: styles are the window list's bits,
// which the X surface maps to EWMH states (top-most = above, tool window =
// no taskbar entry). Not emulated: class registration, icons 56/57, the
// accelerator table (the programs have none), DPI awareness calls.

#include "platform/message_loop.h"

#include <memory>

namespace ZELK::Updater {

enum class HostKind {
    Updater,   // top-most until revealed; loses its tool-window style at start-up
    Launcher,  // not top-most; gets its taskbar entry when revealed
};

// Makes the host window on `loop`: title (string 50) and class name (string
// 58), popup, layered with alpha 0, a tool window (the updater's also
// top-most), 100 x 100 centred on the screen, and shown, still transparent.
// Null when the window cannot be made.
std::shared_ptr<Platform::Window> createHostWindow(HostKind kind, Platform::Window::Procedure procedure,
                                                   Platform::MessageLoop& loop);

// Clears the tool-window style: the window gets a taskbar entry.
void clearToolWindowStyle(Platform::Window& window);

// What 1025 does to the host window, on its loop's thread: opaque (so its X
// window is mapped), shown, no longer top-most, raised and activated. The
// launcher's window is hidden first and loses its tool-window style.
void revealHostWindow(Platform::Window& window, HostKind kind);

}  // namespace ZELK::Updater
