#pragma once

// Small routines the browser host and its windows share. Stateless except
// debugLog (writes to standard error) and the cursor cell of isResizeCursor.
// Any thread.

#include "platform/message_loop.h"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ZELK::UI {

// The library's diagnostic lines, standing in for the debugger output: to
// standard error when the setting ui.debugLog is on, never to a log file.
// printf-style; the text is cut after 1020 characters; nothing with a null
// format.
void debugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The formatted text debugLog would write (for its tests).
std::string formatDebugLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The first visible window of the process that has no owner, in creation
// order (which stands for the Z order); the null handle when there is none
// or `processId` is not this process.
Platform::WindowHandle findMainWindow(pid_t processId);
// Centres the window on its screen, size kept; false without a window.
bool centerWindow(const Platform::WindowHandle& window);

// Inserted text is never searched again; an empty search text changes nothing.
std::string replaceAll(const std::string& subject, const std::string& search, const std::string& replacement);
// Wide text (UTF-32 here) to UTF-8; null or invalid text gives "".
std::string toUtf8(const wchar_t* text);
// Pieces between delimiters; no piece for an empty text or after a final delimiter.
std::vector<std::string> splitByCharacter(const std::string& text, char delimiter);

// The page's CSS cursor as last reported; isResizeCursor answers whether it
// is one of the four sizing cursors.
void setCurrentCursor(const std::string& cssCursor);
bool isResizeCursor();

// The engine version the child folder is named after ("100.0.17"); the
// folder argument is kept for its callers and not read.
std::wstring getCefLibraryVersion(const std::wstring& folder);

// The running executable's folder, from /proc/self/exe without a length cap.
std::filesystem::path executableFolder();
// The executable's folder + "/resources/html", with "/" separators.
std::filesystem::path htmlResourcePathFor(const std::string& executablePath);

// The engine child program: "<folder>/webviewsubprocess/webview.subprocess"
// when it exists, else the versioned folder's.
std::filesystem::path childProgramPath(const std::filesystem::path& executableFolder);

// Makes the C library's locale UTF-8 while keeping its locale names; numbers
// keep the "C" format.
void setUtf8Locale();
// The setlocale calls setUtf8Locale makes for a current locale name, in order.
std::vector<std::pair<int, std::string>> utf8LocaleSteps(const std::string& current);

}  // namespace ZELK::UI
