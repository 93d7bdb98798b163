#pragma once

#include <functional>
#include <memory>

namespace ZELK::Platform {

// Stands in for the end message that other programs post to a host window
// (or the close request of the session): SIGTERM, SIGINT and SIGHUP (how
// the agent, the launcher and the session end a program here) are relayed to
// a callback that ends the program the way its end message does. The
// updater, the launcher and the log-on agent use it. Mechanism: a handler
// that writes one byte to a pipe and a thread that reads it, so the callback
// runs outside signal context; threads started before it (worker pools)
// keep running, since no signal is blocked. Not emulated: SIGKILL, which
// ends the process without any step.
//
// One relay per process; the destructor restores the default actions and
// joins the thread.
class EndSignalRelay {
public:
    // Installs the handlers; `onEnd` runs once, on the relay's thread, for
    // the first end signal. Throws std::system_error when the pipe or the
    // thread cannot be made.
    static std::unique_ptr<EndSignalRelay> install(std::function<void()> onEnd);
    ~EndSignalRelay();
    EndSignalRelay(const EndSignalRelay&) = delete;
    EndSignalRelay& operator=(const EndSignalRelay&) = delete;

    struct State;

private:
    explicit EndSignalRelay(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace ZELK::Platform
