#pragma once

// Starts the UI library for the services: the program hands over its start
// when it shows windows (a display is there); without one the programs run
// headless and the start only logs. The launcher's screens and their
// stand-in live in updater/screens.

#include <functional>

namespace ZELK::UI {

// Starts the UI library and sets its language, once: runs the start handed
// over by setUILibraryStart, or, without one (headless), logs. Every later
// call does nothing. Safe on any thread.
void InitUI();
// The program's start of the UI library (its exports), which InitUI runs in
// place of the headless line. Set before the service is made; an empty
// function keeps InitUI headless.
void setUILibraryStart(std::function<void()> start);

}  // namespace ZELK::UI
