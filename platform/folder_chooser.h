#pragma once

// Stands in for the shell's folder-browse dialog: `zenity --file-selection
// --directory`, run from an argument vector (never through a shell) on the
// calling thread, which it blocks until the user answers. Without a display
// or without zenity it answers cancelled, with a log line. Keeps no state.
#include <string>
#include <vector>

namespace ZELK::Platform::FolderChooser {

// zenity's arguments after its name: the title when there is one, and the
// start folder opened (when given).
std::vector<std::string> zenityArguments(const std::string& title, const std::string& startFolder);

// The folder the user chose, as zenity prints it; "" when the user cancels
// or closes the dialog, when it cannot be shown, or when zenity answers
// something that is no absolute path.
std::string choose(const std::string& title, const std::string& startFolder);

}  // namespace ZELK::Platform::FolderChooser
