/*
 * Closes descriptors with close(2); each call leaves -1 held, so an old number is never closed
 * twice.
 */
#include "core/unique_fd.h"

#include <unistd.h>

namespace ZELK::Core {

void UniqueFd::reset(int fd) noexcept {
    // An equal number is not closed, so reset(get()) keeps its live descriptor.
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

bool UniqueFd::close() noexcept {
    if (fd_ < 0) return true;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0;
}

}  // namespace ZELK::Core
