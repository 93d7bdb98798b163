#pragma once

#include <bzlib.h>

#include <cstdint>
#include <cstdio>

namespace ZELK::Platform::BsdiffDetail {

// Failure numbers of one compressed stream's open, writes and close.
struct WriterFailures {
    int open;
    int write;
    int close;
};

// One bzip2 stream (block size 9, default work factor) appended to an open
// file that it does not own. Not thread-safe.
class Bzip2Writer {
public:
    // Throws failures.open when the compressor cannot be started.
    Bzip2Writer(std::FILE* file, const WriterFailures& failures);
    ~Bzip2Writer();
    Bzip2Writer(const Bzip2Writer&) = delete;
    Bzip2Writer& operator=(const Bzip2Writer&) = delete;

    // Compresses `count` bytes, in chunks the library accepts; throws
    // `failure` (failures.write by default) on error.
    void write(const std::uint8_t* data, std::int64_t count, int failure = 0);

    // Finishes the stream; throws failures.close on error.
    void finish();

private:
    BZFILE* stream_ = nullptr;
    WriterFailures failures_;
};

}  // namespace ZELK::Platform::BsdiffDetail
