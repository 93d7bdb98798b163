#pragma once

namespace ZELK::Core {

// Owns one POSIX file descriptor and closes it exactly once: on reset(), on
// close() or when the owner goes. Move-only; -1 means "none". Not
// synchronised: one thread at a time per owner.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the held descriptor (if any) and holds `fd` instead.
    void reset(int fd = -1) noexcept;
    // Closes now; false when close(2) reported an error, which for a written
    // file can be a late write failure. True when nothing was held.
    bool close() noexcept;

private:
    int fd_ = -1;
};

}  // namespace ZELK::Core
