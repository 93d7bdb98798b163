#pragma once

// The exports of the UI framework library (libZELKUIFramework.so) that the
// updater and the launcher call.

#include "uiframework/zelk_file_select_view.h"
#include "uiframework/zelk_web_view.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace ZELK::Core {
class IURL;
}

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
// Opens the address in the desktop's default browser (xdg-open). Only http
// and https addresses with a host are opened; others are dropped.
void openBrowser(const Core::IURL& url);
// As openBrowser, in a private window when the default browser has a known
// private-window switch.
void openIncognitoBrowser(const Core::IURL& url);
// Runs `task` on the browser engine's thread, where the web views' navigation
// hooks run (CefPostTask(TID_UI)); any thread. False when the engine is not
// running; the task is dropped then.
bool postToEngineThread(std::function<void()> task);
// A new web view, never null; any thread.
std::shared_ptr<IZELKWebView> createWebViewDefault();
// Tells the top layer that the on-screen keyboard closed and clears the
// keyboard-shown flag.
void processSteamDeckKeyboardClose();
// Stored for every web layer created afterwards; call before views are shown.
void setOpenGLSleepTime(unsigned int milliseconds);
// Called with the keyboard kind (0 text, 2 e-mail, 3 number) when a page asks
// for an on-screen keyboard; replaces the previous one.
void setUIShowSteamDeckKeyboardCallback(std::function<void(int)> callback);

}  // namespace ZELK::UI

extern "C" {
// As InitUILibrary, without the custom-scheme responder, and with the whole
// C locale made UTF-8.
void InitUILibraryTEST();
// Makes a web view showing the library's local test page (replacing the one
// made before) and shows it.
void createWebViewTEST();
// IME input for the top layer: type 0 cancels the composition, 1 sets it
// (selection from the two integers when both are given, else the whole
// text), 2 commits the text.
void setImeProcess(int type, const std::wstring& text, int* selectionStart, int* selectionEnd);
}
