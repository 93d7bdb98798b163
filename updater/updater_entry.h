#pragma once

#include <string>
#include <vector>

namespace ZELK::Updater {

// The updater's entry: checks the start link for an app id, makes the
// transparent host window, starts the loading animation (with a display),
// keeps the engine's files current, makes and starts the update service
// (whose InitUI starts the UI library with a display) and runs the window's
// message loop on the calling thread. Message 1025 hides the animation and
// reveals the window; 1026 (also sent by SIGTERM and SIGINT) stops the
// service and ends the process with exit code 0. A close request (the
// window manager's) destroys the window and ends the loop; the loop's end
// stops the service too and ends the process with the loop's code. The
// window endpoint's socket file is removed on each end. The host window
// can be dragged by its top band. Returns 1 without an app id.
int run(const std::vector<std::string>& arguments);

}  // namespace ZELK::Updater
