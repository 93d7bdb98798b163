#pragma once

#include <chrono>
#include <string>

namespace ZELK::Service {

// The scheme helper: hands the "zelklauncher:" text of its command line to
// the launcher agent over the agent's scheme socket. When no agent listens,
// it starts the agent from the helper's own folder without arguments and
// hands the text over once the new agent listens (the link never stands on
// the agent's command line). Runs on the program's one thread; not
// thread-safe. One instance per process.
class LauncherHelperService {
public:
    // True when there is a text to hand on.
    bool prepare();
    // How long a started agent gets to listen on its socket.
    static constexpr std::chrono::seconds kAgentListenWait{20};

    // Hands the text on; always true (failures are logged).
    bool forward();
    // Starts the agent without arguments; 0, or the errno.
    int launchAgent();
    // Writes the frame to the agent's socket. False when no agent listens
    // there; every other failure is logged and counts as handed on.
    bool sendSchemeToAgent();
    // One "[Helper] " line of the daily log; level 0 information, 1 error.
    void log(int level, const std::string& text);

    const std::string& scheme() const { return scheme_; }

private:
    std::string scheme_;  // the agent's command text
};

}  // namespace ZELK::Service
