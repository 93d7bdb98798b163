// Stands in for a named mutex as a single-instance mark: flock on
// "<runtime>/<name>.lock" through an O_CLOEXEC descriptor. Not emulated:
// waiting for or owning the mutex.
#include "platform/instance_guard.h"

#include "core/base_dirs.h"
#include "platform/misc.h"
#include "platform/proc_table_linux.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace ZELK::Platform {

std::unique_ptr<InstanceGuard> InstanceGuard::tryTake(const std::string& name, Outcome& outcome) {
    outcome = Outcome::Failed;
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        return nullptr;
    }
    std::filesystem::path path;
    try {
        path = Core::BaseDirs::runtimeDir() / (name + ".lock");
    } catch (const std::system_error&) {
        return nullptr;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        outcome = errno == EWOULDBLOCK ? Outcome::HeldElsewhere : Outcome::Failed;
        ::close(fd);
        return nullptr;
    }
    outcome = Outcome::Taken;
    return std::unique_ptr<InstanceGuard>(new InstanceGuard(fd));
}

// The file stays: removing it would let a later instance lock a new file
// while another still holds the old one.
InstanceGuard::~InstanceGuard() = default;

namespace Misc {
namespace {

std::mutex guardMutex;                    // guards heldGuard
std::unique_ptr<InstanceGuard> heldGuard;  // the process's single-instance mark

bool duplicateUnder(const std::string& name) {
    InstanceGuard::Outcome outcome;
    std::unique_ptr<InstanceGuard> guard = InstanceGuard::tryTake(name, outcome);
    if (outcome != InstanceGuard::Outcome::Taken) {
        // A failure to take the mark for another reason counts as no other
        // instance, so a broken runtime folder never keeps a program from running.
        return outcome == InstanceGuard::Outcome::HeldElsewhere;
    }
    std::lock_guard<std::mutex> lock(guardMutex);
    heldGuard = std::move(guard);
    return false;
}

}  // namespace

bool isDuplicateRun() { return duplicateUnder("ZELK_LAUNCHER_PROGRAM"); }

bool isDuplicateRunEx() {
    std::string stem = std::filesystem::path(ProcTable::imageFileName(ProcTable::selfExePath())).stem().string();
    return !stem.empty() && duplicateUnder(stem);
}

void releaseDuplicateChecker() {
    std::unique_ptr<InstanceGuard> released;
    std::lock_guard<std::mutex> lock(guardMutex);
    released = std::move(heldGuard);
}

}  // namespace Misc
}  // namespace ZELK::Platform
