#pragma once

// The launcher's screens without a display: views that show no page and
// answer at once for the person in front of them, as their clicks would, on
// the UI thread:
//   - the release notice: its button is pressed, the pop-up closes;
//   - the error pop-up: its close button is pressed, which closes the host
//     window and so ends the program;
//   - the install-path page: the folder of "ui.headless.installPath", else
//     the page's default, is chosen and OK pressed;
//   - the install-game page: confirmed;
//   - the main window: the start button is pressed whenever the game is
//     ready (button enabled and state complete), unless
//     "ui.headless.pressStart" is false;
//   - with "ui.headless.cancelAt" set: once the main window's state text
//     begins with that text, the start button (then "Cancel") is pressed
//     once, and pressed again when it next reads "Continue".
// Every finished "load" tells the model as a page's would (it shows its
// window). The update window and the main window log their progress.
// Not emulated: pages, scripts, the cancel buttons, dragging.

#include "service/headless/launcher_views.h"
#include "ui/view_ref.h"
#include "ui/launcher_window_models.h"

#include <memory>

namespace ZELK::UI {

std::shared_ptr<ZELKViewRef> createHeadlessLauncherUpdateView(std::weak_ptr<ZELKLauncherUpdate> model);
std::shared_ptr<ZELKViewRef> createHeadlessLauncherUpdateNoticeView(std::weak_ptr<ZELKLauncherUpdateNotice> model);
std::shared_ptr<ZELKViewRef> createHeadlessLauncherView(std::weak_ptr<ZELKLauncher> model,
                                                        HeadlessAnswers answers = HeadlessAnswers::process());
std::shared_ptr<ZELKViewRef> createHeadlessLauncherSelectPathView(
    std::weak_ptr<ZELKLauncherSelectPath> model, HeadlessAnswers answers = HeadlessAnswers::process());
std::shared_ptr<ZELKViewRef> createHeadlessLauncherInstallGameView(std::weak_ptr<ZELKLauncherInstallGame> model);
std::shared_ptr<ZELKViewRef> createHeadlessLauncherErrorPopupView(std::weak_ptr<ZELKLauncherErrorPopup> model);

}  // namespace ZELK::UI
