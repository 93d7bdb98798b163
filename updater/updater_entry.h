#pragma once

#include <string>
#include <vector>

namespace ZELK::Updater {

// The updater's entry: checks the start link for an app id, makes the host
// window (headless), starts the update service and runs the window's message
// loop on the calling thread. Messages 1025 reveal the window; 1026 (also
// sent by SIGTERM and SIGINT) stops the service and ends the process with
// exit code 0. Returns 1 without an app id.
int run(const std::vector<std::string>& arguments);

}  // namespace ZELK::Updater
