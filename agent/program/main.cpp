// QuillmereLauncherAgent: relays "zelklauncher:" texts from the scheme socket
// to the updater for the whole desktop session.
//
// The program ends on a close request: SIGTERM (or SIGINT, SIGHUP), relayed
// by the end-signal relay to the main thread, which then returns normally,
// so the service stops its socket server and removes the socket on the way
// out.

#include "agent/launcher_agent_service.h"

#include <clocale>
#include <csignal>
#include <future>
#include <memory>
#include <system_error>

#include "platform/end_signal_relay.h"

int main() {
    std::setlocale(LC_ALL, "C.UTF-8");
    std::signal(SIGPIPE, SIG_IGN);

    std::promise<void> endRequested;
    std::unique_ptr<ZELK::Platform::EndSignalRelay> relay;
    try {
        relay = ZELK::Platform::EndSignalRelay::install([&endRequested] { endRequested.set_value(); });
    } catch (const std::system_error&) {
        return 1;
    }

    auto service = std::make_shared<ZELK::Service::LauncherAgentService>();
    if (!service->init()) return 0;
    service->handleOwnScheme();

    endRequested.get_future().wait();
    return 0;
}
