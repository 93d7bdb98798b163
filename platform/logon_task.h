#pragma once

// Log-on tasks. Stands in for a Task Scheduler log-on task: an XDG autostart
// entry "$XDG_CONFIG_HOME/autostart/<task name>.desktop" that starts one
// executable when the user's desktop session begins, after a delay
// (X-GNOME-Autostart-Delay). The entry is written to a temporary file and
// renamed into place, so a failed registration leaves the previous entry
// whole. Not emulated: the "highest" run level (the program runs as the
// user), start-when-available, tasks outside a desktop session.
//
// The functions report failures to the debug output and by their result;
// they never throw. Stateless; any thread.

#include <chrono>
#include <filesystem>
#include <string>

namespace ZELK::Platform::TaskSchedulerUtil {

// "$XDG_CONFIG_HOME/autostart/<name>.desktop". Throws std::invalid_argument
// for a name that is empty, ".", "..", or holds "/" or a control character.
std::filesystem::path entryPath(const std::string& name);

// The entry's text: the name, the description as the comment, the author, the
// executable quoted as the only word of Exec, and the delay in seconds (30
// when `delay` is not above 0).
std::string entryText(const std::string& name, const std::string& author, const std::string& description,
                      std::chrono::seconds delay, const std::filesystem::path& executable);

// An entry of that name exists.
bool isTaskExists(const std::string& name);

// Writes (or replaces) the entry; true when it is in place.
bool registerExecuteOnLogInTask(const std::string& name, const std::string& author,
                                const std::string& description, const std::chrono::seconds& delay,
                                const std::filesystem::path& executable);

// Removes the entry; true also when there was none.
bool unregisterTask(const std::string& name);

}  // namespace ZELK::Platform::TaskSchedulerUtil
