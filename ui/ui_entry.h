#pragma once

// The UI entry functions of the updater and the launcher: thin forwards to
// the UI framework library's exports, on the calling thread.

#include <functional>

namespace ZELK::Core {
class IURL;
}

namespace ZELK::UI {

// Starts the UI library, then hands it the current UI language. Once per
// process, before any screen is made.
void InitUI();
void activeMainWindow();
// Opens the address in the system's default browser.
void openURL(const Core::IURL& url);
void handleSteamDeckKeyboardClose();
void setShowSteamDeckKeyboardCallback(std::function<void(int)> callback);

}  // namespace ZELK::UI
