#pragma once

// What a program hands its service so that the service can meet the person:
// how the UI starts and how the view of each of the launcher's six screens
// is made. The program chooses them (pages on a display, the headless
// stand-in without one); the service only calls them.

#include "ui/launcher_window_models.h"
#include "ui/view_ref.h"

#include <functional>
#include <memory>

namespace ZELK::Service {

struct LauncherScreens {
    template <class Model>
    using Creator = std::function<std::shared_ptr<UI::ZELKViewRef>(std::weak_ptr<Model>)>;

    // Run once by the service's constructor, before any screen is made.
    std::function<void()> initUI;
    Creator<UI::ZELKLauncherUpdate> update;
    Creator<UI::ZELKLauncherUpdateNotice> notice;
    Creator<UI::ZELKLauncher> main;
    Creator<UI::ZELKLauncherSelectPath> selectPath;
    Creator<UI::ZELKLauncherInstallGame> installGame;
    Creator<UI::ZELKLauncherErrorPopup> errorPopup;
};

}  // namespace ZELK::Service
