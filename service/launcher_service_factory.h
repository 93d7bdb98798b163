#pragma once

#include <memory>

#include "service/launcher_service.h"

namespace ZELK::Service {

// The service of a program by kind: 0 the update service (window type 1),
// 1 the main service (window type 0), any other kind none. The program hands
// over its screens; without them no screen is shown.
std::shared_ptr<ILauncherService> createLauncherService(int kind, LauncherScreens screens = {});

}  // namespace ZELK::Service
