#pragma once

// Stands in for starting the UI library while the programs run without it.
// Headless: logs once. The launcher's screens and their stand-in live in
// updater/screens.

namespace ZELK::UI {

// Starts the UI library and sets its language. Headless: logs once; every
// later call does nothing. Safe on any thread.
void InitUI();

}  // namespace ZELK::UI
