#include "uiframework/engine_profile.h"

#include "core/base_dirs.h"
#include "uiframework/ui_utilities.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace ZELK::UI {

std::filesystem::path EngineProfile::programFolder(const std::string& program) {
    return Core::BaseDirs::dataHome() / "ZELK_Launcher" / "cache" / program;
}

std::unique_ptr<EngineProfile> EngineProfile::acquire(const std::string& program) {
    const std::filesystem::path folder = programFolder(program);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec) {
        const std::string lockPath = folder.string() + ".lock";
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return std::unique_ptr<EngineProfile>(new EngineProfile(folder, fd, false));
        }
        if (fd >= 0) ::close(fd);
        debugLog("engine profile %s is in use; using a temporary one\n", folder.c_str());
    } else {
        debugLog("engine profile %s: %s; using a temporary one\n", folder.c_str(), ec.message().c_str());
    }
    std::string pattern = (Core::BaseDirs::runtimeDir() / "profile-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        pattern = (Core::BaseDirs::tempDir() / "zelk-profile-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    return std::unique_ptr<EngineProfile>(new EngineProfile(pattern, -1, true));
}

EngineProfile::~EngineProfile() {
    if (lockFd_ >= 0) ::close(lockFd_);
    if (temporary_) {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
}

}  // namespace ZELK::UI
