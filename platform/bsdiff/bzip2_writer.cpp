/*
 * Compresses data into a bzip2 stream on a FILE that the caller owns and keeps open. write() feeds
 * the data in int-sized chunks. finish() completes the stream and throws if that fails. A writer
 * destroyed before finish() abandons its stream instead.
 */
#include "platform/bsdiff/bzip2_writer.h"

#include <algorithm>

#include "platform/bsdiff/patch_failure.h"

namespace ZELK::Platform::BsdiffDetail {
namespace {

// Caps each chunk so the count fits BZ2_bzWrite's int parameter.
constexpr std::int64_t kLargestWrite = 1 << 30;

}  // namespace

Bzip2Writer::Bzip2Writer(std::FILE* file, const WriterFailures& failures) : failures_(failures) {
    int status = BZ_OK;
    // Block size 9 and work factor 0, which makes the library use its default.
    stream_ = BZ2_bzWriteOpen(&status, file, 9, 0, 0);
    if (stream_ == nullptr || status != BZ_OK) {
        throwFailure(failures_.open, "BZ2_bzWriteOpen, bz2err = %d", status);
    }
}

Bzip2Writer::~Bzip2Writer() {
    if (stream_ != nullptr) {
        int status = BZ_OK;
        // The abandon flag discards the unfinished stream without writing its remaining output.
        BZ2_bzWriteClose(&status, stream_, 1, nullptr, nullptr);
    }
}

void Bzip2Writer::write(const std::uint8_t* data, std::int64_t count, int failure) {
    while (count > 0) {
        const int chunk = static_cast<int>(std::min(count, kLargestWrite));
        int status = BZ_OK;
        BZ2_bzWrite(&status, stream_, const_cast<std::uint8_t*>(data), chunk);
        if (status != BZ_OK) {
            // A nonzero per-call failure number takes precedence over the writer's own write
            // failure.
            throwFailure(failure != 0 ? failure : failures_.write, "BZ2_bzWrite, bz2err = %d", status);
        }
        data += chunk;
        count -= chunk;
    }
}

void Bzip2Writer::finish() {
    int status = BZ_OK;
    BZFILE* stream = stream_;
    // stream_ is cleared first so the destructor will not close the stream again if this close
    // throws.
    stream_ = nullptr;
    BZ2_bzWriteClose(&status, stream, 0, nullptr, nullptr);
    if (status != BZ_OK) {
        throwFailure(failures_.close, "BZ2_bzWriteClose, bz2err = %d", status);
    }
}

}  // namespace ZELK::Platform::BsdiffDetail
