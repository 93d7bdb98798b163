#include "service/headless/ui_core.h"

#include <mutex>

#include "core/launcher_logger.h"

namespace ZELK::UI {

namespace {

Core::LauncherLogger& log() { return Core::Singleton<Core::LauncherLogger>::getInstance(); }

}  // namespace

void InitUI() {
    static std::once_flag once;
    std::call_once(once, [] { log().printText(0, "[Headless] UI started without screens"); });
}

}  // namespace ZELK::UI
