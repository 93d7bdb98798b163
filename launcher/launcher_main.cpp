// Entry of the launcher program: a host window registered as the launcher's
// main window, the main service, and the window's message loop.
//
// The host window stands in for the borderless layered window: it is a
// window of the platform's window layer with the headless screen surface,
// so a run needs no display. Not emulated: the mouse hook that drags the
// window, DPI awareness, the taskbar button.
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/launcher_platform.h"
#include "platform/message_loop.h"
#include "platform/window_ipc.h"
#include "platform/window_manager.h"
#include "service/headless/launcher_views.h"
#include "service/launcher_main_service.h"

namespace {

using namespace ZELK;

// The launcher goes on only when "app_id" appears after the program path.
bool hasAppId(int argc, char** argv) {
    std::string rest;
    for (int i = 1; i < argc; ++i) rest += std::string(argv[i]) + " ";
    return rest.size() >= 6 && rest.find("app_id") != std::string::npos;
}

// SIGTERM and SIGINT end the launcher the way its end message (1026) does:
// the other programs end it so on Linux.
void watchEndSignals(Platform::MessageLoop& loop) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals, &loop] {
        int received = 0;
        if (sigwait(&signals, &received) == 0) {
            Platform::WindowMessage end;
            end.id = Platform::WindowMessageId::kEndProgram;
            loop.postToMainWindow(end);
        }
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    if (!hasAppId(argc, argv)) return 0;

    Platform::MessageLoop& loop = Platform::MessageLoop::current();
    // Blocked before any other thread starts, so every thread inherits it.
    watchEndSignals(loop);
    std::weak_ptr<Platform::Window> weakWindow;
    auto window = Platform::Window::create([&weakWindow](const Platform::WindowMessage& message) {
        if (message.id == Platform::WindowMessageId::kEndProgram) {
            // The main service is not stopped: its work ends with the process.
            _exit(0);
        }
        if (message.id == Platform::WindowMessageId::kShow) {
            if (auto self = weakWindow.lock()) {
                self->show();
                self->activate();
            }
        }
    });
    if (!window) return 0;
    weakWindow = window;
    UI::attachHeadlessSurface(*window);
    Core::LauncherPlatform::setHandle(Platform::LauncherWindowType::Launcher, window->handle());
    Core::LauncherPlatform::setDump();
    Platform::WindowIpc::openProcessEndpoint(loop);

    auto service = std::make_shared<Service::LauncherMainService>(Platform::LauncherWindowType::Launcher);
    service->start();
    return loop.run();
}
