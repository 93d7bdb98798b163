#pragma once

// Stands in for the launcher's screens (the web views of the window models)
// and for the person in front of them. Headless: showing a view logs it and
// the stand-in user answers at once, as a click would:
//   - the release notice: its button is pressed, the pop-up closes;
//   - the error pop-up: its close button is pressed, which closes the host
//     window and so ends the program;
//   - the install-path page: the folder of "ui.headless.installPath", else the
//     page's default, is chosen and OK pressed;
//   - the install-game page: confirmed;
//   - the main window: the start button is pressed whenever it becomes
//     enabled, unless "ui.headless.pressStart" is false;
//   - with "ui.headless.cancelAt" set: once the main window's state text
//     begins with that text, the start button (then "Cancel") is pressed
//     once, and pressed again when it next reads "Continue";
//   - yes/no questions over a host window: answered by "ui.headless.confirm"
//     (true or "confirm" = the first button, false or "cancel" = the second).
// The update window only shows its progress. Not emulated: pages, scripts,
// the cancel buttons, dragging and closing by the window frame.

#include <memory>
#include <string>

#include "core/settings.h"
#include "platform/message_loop.h"
#include "service/headless/launcher_window_models.h"
#include "service/headless/ui_core.h"

namespace ZELK::UI {

// The stand-in user's answers.
struct HeadlessAnswers {
    bool confirm = true;      // "ui.headless.confirm"
    std::string installPath;  // "ui.headless.installPath"; "" = the page's default folder
    bool pressStart = true;   // "ui.headless.pressStart"
    std::string cancelAt;     // "ui.headless.cancelAt"; "" = never cancels

    static HeadlessAnswers fromSettings(const Core::Settings& settings);
    // From the process settings, read once.
    static const HeadlessAnswers& process();
};

std::shared_ptr<ZELKViewRef> createLauncherUpdateView(std::weak_ptr<ZELKLauncherUpdate> model);
std::shared_ptr<ZELKViewRef> createLauncherUpdateNoticeView(std::weak_ptr<ZELKLauncherUpdateNotice> model);
std::shared_ptr<ZELKViewRef> createLauncherView(std::weak_ptr<ZELKLauncher> model);
std::shared_ptr<ZELKViewRef> createLauncherSelectPathView(std::weak_ptr<ZELKLauncherSelectPath> model);
std::shared_ptr<ZELKViewRef> createLauncherInstallGameView(std::weak_ptr<ZELKLauncherInstallGame> model);
std::shared_ptr<ZELKViewRef> createLauncherErrorPopupView(std::weak_ptr<ZELKLauncherErrorPopup> model);

// The same with the answers given (tests).
std::shared_ptr<ZELKViewRef> createLauncherView(std::weak_ptr<ZELKLauncher> model, HeadlessAnswers answers);
std::shared_ptr<ZELKViewRef> createLauncherSelectPathView(std::weak_ptr<ZELKLauncherSelectPath> model,
                                                          HeadlessAnswers answers);

// Gives a host window the stand-in's surface, which answers the window's
// yes/no questions with `answers.confirm` and otherwise keeps the window's
// state only. The program entries call it for their host window.
void attachHeadlessSurface(Platform::Window& window, HeadlessAnswers answers = HeadlessAnswers::process());

}  // namespace ZELK::UI
