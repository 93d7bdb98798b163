#include "updater/program_ui.h"

#include "service/headless/launcher_views.h"
#include "service/headless/ui_core.h"
#include "updater/screens/launcher_views.h"

#include <cstdlib>

namespace ZELK::Updater {

bool runsWithDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

void prepareProgramUI(Platform::Window& host, bool withDisplay) {
    if (withDisplay) {
        UI::setUILibraryStart(startUILibrary);
        UI::useLauncherPageViews();  // the screens as pages, when the engine is there too
    } else {
        UI::attachHeadlessSurface(host);
    }
}

}  // namespace ZELK::Updater
