#pragma once

#include <bzlib.h>

#include <cstdint>
#include <string>

#include "platform/bsdiff/c_file.h"

namespace ZELK::Platform::BsdiffDetail {

// Failure numbers of the steps of opening one stream reader.
struct ReaderFailures {
    int open;
    int seek;
    int decompressor;
};

// One bzip2 stream of a patch file, read through its own open of the file.
// Not thread-safe.
class Bzip2Reader {
public:
    // Opens `path`, seeks to `offset` and starts decompressing; throws the
    // numbered failure of the step that fails.
    Bzip2Reader(const std::string& path, std::int64_t offset, const ReaderFailures& failures);
    ~Bzip2Reader();
    Bzip2Reader(const Bzip2Reader&) = delete;
    Bzip2Reader& operator=(const Bzip2Reader&) = delete;

    // False when the stream is corrupt or ends before `count` bytes; count is
    // at most 2^31 - 1.
    bool read(std::uint8_t* into, std::int64_t count);

    // Ends the decompressor and closes the file; false when the close fails.
    bool close();

private:
    CFile file_;
    BZFILE* stream_ = nullptr;
};

}  // namespace ZELK::Platform::BsdiffDetail
