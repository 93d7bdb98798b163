// QuillmereLauncherAgent: relays "zelklauncher:" texts from the scheme socket
// to the updater for the whole desktop session.
//
// The program ends on a close request: SIGTERM (or SIGINT, SIGHUP). Its
// handler only wakes the main thread, which then returns normally, so the
// service stops its socket server and removes the socket on the way out.
// A handler rather than a blocked mask: threads started before main() (the
// core's worker pools) would otherwise take the signal's default action.

#include "agent/launcher_agent_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <memory>

namespace {

int wakeWriteFd = -1;  // written once by the end-signal handler

void onEndSignal(int) {
    const int saved = errno;
    char byte = 1;
    ssize_t ignored = ::write(wakeWriteFd, &byte, 1);
    (void)ignored;
    errno = saved;
}

}  // namespace

int main() {
    std::setlocale(LC_ALL, "C.UTF-8");

    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) return 1;
    wakeWriteFd = wake[1];
    struct sigaction action {};
    action.sa_handler = &onEndSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    auto service = std::make_shared<ZELK::Service::LauncherAgentService>();
    if (!service->init()) return 0;
    service->handleScheme(service->scheme());

    char byte = 0;
    while (::read(wake[0], &byte, 1) < 0 && errno == EINTR) {
    }
    return 0;
}
