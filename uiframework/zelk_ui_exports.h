#pragma once

// The exports of the UI framework library (libZELKUIFramework.so) that the
// updater and the launcher call.

#include "uiframework/zelk_web_view.h"

#include <filesystem>
#include <string>

namespace ZELK::UI {

// Starts the library: the browser engine (waiting for it at most 30 s), the
// host main window lookup and the UTF-8 locale. Call once, on the thread
// that owns the host main window, after that window is shown; a second call
// is refused.
void InitUILibrary();
// Brings the host main window found by InitUILibrary to the front.
void activeFocusMainWindow();
// The executable's folder + "/resources/html".
std::filesystem::path getLocalHTMLResourcePath();
// Has no effect.
void updateUILanguage(const char* language);

}  // namespace ZELK::UI

extern "C" {
// As InitUILibrary, without the custom-scheme responder, and with the whole
// C locale made UTF-8.
void InitUILibraryTEST();
}
