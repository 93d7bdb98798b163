// Entry of the launcher program: a transparent host window registered as the
// launcher's main window, the main service, and the window's message loop.
// With a display the service's InitUI starts the UI library, which gives the
// host window its X window; headless (no DISPLAY) the screens are answered
// by the stand-in. 1025 reveals the window with its taskbar entry; the top
// band drags it. 1026 ends the process at once (the service is not
// stopped); a close request (the window manager's) destroys the window and
// ends the loop, whose end ends the process with the loop's code the same
// way. The window endpoint's socket file is removed on each end.
#include <unistd.h>

#include <memory>
#include <string>

#include "core/launcher_logger.h"
#include "platform/launcher_commandline_manager.h"
#include "platform/launcher_platform.h"
#include "platform/end_signal_relay.h"
#include "platform/message_loop.h"
#include "platform/window_drag_band.h"
#include "platform/window_ipc.h"
#include "platform/window_manager.h"
#include "service/launcher_service_factory.h"
#include "updater/host_window.h"
#include "updater/program_ui.h"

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

// Ends the process without stopping the service: its work ends with the
// process, and no destructor pulls anything from under it.
[[noreturn]] void endProcess(std::unique_ptr<Platform::WindowDragBand>& dragBand, int exitCode) {
    dragBand.reset();
    Platform::WindowIpc::removeProcessEndpointFile();
    ::_exit(exitCode);
}

}  // namespace

int main(int argc, char** argv) {
    Core::LauncherCommandlineManager::hideTokenInArguments(argc, argv);
    if (!hasAppId(argc, argv)) return 0;

    Platform::MessageLoop& loop = Platform::MessageLoop::current();
    // Reached by the procedure until the process ends.
    static std::weak_ptr<Platform::Window> host;
    static std::unique_ptr<Platform::WindowDragBand> dragBand;
    std::shared_ptr<Platform::Window> window = Updater::createHostWindow(
        Updater::HostKind::Launcher,
        [](const WindowMessage& message) {
            if (message.id == MessageId::kEndProgram) endProcess(dragBand, 0);
            if (message.id == MessageId::kClose) {
                Core::Singleton<Core::LauncherLogger>::getInstance().printText(
                    0, "launcher exit - the window was closed");
                if (auto self = host.lock()) self->hide();
                Platform::MessageLoop::current().quit(0);
            }
            if (message.id == MessageId::kShow) {
                if (auto self = host.lock()) Updater::revealHostWindow(*self, Updater::HostKind::Launcher);
            }
        },
        loop);
    if (!window) return 0;
    host = window;
    Service::LauncherScreens screens =
        Updater::prepareProgramUI(*window, Updater::runsWithDisplay(), Platform::LauncherWindowType::Launcher);
    Core::LauncherPlatform::setHandle(Platform::LauncherWindowType::Launcher, window->handle());
    Core::LauncherPlatform::setDump();

    std::shared_ptr<Service::ILauncherService> service = Service::createLauncherService(1, std::move(screens));
    std::unique_ptr<Platform::EndSignalRelay> relay = Platform::EndSignalRelay::install([&loop] {
        WindowMessage end;
        end.id = MessageId::kEndProgram;
        loop.postToMainWindow(end);
    });
    // Lets the agent and a second start bring this window to the front.
    Platform::WindowIpc::openProcessEndpoint(loop);
    service->start();
    dragBand = Platform::WindowDragBand::install(window->handle());
    const int exitCode = loop.run();
    window.reset();
    endProcess(dragBand, exitCode);
}
