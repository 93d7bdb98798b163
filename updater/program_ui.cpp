#include "updater/program_ui.h"

#include "service/headless/launcher_views.h"
#include "service/headless/ui_core.h"

#include <cstdlib>

namespace ZELK::Updater {

bool runsWithDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

void prepareProgramUI(Platform::Window& host, bool withDisplay) {
    if (withDisplay) {
        UI::setUILibraryStart(startUILibrary);
    } else {
        UI::attachHeadlessSurface(host);
    }
}

}  // namespace ZELK::Updater
