/*
 * Maps a program's kind to its service: kind 0 builds the update service, kind 1 the main service
 * with the Launcher window type, and any other kind returns null.
 */
#include "service/launcher_service_factory.h"

#include "service/launcher_main_service.h"
#include "service/launcher_update_service.h"

namespace ZELK::Service {

std::shared_ptr<ILauncherService> createLauncherService(int kind, LauncherScreens screens) {
    switch (kind) {
        case 0:
            return std::make_shared<LauncherUpdateService>(std::move(screens));
        case 1:
            return std::make_shared<LauncherMainService>(Platform::LauncherWindowType::Launcher, std::move(screens));
        default:
            return nullptr;
    }
}

}  // namespace ZELK::Service
