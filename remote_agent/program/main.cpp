// QuillmereRemoteLauncherAgent: keeps the remote-launch WebSocket for the
// signed-in games of this user and starts the scheme helper when the service
// asks for a remote launch.
//
// The agent's hidden window is a headless window on the main
// thread's message loop: WM_COPYDATA notices reach it over the process's
// window endpoint, and message 2024 (the service dropped the connection)
// starts the reconnection. A close request is SIGTERM (or SIGINT, SIGHUP):
// its handler only wakes a thread that posts WM_CLOSE to the window, so the
// loop ends normally, then the scheduler's worker and the WebSocket thread
// are joined before the components go. Not emulated: the window's menu,
// accelerators and About box (no display), elevation.

#include "core/constants.h"
#include "core/singleton.h"
#include "core/timer.h"
#include "platform/instance_guard.h"
#include "platform/message_loop.h"
#include "remote_agent/application_delegate.h"
#include "remote_agent/di_container.h"
#include "remote_agent/event_scheduler.h"
#include "remote_agent/net_file_logger.h"
#include "remote_agent/net_remote_launch_connection_service.h"
#include "remote_agent/net_remote_launch_gateway.h"
#include "remote_agent/reconnect_loop.h"
#include "remote_agent/remote_agent_bootstrap.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <memory>
#include <thread>

namespace {

using ZELK::Platform::WindowMessage;
namespace MessageId = ZELK::Platform::WindowMessageId;

constexpr unsigned int kCommand = 0x0111;  // WM_COMMAND: the command number in wParam's low word
constexpr unsigned int kAbout = 104;
constexpr unsigned int kExit = 105;
constexpr unsigned int kConnect = 106;
constexpr unsigned int kDisconnect = 107;
constexpr std::int64_t kReconnectPauseSeconds = 5;

int wakeWriteFd = -1;  // written by the end-signal handler

void onEndSignal(int) {
    const int saved = errno;
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeWriteFd, &byte, 1);
    errno = saved;
}

WindowMessage messageOf(unsigned int id) {
    WindowMessage message;
    message.id = id;
    return message;
}

void logInfo(const char* text) {
    ZELK::Core::Singleton<ZELK::Core::Logger::FileLogger>::getInstance().writeLog(ZELK::Core::Logger::INFO, "%s",
                                                                                  text);
}

}  // namespace

int main() {
    std::setlocale(LC_ALL, "C.UTF-8");
    std::signal(SIGPIPE, SIG_IGN);

    ZELK::Platform::InstanceGuard::Outcome outcome{};
    auto guard = ZELK::Platform::InstanceGuard::tryTake(ZELK::Core::LauncherConstants::remoteAgentExeName, outcome);
    if (!guard) return 0;  // another agent runs in this session

    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) return 0;
    wakeWriteFd = wake[1];
    struct sigaction action {};
    action.sa_handler = &onEndSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);

    ZELK::Platform::MessageLoop& loop = ZELK::Platform::MessageLoop::current();
    zelk::AgentComponents agent;
    std::unique_ptr<ZELK::Core::Timer> pauseTimer;  // the pending pause between reconnect attempts
    std::unique_ptr<zelk::ReconnectLoop> reconnect;

    auto connection = [&agent] { return agent.container->resolve<zelk::RemoteLaunchConnectionService>(); };
    auto window = ZELK::Platform::Window::create([&](const WindowMessage& message) {
        switch (message.id) {
            case MessageId::kClose:
                loop.quit(0);
                break;
            case MessageId::kReconnect:
                if (reconnect) reconnect->request();
                break;
            case kCommand: {
                auto service = connection();
                switch (message.wParam & 0xFFFF) {
                    case kAbout: logInfo("RemoteLauncherAgent, Version 1.0"); break;
                    case kExit: loop.quit(0); break;
                    case kConnect: service->connectWithStoredToken(); break;
                    case kDisconnect: service->disconnect(); break;
                    default: break;
                }
                break;
            }
            default:
                break;
        }
    });
    ZELK::Platform::WindowHandle handle = window->handle();

    reconnect = std::make_unique<zelk::ReconnectLoop>(
        [&] {
            auto service = connection();
            service->connectWithStoredToken();
            return service->isConnected();
        },
        [&](std::function<void()> next) {
            pauseTimer = std::make_unique<ZELK::Core::Timer>(
                [&loop, next](ZELK::Core::ITimer&) { loop.postTask(next); }, kReconnectPauseSeconds, false);
            pauseTimer->start();
        });

    agent = zelk::buildAgent([handle] { handle.post(messageOf(MessageId::kReconnect)); });

    // The end signal becomes WM_CLOSE on the window; a 0 byte only ends the thread.
    std::thread closer([wakeRead = wake[0], handle] {
        char byte = 0;
        while (::read(wakeRead, &byte, 1) < 0 && errno == EINTR) {
        }
        if (byte != 0) handle.post(messageOf(MessageId::kClose));
    });

    agent.delegate->start();
    const int exitCode = loop.run();

    agent.container->resolve<zelk::EventSchedulerAdapter>()->stop();
    char stop = 0;
    [[maybe_unused]] ssize_t n = ::write(wake[1], &stop, 1);
    closer.join();
    pauseTimer.reset();
    // The WebSocket thread ends while everything it uses still exists: a
    // launch it is handling finishes, the open connection closes "going
    // away". Left to the container, the gateway could end on that thread.
    agent.container->resolve<zelk::RemoteLaunchServiceGateway>()->shutdown();
    agent.container->clear();
    return exitCode;
}
