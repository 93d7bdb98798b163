/*
 * Writes output to a uniquely named temporary file beside the target and moves it over the target
 * only on a successful commit(). The constructor takes the permission bits of an existing regular
 * target and creates the temporary file exclusively, trying up to 16 random names. commit()
 * flushes, optionally fsyncs, closes and renames. discard(), which the destructor also calls,
 * closes the stream and unlinks whatever temporary file is still recorded. Once a commit succeeds
 * tempPath_ is empty, so the destructor leaves the renamed file alone.
 */
#include "platform/bsdiff/atomic_output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace ZELK::Platform::BsdiffDetail {
namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return "";
    }
    // The trailing slash is kept so the folder and a file name can simply be joined: "a/b.bin"
    // gives "a/", and a bare name gives "", which puts the temporary file in the working
    // directory.
    return path.substr(0, slash + 1);
}

std::string randomSuffix() {
    std::uint64_t value = 0;
    // If getrandom falls short, the process id and a stack address are mixed into a fallback
    // value; O_EXCL still catches collisions.
    if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
        value = static_cast<std::uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull ^
                reinterpret_cast<std::uintptr_t>(&value);
    }
    static const char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    // Fills the 16 hex digits from the lowest nibble upwards.
    for (char& c : text) {
        c = digits[value & 0xF];
        value >>= 4;
    }
    return text;
}

}  // namespace

AtomicOutputFile::AtomicOutputFile(std::string target, bool durable) : target_(std::move(target)), durable_(durable) {
    // Replacing a file must not drop e.g. its executable bit.
    mode_t mode = 0666;
    struct stat existing {};
    // Only a regular file lends its mode; a missing target or another kind of file keeps 0666,
    // which the umask reduces.
    const bool keepMode = ::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (keepMode) {
        mode = existing.st_mode & 07777;
    }
    const std::string folder = folderOf(target_);
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tempPath_ = folder + ".zelk-" + randomSuffix() + ".tmp";
        fd = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        // Only a name clash is retried; any other error stops the loop and leaves errno for the
        // caller.
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        // Cleared so discard() never unlinks a path this object did not create.
        tempPath_.clear();
        return;
    }
    if (keepMode) {
        ::fchmod(fd, mode);  // best effort: undoes the umask; the file works either way
    }
    stream_ = ::fdopen(fd, "wb");
    if (stream_ == nullptr) {
        // errno is saved because close and unlink may overwrite the reason fdopen failed.
        const int error = errno;
        ::close(fd);
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
        errno = error;
    }
}

AtomicOutputFile::~AtomicOutputFile() { discard(); }

void AtomicOutputFile::discard() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

bool AtomicOutputFile::commit() {
    if (stream_ == nullptr) {
        return false;
    }
    // fflush must succeed before fsync can reach the data, and ferror also catches write errors
    // from earlier fwrite calls.
    bool ok = std::fflush(stream_) == 0 && std::ferror(stream_) == 0 && (!durable_ || ::fsync(::fileno(stream_)) == 0);
    std::FILE* stream = stream_;
    // stream_ is cleared before fclose so discard() cannot close the stream twice, even when
    // fclose fails.
    stream_ = nullptr;
    ok = std::fclose(stream) == 0 && ok;
    if (ok && ::rename(tempPath_.c_str(), target_.c_str()) == 0) {
        tempPath_.clear();
        return true;
    }
    discard();
    return false;
}

}  // namespace ZELK::Platform::BsdiffDetail
