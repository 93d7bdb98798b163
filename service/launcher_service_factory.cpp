#include "service/launcher_service_factory.h"

#include "service/launcher_update_service.h"

namespace ZELK::Service {

std::shared_ptr<ILauncherService> createLauncherService(int kind) {
    switch (kind) {
        case 0:
            return std::make_shared<LauncherUpdateService>();
        // kind 1, the main service, joins with the launcher program.
        default:
            return nullptr;
    }
}

}  // namespace ZELK::Service
