#pragma once

// How the updater and the launcher meet their person: on an X display when
// DISPLAY names one, else headless, where the screens are answered by the
// stand-in of service/headless (the road tests and CI run so).

#include "platform/message_loop.h"
#include "platform/window_manager.h"
#include "service/launcher_screens.h"

namespace ZELK::Updater {

// Whether DISPLAY names a display.
bool runsWithDisplay();

// Before the service is made; the result goes to the service. With a
// display, InitUI starts the UI library, which gives the program's windows
// (the host window made before it included) their X windows and takes the
// host as its main window; the screens are pages when the browser engine
// ("engine.chromiumPath") can run, else each screen is an error the person
// sees and nothing goes on (unshown_launcher_views.h). Headless: the host
// window gets the stand-in's surface, the screens are the stand-in's and
// the UI start only logs.
Service::LauncherScreens prepareProgramUI(Platform::Window& host, bool withDisplay,
                                          Platform::LauncherWindowType windowType);

}  // namespace ZELK::Updater
