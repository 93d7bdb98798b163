#pragma once

// Stands in for a named mutex used as a single-instance mark: an exclusive
// flock(LOCK_EX|LOCK_NB) on "<runtime>/<name>.lock", held through a
// descriptor opened with O_CLOEXEC, so the mark ends with the process (or the
// guard) and children do not inherit it. Not emulated: mutex ownership and
// waiting, names shared between users (the runtime folder is per user).

#include <memory>
#include <string>

#include "core/unique_fd.h"

namespace ZELK::Platform {

// One held single-instance mark. Thread-safe: immutable after creation.
class InstanceGuard {
public:
    enum class Outcome {
        Taken,        // this process now holds the mark
        HeldElsewhere,  // another instance (or another guard of this process) holds it
        Failed,       // the lock file could not be opened or locked
    };

    // Tries to take the mark `name` (a plain file name, not empty).
    static std::unique_ptr<InstanceGuard> tryTake(const std::string& name, Outcome& outcome);

    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

private:
    explicit InstanceGuard(int fd) : fd_(fd) {}
    Core::UniqueFd fd_;  // holds the lock until the guard goes
};

}  // namespace ZELK::Platform
