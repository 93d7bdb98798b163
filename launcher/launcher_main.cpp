// Entry of the launcher program: a host window registered as the launcher's
// main window, the main service, and the window's message loop.
//
// The host window stands in for the borderless layered window: a window of
// the platform's window layer with the headless screen surface, so a run
// needs no display. Not emulated: the mouse hook that drags the window, DPI
// awareness, the taskbar button.
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/launcher_platform.h"
#include "platform/end_signal_relay.h"
#include "platform/message_loop.h"
#include "platform/window_ipc.h"
#include "platform/window_manager.h"
#include "service/headless/launcher_views.h"
#include "service/launcher_service_factory.h"

namespace {

using namespace ZELK;
using Platform::WindowMessage;
namespace MessageId = Platform::WindowMessageId;

// The launcher goes on only when "app_id" appears after the program path.
bool hasAppId(int argc, char** argv) {
    std::string rest;
    for (int i = 1; i < argc; ++i) rest += std::string(argv[i]) + " ";
    return rest.size() >= 6 && rest.find("app_id") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    if (!hasAppId(argc, argv)) return 0;

    Platform::MessageLoop& loop = Platform::MessageLoop::current();
    static std::weak_ptr<Platform::Window> host;  // reached by the procedure until the process ends
    std::shared_ptr<Platform::Window> window = Platform::Window::create(
        [](const WindowMessage& message) {
            if (message.id == MessageId::kEndProgram) {
                // The main service is not stopped: its work ends with the
                // process, and no destructor pulls anything from under it.
                ::_exit(0);
            }
            if (message.id == MessageId::kShow) {
                if (auto self = host.lock()) {
                    self->show();
                    self->activate();
                }
            }
        },
        loop);
    if (!window) return 0;
    host = window;
    UI::attachHeadlessSurface(*window);
    Core::LauncherPlatform::setHandle(Platform::LauncherWindowType::Launcher, window->handle());
    Core::LauncherPlatform::setDump();

    std::shared_ptr<Service::ILauncherService> service = Service::createLauncherService(1);
    std::unique_ptr<Platform::EndSignalRelay> relay = Platform::EndSignalRelay::install([&loop] {
        WindowMessage end;
        end.id = MessageId::kEndProgram;
        loop.postToMainWindow(end);
    });
    // Lets the agent and a second start bring this window to the front.
    Platform::WindowIpc::openProcessEndpoint(loop);
    service->start();
    return loop.run();
}
