// Entry of the launcher program: a transparent host window registered as the
// launcher's main window, the main service, and the window's message loop.
// With a display the service's InitUI starts the UI library, which gives the
// host window its X window; headless (no DISPLAY) the screens are answered
// by the stand-in. 1025 reveals the window with its taskbar entry; the top
// band drags it.
#include <unistd.h>

#include <memory>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
    if (!hasAppId(argc, argv)) return 0;

    Platform::MessageLoop& loop = Platform::MessageLoop::current();
    // Reached by the procedure until the process ends.
    static std::weak_ptr<Platform::Window> host;
    static std::unique_ptr<Platform::WindowDragBand> dragBand;
    std::shared_ptr<Platform::Window> window = Updater::createHostWindow(
        Updater::HostKind::Launcher,
        [](const WindowMessage& message) {
            if (message.id == MessageId::kEndProgram) {
                dragBand.reset();
                // The main service is not stopped: its work ends with the
                // process, and no destructor pulls anything from under it.
                ::_exit(0);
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
    dragBand.reset();
    return exitCode;
}
