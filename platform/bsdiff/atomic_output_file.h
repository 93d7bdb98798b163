#pragma once

#include <cstdio>
#include <string>

namespace ZELK::Platform::BsdiffDetail {

// An output file that appears under its name only when complete: bytes go to a
// temporary file in the target's folder, which commit() renames over the
// target. Until then an existing target stays untouched; the temporary file
// is removed when the object goes away uncommitted. A target that already
// exists keeps its permission bits. Not thread-safe.
class AtomicOutputFile {
public:
    // Check isOpen() afterwards; errno tells why creation failed. Without
    // `durable` the commit does not wait for the disk: the caller syncs
    // once for many files.
    explicit AtomicOutputFile(std::string target, bool durable = true);
    ~AtomicOutputFile();
    AtomicOutputFile(const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

    bool isOpen() const { return stream_ != nullptr; }
    std::FILE* stream() const { return stream_; }

    // Flushes to disk, closes and renames into place. False on any failure,
    // after which the temporary file is gone and the target untouched.
    bool commit();

private:
    void discard();

    std::string target_;
    std::string tempPath_;
    std::FILE* stream_ = nullptr;
    bool durable_ = true;
};

}  // namespace ZELK::Platform::BsdiffDetail
