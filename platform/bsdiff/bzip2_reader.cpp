/*
 * Reads one bzip2 stream of a patch at a given offset, through a separate open of the file.
 * Because each reader has its own file position, the three streams of a patch can be read in any
 * interleaved order. read() succeeds only when exactly the requested count arrives. close() ends
 * the decompressor before closing the file, and the destructor calls it too.
 */
#include "platform/bsdiff/bzip2_reader.h"

#include <climits>

#include "platform/bsdiff/patch_failure.h"

namespace ZELK::Platform::BsdiffDetail {

Bzip2Reader::Bzip2Reader(const std::string& path, std::int64_t offset, const ReaderFailures& failures)
    : file_(path, "rb") {
    if (!file_) {
        throwFailure(failures.open, "fopen(%s)", path.c_str());
    }
    if (fseeko(file_.get(), offset, SEEK_SET) != 0) {
        throwFailure(failures.seek, "fseeko(%s, %lld)", path.c_str(), static_cast<long long>(offset));
    }
    int status = BZ_OK;
    stream_ = BZ2_bzReadOpen(&status, file_.get(), 0, 0, nullptr, 0);
    if (stream_ == nullptr || status != BZ_OK) {
        throwFailure(failures.decompressor, "BZ2_bzReadOpen, bz2err = %d", status);
    }
}

Bzip2Reader::~Bzip2Reader() { close(); }

bool Bzip2Reader::read(std::uint8_t* into, std::int64_t count) {
    // BZ2_bzRead takes an int count, hence the limit.
    if (count < 0 || count > INT_MAX || stream_ == nullptr) {
        return false;
    }
    // A zero count succeeds without calling the library.
    if (count == 0) {
        return true;
    }
    int status = BZ_OK;
    const int got = BZ2_bzRead(&status, stream_, into, static_cast<int>(count));
    // Reaching the stream end is fine only if the full count was delivered.
    return (status == BZ_OK || status == BZ_STREAM_END) && got == count;
}

bool Bzip2Reader::close() {
    if (stream_ != nullptr) {
        int status = BZ_OK;
        // The decompressor's close status is ignored; only the file close decides the result.
        BZ2_bzReadClose(&status, stream_);
        stream_ = nullptr;
    }
    return file_.close();
}

}  // namespace ZELK::Platform::BsdiffDetail
