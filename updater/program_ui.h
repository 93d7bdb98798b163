#pragma once

// How the updater and the launcher meet their person: on an X display when
// DISPLAY names one, else headless, where the screens are answered by the
// stand-in of service/headless (the road tests and CI run so).

#include "platform/message_loop.h"

namespace ZELK::Updater {

// Whether DISPLAY names a display.
bool runsWithDisplay();

// Before the service is made. With a display: the service's InitUI starts
// the UI library, which gives the program's windows (the host window made
// before it included) their X windows and takes the host as its main window,
// and the screens are pages (useLauncherPageViews) when the engine is there.
// Headless: the host window gets the stand-in's surface and InitUI only logs.
void prepareProgramUI(Platform::Window& host, bool withDisplay);

// InitUILibrary, kept in a file of its own: the library's view headers and
// the headless stand-in's name the same classes.
void startUILibrary();

}  // namespace ZELK::Updater
