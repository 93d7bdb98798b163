#include "updater/updater_entry.h"

#include <unistd.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <memory>

#include "core/handover_recovery.h"
#include "core/launcher_logger.h"
#include "platform/launcher_commandline_manager.h"
#include "platform/launcher_platform.h"
#include "platform/end_signal_relay.h"
#include "platform/message_loop.h"
#include "platform/scheme_pipe.h"
#include "platform/window_drag_band.h"
#include "platform/window_ipc.h"
#include "service/launcher_service_factory.h"
#include "updater/gif_player.h"
#include "updater/host_window.h"
#include "updater/program_ui.h"
#include "updater/startup_maintenance.h"

namespace ZELK::Updater {

namespace {

using Platform::WindowMessage;
namespace MessageId = Platform::WindowMessageId;

// How long the reports of a failed run get before the process ends.
constexpr std::chrono::milliseconds kReportGrace{2000};

Core::LauncherLogger& log() { return Core::Singleton<Core::LauncherLogger>::getInstance(); }

// What the host window's procedure works on; lives as long as run().
struct Host {
    std::weak_ptr<Platform::Window> window;
    std::shared_ptr<Service::ILauncherService> service;
    std::unique_ptr<GifPlayer> animation;  // null without a display or a picture
    std::unique_ptr<Platform::WindowDragBand> dragBand;
};

// Stops the service and ends the process. No destructor runs, so nothing a
// worker still uses (the HTTP client among it) goes away under it; the
// window endpoint's socket file goes first.
[[noreturn]] void endProgram(Host& host, int exitCode) {
    host.dragBand.reset();
    if (host.service) {
        host.service->stop();
        if (auto base = std::dynamic_pointer_cast<Service::LauncherService>(host.service)) {
            base->finishReports(kReportGrace);
        }
    }
    Platform::WindowIpc::removeProcessEndpointFile();
    ::_exit(exitCode);
}

void onMessage(Host& host, const WindowMessage& message) {
    switch (message.id) {
        case MessageId::kShow:
            if (host.animation) host.animation->hide();
            if (auto window = host.window.lock()) revealHostWindow(*window, HostKind::Updater);
            break;
        case MessageId::kEndProgram:
            endProgram(host, 0);
        case MessageId::kClose:
            // The window manager's close destroys the window: the loop ends
            // with 0.
            log().printText(0, "updater exit - the window was closed");
            if (auto window = host.window.lock()) window->hide();
            Platform::MessageLoop::current().quit(0);
            break;
        default:
            break;
    }
}

}  // namespace

int run(const std::vector<std::string>& arguments) {
    std::setlocale(LC_ALL, "C.UTF-8");

    std::string commandLine;
    for (const std::string& argument : arguments) {
        if (!commandLine.empty()) commandLine += ' ';
        commandLine += argument;
    }
    if (Core::LauncherCommandlineManager::getAppIdFromCommandLine(commandLine).empty()) {
        log().print(0, "updater exit - no app_id value in commandline: %s",
                    Platform::SchemePipe::redactForLog(commandLine).c_str());
        return 1;
    }

    Platform::MessageLoop& loop = Platform::MessageLoop::current();
    static Host host;  // reached by the window procedure until the process ends
    std::shared_ptr<Platform::Window> window = createHostWindow(
        HostKind::Updater, [](const WindowMessage& message) { onMessage(host, message); }, loop);
    if (!window) {
        log().printText(1, "updater exit - InitInstance failed");
        return 0;
    }
    host.window = window;
    const bool withDisplay = runsWithDisplay();
    Service::LauncherScreens screens = prepareProgramUI(*window, withDisplay, Platform::LauncherWindowType::Updater);
    Core::LauncherPlatform::setDump();
    Core::HandOverRecovery::restoreMissingFiles(Core::LauncherPlatform::getCurrentPath());
    std::error_code error;
    host.animation = startLoadingAnimation(window->handle(), std::filesystem::current_path(error), withDisplay);
    syncIcuData();
    Core::LauncherPlatform::setHandle(Platform::LauncherWindowType::Updater, window->handle());
    clearToolWindowStyle(*window);
    removeOldSubprocessFolders();

    host.service = Service::createLauncherService(0, std::move(screens));
    std::unique_ptr<Platform::EndSignalRelay> relay = Platform::EndSignalRelay::install([&loop] {
        WindowMessage end;
        end.id = MessageId::kEndProgram;
        loop.postToMainWindow(end);
    });
    // Lets the agent and a second start bring this window to the front.
    Platform::WindowIpc::openProcessEndpoint(loop);
    host.service->start();
    host.dragBand = Platform::WindowDragBand::install(window->handle());
    const int exitCode = loop.run();
    window.reset();
    endProgram(host, exitCode);
}

}  // namespace ZELK::Updater
