#pragma once

// The launcher's screens on a display whose browser engine cannot be used:
// no page can be shown, and nobody answers in the person's place. Making
// such a screen's view is the error: it is logged, shown in a message box
// over the program's window (the catalogue's text, the error pop-up's own
// message for that screen), and once the box is closed the program ends
// (1026 to its host window). The calling service thread waits for that end,
// so nothing is installed, updated or started behind the box.

#include "platform/window_manager.h"
#include "ui/launcher_window_models.h"
#include "ui/view_ref.h"

#include <memory>
#include <string>

namespace ZELK::UI {

// The message of the box for a screen of `window`'s program: the error
// pop-up's own message when there is one, else the catalogue's "cannot
// update" (updater) or "cannot launch" (launcher) entry with its code.
std::string unshownScreenMessage(Platform::LauncherWindowType window, const std::string& popupMessage);

// Logs "[Screens] the <screen> cannot be shown: <reason>", shows the box
// and ends the program; returns only when the program's window is not
// there to end (then with a view that shows nothing).
std::shared_ptr<ZELKViewRef> refuseLauncherScreen(Platform::LauncherWindowType window, const std::string& screen,
                                                  const std::string& reason, const std::string& popupMessage = {});

}  // namespace ZELK::UI
