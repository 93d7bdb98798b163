#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

#include "core/sha1_compress.h"

namespace ZELK::Core {

// Streaming SHA-1 of files, read in 1 MiB blocks. The result is 40
// lower-case hex digits. Another thread may stop a hash through an abort
// flag, which is tested before every read. Blocks go through the fastest
// compression this processor has (the x86 SHA extensions where present).
//
// One object per hash; not shared between threads (the static functions make
// their own).
class SHA1 {
public:
    // `abortFlag` (may be null) is not owned and must outlive the object.
    explicit SHA1(const std::atomic<bool>* abortFlag = nullptr,
                  Sha1Compress::Function compress = Sha1Compress::fastest());

    // "" when the path is missing, not a regular file, cannot be opened, a
    // read fails part-way or the flag stops the hash. Throws
    // std::filesystem::filesystem_error when the path's status cannot be read
    // for a reason other than absence.
    static std::string fromFile(const std::string& path);
    static std::string fromFile(const std::string& path, const std::atomic<bool>* abortFlag);
    static std::string fromFile(const std::string& path, const std::atomic<bool>& abortFlag);

    // True when the stream was read to its end; false when the abort flag
    // stopped it or a read failed (the stream went bad).
    bool updateFromStream(std::istream& in);
    void update(const void* data, std::size_t size);
    // The digest of everything fed so far; the object returns to its
    // initial state.
    std::string finalizeHex();

private:
    void reset();

    const std::atomic<bool>* abortFlag_;
    std::array<std::uint32_t, 5> state_{};
    std::array<unsigned char, 64> pending_{};
    std::size_t pendingSize_ = 0;
    std::uint64_t blockCount_ = 0;
    Sha1Compress::Function compress_;
};

}  // namespace ZELK::Core
