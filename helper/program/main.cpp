// QuillmereLauncherHelper: the desktop's handler of "zelklauncher:" links.
// Exit code 1 when the link was handed on (or its hand-over failed after
// preparation), 0 when it was dropped. Runs as the calling user at normal
// priority.

#include "helper/launcher_helper_service.h"

#include <clocale>
#include <memory>

int main() {
    std::setlocale(LC_ALL, "C.UTF-8");
    auto service = std::make_shared<ZELK::Service::LauncherHelperService>();
    if (!service->prepare()) return 0;
    return service->forward() ? 1 : 0;
}
