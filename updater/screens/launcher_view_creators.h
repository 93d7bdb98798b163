#pragma once

// The view creators the services call for the launcher's six screens. Each
// makes the screen's view for its window model and returns the reference
// that registers it with the UI manager. Which view: the page views when the
// program has chosen them (useLauncherPageViews, with a display and the
// engine at hand), else the headless stand-in (headless_launcher_views.h).

#include "ui/view_ref.h"
#include "updater/screens/launcher_window_models.h"

#include <functional>
#include <memory>

namespace ZELK::UI {

std::shared_ptr<ZELKViewRef> createLauncherUpdateView(std::weak_ptr<ZELKLauncherUpdate> model);
std::shared_ptr<ZELKViewRef> createLauncherUpdateNoticeView(std::weak_ptr<ZELKLauncherUpdateNotice> model);
std::shared_ptr<ZELKViewRef> createLauncherView(std::weak_ptr<ZELKLauncher> model);
std::shared_ptr<ZELKViewRef> createLauncherSelectPathView(std::weak_ptr<ZELKLauncherSelectPath> model);
std::shared_ptr<ZELKViewRef> createLauncherInstallGameView(std::weak_ptr<ZELKLauncherInstallGame> model);
std::shared_ptr<ZELKViewRef> createLauncherErrorPopupView(std::weak_ptr<ZELKLauncherErrorPopup> model);

// The page views' makers, one per screen. A program that shows pages hands
// them over once at start, before its service makes a screen; without them
// (or with an empty one) the creators make headless views.
struct LauncherPageViews {
    std::function<std::shared_ptr<ZELKViewRef>(std::weak_ptr<IZELKLauncherUpdateViewModel>)> update;
    std::function<std::shared_ptr<ZELKViewRef>(std::weak_ptr<IZELKLauncherUpdateNoticeViewModel>)> notice;
    std::function<std::shared_ptr<ZELKViewRef>(std::weak_ptr<IZELKLauncherViewModel>)> main;
    std::function<std::shared_ptr<ZELKViewRef>(std::weak_ptr<IZELKLauncherSelectPathViewModel>)> selectPath;
    std::function<std::shared_ptr<ZELKViewRef>(std::weak_ptr<IZELKLauncherInstallGameViewModel>)> installGame;
    std::function<std::shared_ptr<ZELKViewRef>(std::weak_ptr<IZELKLauncherErrorPopupViewModel>)> errorPopup;
};
void setLauncherPageViews(LauncherPageViews views);

}  // namespace ZELK::UI
