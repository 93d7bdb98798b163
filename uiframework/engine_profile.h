#pragma once

// Stands in for the engine's cache folder beside the executable: a profile
// per program under "$XDG_DATA_HOME/ZELK_Launcher/cache/<program>", held with
// flock because a second Chromium on one profile exits at once (the updater
// and the launcher run side by side). When the profile is taken, or cannot
// be made, a temporary one under the runtime folder serves and is removed
// afterwards; it is held with flock on "<folder>.lock" too, so each start
// removes the temporary profiles a killed host left behind. Not emulated:
// sharing one profile between processes.

#include <filesystem>
#include <memory>
#include <string>

namespace ZELK::UI {

class EngineProfile {
public:
    // Never null: the program's profile, or a temporary one. Removes the
    // temporary profiles no process holds first. Throws std::system_error
    // when not even a temporary one can be made.
    static std::unique_ptr<EngineProfile> acquire(const std::string& program);

    ~EngineProfile();
    EngineProfile(const EngineProfile&) = delete;
    EngineProfile& operator=(const EngineProfile&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    bool isTemporary() const { return temporary_; }

    // The program's own profile folder.
    static std::filesystem::path programFolder(const std::string& program);

private:
    // A held "<parent>/<prefix>XXXXXX" folder; null when none can be made.
    static std::unique_ptr<EngineProfile> makeTemporary(const std::filesystem::path& parent, const std::string& prefix);

    EngineProfile(std::filesystem::path folder, int lockFd, bool temporary)
        : folder_(std::move(folder)), lockFd_(lockFd), temporary_(temporary) {}

    std::filesystem::path folder_;
    int lockFd_;
    bool temporary_;
};

}  // namespace ZELK::UI
