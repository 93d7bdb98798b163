/*
 * Forwards each UI entry call unchanged to the UI library's exports on the calling thread. InitUI
 * starts the library first and only then hands it the stored UI language.
 */
#include "ui/ui_entry.h"

#include "ui/ui_language.h"
#include "ui/ui_library.h"

#include <utility>

namespace ZELK::UI {

void InitUI() {
    InitUILibrary();
    // The language is kept in a local string so that the pointer from c_str() stays valid for the
    // whole updateUILanguage call.
    const std::string language = getUILanguage();
    updateUILanguage(language.c_str());
}

void activeMainWindow() { activeFocusMainWindow(); }

void openURL(const Core::IURL& url) { openBrowser(url); }

void handleSteamDeckKeyboardClose() { processSteamDeckKeyboardClose(); }

void setShowSteamDeckKeyboardCallback(std::function<void(int)> callback) {
    setUIShowSteamDeckKeyboardCallback(std::move(callback));
}

}  // namespace ZELK::UI
