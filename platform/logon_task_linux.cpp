/*
 * Builds and manages the autostart desktop entries that act as log-on tasks: entryPath checks a
 * name and maps it under the config home, entryText renders the entry, and the three public
 * operations combine them, turning every thrown exception into a logged false. Each call derives
 * the path afresh, so no state is kept between calls.
 */
#include "platform/logon_task.h"

#include "core/base_dirs.h"
#include "core/file_util.h"
#include "core/logger.h"
#include "platform/desktop_entry.h"

#include <stdexcept>
#include <system_error>

namespace ZELK::Platform::TaskSchedulerUtil {
namespace {

constexpr long long kDefaultDelaySeconds = 30;

// A one-line string value of the entry.
std::string entryValue(const std::string& text, const char* what) {
    // Rejecting control characters first keeps a newline from ending the value early and adding
    // lines of its own to the entry.
    if (DesktopEntry::hasControlCharacter(text)) {
        throw std::invalid_argument(std::string("control character in the task's ") + what);
    }
    return DesktopEntry::stringValue(text);
}

}  // namespace

std::filesystem::path entryPath(const std::string& name) {
    // A "/" in the name would place the entry in another folder, and an empty name would leave a
    // file called ".desktop".
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        DesktopEntry::hasControlCharacter(name)) {
        throw std::invalid_argument("unusable task name");
    }
    return Core::BaseDirs::configHome() / "autostart" / (name + ".desktop");
}

std::string entryText(const std::string& name, const std::string& author, const std::string& description,
                      std::chrono::seconds delay, const std::filesystem::path& executable) {
    // A zero or negative delay falls back to the default: seconds(0) gives 30, seconds(45) gives
    // 45.
    const long long seconds = delay.count() > 0 ? static_cast<long long>(delay.count()) : kDefaultDelaySeconds;
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=" + entryValue(name, "name") + "\n";
    text += "Comment=" + entryValue(description, "description") + "\n";
    text += "X-Zelk-Author=" + entryValue(author, "author") + "\n";
    // The executable is checked here rather than through entryValue because it is written as a
    // command word by execValue, not as a string value.
    if (DesktopEntry::hasControlCharacter(executable.string())) {
        throw std::invalid_argument("control character in the task's executable");
    }
    text += "Exec=" + DesktopEntry::execValue({executable.string()}) + "\n";
    text += "Terminal=false\n";
    text += "NoDisplay=true\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    text += "X-GNOME-Autostart-Delay=" + std::to_string(seconds) + "\n";
    return text;
}

bool isTaskExists(const std::string& name) {
    try {
        std::error_code error;
        // The error_code overload makes an unreadable path count as absent instead of throwing; a
        // directory with the entry's name also counts as absent.
        bool exists = std::filesystem::is_regular_file(entryPath(name), error);
        if (!exists) Core::Logger::Log("Error getting the task.");
        else Core::Logger::Log("\nSuccess! The task is existed.\n");
        return exists;
    } catch (const std::exception& failure) {
        Core::Logger::Log(failure.what());
        return false;
    }
}

bool registerExecuteOnLogInTask(const std::string& name, const std::string& author,
                                const std::string& description, const std::chrono::seconds& delay,
                                const std::filesystem::path& executable) {
    try {
        const std::filesystem::path path = entryPath(name);
        const std::string text = entryText(name, author, description, delay, executable);
        std::error_code error;
        // The autostart folder may not exist yet; creating it first lets the write below succeed.
        Core::FileUtil::createDirectories(path.parent_path(), error);
        if (error) {
            Core::Logger::Log("Error saving the Task. " + error.message());
            return false;
        }
        // Written beside the entry and renamed over it: the old entry stays
        // until the new one is complete.
        error = DesktopEntry::writeAtomically(path, text, 0644);
        if (error) {
            Core::Logger::Log("Error saving the Task. " + error.message());
            return false;
        }
        Core::Logger::Log("Success! the task successfully registered.");
        return true;
    } catch (const std::exception& failure) {
        Core::Logger::Log(failure.what());
        return false;
    }
}

bool unregisterTask(const std::string& name) {
    try {
        std::error_code error;
        // remove sets no error when the file is absent, so a missing entry still counts as
        // success.
        std::filesystem::remove(entryPath(name), error);
        if (error) {
            Core::Logger::Log("Error deleting the task. " + error.message());
            return false;
        }
        Core::Logger::Log("Success! The task successfully was deleted.");
        return true;
    } catch (const std::exception& failure) {
        Core::Logger::Log(failure.what());
        return false;
    }
}

}  // namespace ZELK::Platform::TaskSchedulerUtil
