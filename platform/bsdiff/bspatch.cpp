#include "platform/bsdiff/bsdiff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "platform/bsdiff/atomic_output_file.h"
#include "platform/bsdiff/bzip2_reader.h"
#include "platform/bsdiff/c_file.h"
#include "platform/bsdiff/patch_failure.h"
#include "platform/bsdiff/patch_format.h"

namespace ZELK::Platform::Misc {
namespace {

using namespace BsdiffDetail;
using BsdiffFormat::decodeOffset;

constexpr const char* kCorrupt = "Corrupt patch\n";

struct Header {
    std::int64_t ctrlLen;
    std::int64_t diffLen;
    std::int64_t newSize;
};

// Reads and checks the header. Lengths must be non-negative and the two
// streams they place must lie inside the file, so no later seek or sum can
// overflow; a caller's expected size is enforced before anything is allocated.
Header readHeader(const std::string& patchFile, std::optional<std::int64_t> expectedNewSize) {
    CFile file(patchFile, "rb");
    if (!file) {
        throwFailure(2, "fopen(%s)", patchFile.c_str());
    }
    std::uint8_t bytes[BsdiffFormat::kHeaderSize];
    if (std::fread(bytes, 1, sizeof bytes, file.get()) != sizeof bytes) {
        if (std::feof(file.get())) {
            throwFailure(3, "%s", kCorrupt);
        }
        throwFailure(4, "fread(%s)", patchFile.c_str());
    }
    if (!BsdiffFormat::hasMagic(bytes)) {
        throwFailure(5, "%s", kCorrupt);
    }
    const Header header{decodeOffset(bytes + 8), decodeOffset(bytes + 16), decodeOffset(bytes + 24)};
    struct stat info {};
    if (::fstat(::fileno(file.get()), &info) != 0) {
        throwFailure(4, "fread(%s)", patchFile.c_str());
    }
    const std::int64_t streamRoom = static_cast<std::int64_t>(info.st_size) - BsdiffFormat::kHeaderSize;
    if (header.ctrlLen < 0 || header.diffLen < 0 || header.newSize < 0 || header.ctrlLen > streamRoom ||
        header.diffLen > streamRoom - header.ctrlLen ||
        (expectedNewSize && header.newSize != *expectedNewSize)) {
        throwFailure(6, "%s", kCorrupt);
    }
    if (!file.close()) {
        throwFailure(7, "fclose(%s)", patchFile.c_str());
    }
    return header;
}

// A header is no reason to allocate: the new content must fit on the target's
// file system (it is written there in full), so a size beyond its free space
// fails before any memory is taken for it.
void requireRoomFor(const std::string& newFile, std::int64_t newSize) {
    const std::filesystem::path folder = std::filesystem::path(newFile).parent_path();
    struct statvfs room {};
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &room) != 0) {
        throwFailure(28, "Create failed :%s", newFile.c_str());
    }
    const unsigned long long freeBytes = static_cast<unsigned long long>(room.f_bavail) * room.f_frsize;
    if (static_cast<unsigned long long>(newSize) > freeBytes) {
        throwFailure(21, "No space for %lld bytes :%s", static_cast<long long>(newSize), newFile.c_str());
    }
}

bool stopRequested(bool& stop) {
    // Written by the owning service's thread while the patch runs.
    return std::atomic_ref<bool>(stop).load(std::memory_order_relaxed);
}

// The old content, read piece by piece where the patch asks for it, so
// memory stays one piece whatever the file's size. Not thread-safe.
class OldContent {
public:
    // `fd` is not owned; throws failure 17 when it is no regular file.
    OldContent(int fd, std::string shown, std::int64_t pieceSize) : fd_(fd), shown_(std::move(shown)) {
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            throwFailure(17, "Open failed :%s", shown_.c_str());
        }
        size_ = static_cast<std::int64_t>(info.st_size);
        buffer_ = allocateBytes(std::min(size_, pieceSize));
        if (size_ > 0 && !buffer_) {
            throwFailure(19, "Malloc failed :%s", shown_.c_str());
        }
    }

    // Adds the old bytes under [oldPos, oldPos + count) to `into`, skipping
    // positions outside the old content. 0 <= count <= the piece size;
    // oldPos is any value. Throws failure 20 when a read fails.
    void addTo(std::uint8_t* into, std::int64_t count, std::int64_t oldPos) {
        if (oldPos >= size_ || oldPos <= -count) {
            return;  // no old byte under the range; also keeps the sums below in range
        }
        const std::int64_t first = oldPos < 0 ? -oldPos : 0;
        const std::int64_t last = std::min(count, size_ - oldPos);
        const auto wanted = static_cast<std::size_t>(last - first);
        for (std::size_t done = 0; done < wanted;) {
            const ssize_t n = ::pread(fd_, buffer_.get() + done, wanted - done, static_cast<off_t>(oldPos + first) +
                                                                                     static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throwFailure(20, "Read failed :%s", shown_.c_str());
            done += static_cast<std::size_t>(n);
        }
        for (std::int64_t i = first; i < last; ++i) {
            into[i] = static_cast<std::uint8_t>(into[i] + buffer_[i - first]);
        }
    }

private:
    int fd_;
    std::string shown_;
    std::int64_t size_ = 0;
    HeapBytes buffer_;
};

// The old position may go anywhere a 64-bit position reaches, far outside the
// old file included; only a move past that range is corrupt.
bool movePosition(std::int64_t& oldPos, std::int64_t by) { return !__builtin_add_overflow(oldPos, by, &oldPos); }

// Output is produced and written in pieces of this size, so memory does not
// grow with the file.
constexpr std::int64_t kPiece = 1 << 20;

void writePiece(AtomicOutputFile& out, const std::uint8_t* bytes, std::int64_t count, const std::string& newFile) {
    const auto size = static_cast<std::size_t>(count);
    if (std::fwrite(bytes, 1, size, out.stream()) != size) {
        throwFailure(29, "Write failed :%s", newFile.c_str());
    }
}

int applyPatch(int oldFd, const std::string& oldShown, const std::string& newFile, const std::string& patchFile,
               bool& stop, std::optional<std::int64_t> expectedNewSize) {
    if (oldShown.empty() || newFile.empty() || patchFile.empty()) {
        throwFailure(1, "filename null");
    }
    const Header header = readHeader(patchFile, expectedNewSize);
    requireRoomFor(newFile, header.newSize);

    Bzip2Reader control(patchFile, BsdiffFormat::kHeaderSize, {8, 9, 10});
    Bzip2Reader diff(patchFile, BsdiffFormat::kHeaderSize + header.ctrlLen, {11, 12, 13});
    Bzip2Reader extra(patchFile, BsdiffFormat::kHeaderSize + header.ctrlLen + header.diffLen, {14, 15, 16});

    OldContent old(oldFd, oldShown, kPiece);
    const std::int64_t newSize = header.newSize;
    HeapBytes piece = allocateBytes(std::min(newSize, kPiece));
    if (!piece) {
        throwFailure(21, "Malloc failed :%s", newFile.c_str());
    }
    // Durability is the caller's: a patch step syncs once for all its files.
    AtomicOutputFile out(newFile, false);
    if (!out.isOpen()) {
        throwFailure(28, "Create failed :%s", newFile.c_str());
    }

    std::int64_t newPos = 0;
    std::int64_t oldPos = 0;
    while (newPos < newSize) {
        if (stopRequested(stop)) {
            throwFailure(kPatchStopped, "stop patch");
        }
        std::uint8_t triple[BsdiffFormat::kTripleSize];
        if (!control.read(triple, sizeof triple)) {
            throwFailure(22, "%s", kCorrupt);
        }
        const std::int64_t x = decodeOffset(triple);
        const std::int64_t y = decodeOffset(triple + 8);
        const std::int64_t z = decodeOffset(triple + 16);

        if (x > newSize - newPos) {
            throwFailure(23, "%s", kCorrupt);
        }
        if (x < 0 || x > INT_MAX) {
            throwFailure(24, "%s", kCorrupt);
        }
        std::int64_t at = 0;
        for (std::int64_t done = 0; done < x;) {
            const std::int64_t count = std::min(kPiece, x - done);
            if (!diff.read(piece.get(), count)) {
                throwFailure(24, "%s", kCorrupt);
            }
            if (__builtin_add_overflow(oldPos, done, &at)) {
                throwFailure(22, "%s", kCorrupt);
            }
            old.addTo(piece.get(), count, at);
            writePiece(out, piece.get(), count, newFile);
            done += count;
        }
        newPos += x;
        if (!movePosition(oldPos, x)) {
            throwFailure(22, "%s", kCorrupt);
        }

        if (y > newSize - newPos) {
            throwFailure(25, "%s", kCorrupt);
        }
        if (y < 0 || y > INT_MAX) {
            throwFailure(26, "%s", kCorrupt);
        }
        for (std::int64_t done = 0; done < y;) {
            const std::int64_t count = std::min(kPiece, y - done);
            if (!extra.read(piece.get(), count)) {
                throwFailure(26, "%s", kCorrupt);
            }
            writePiece(out, piece.get(), count, newFile);
            done += count;
        }
        newPos += y;
        if (!movePosition(oldPos, z)) {
            throwFailure(22, "%s", kCorrupt);
        }
    }

    // Every stream is closed, whichever fails.
    const bool controlClosed = control.close();
    const bool diffClosed = diff.close();
    const bool extraClosed = extra.close();
    if (!controlClosed || !diffClosed || !extraClosed) {
        throwFailure(27, "fclose(%s)", patchFile.c_str());
    }
    if (!out.commit()) {
        throwFailure(30, "Close failed :%s", newFile.c_str());
    }
    return 0;
}

// Opens the old file for reading; a missing one fails as the old open did.
int applyPatchByName(const std::string& oldFile, const std::string& newFile, const std::string& patchFile,
                     bool& stop, std::optional<std::int64_t> expectedNewSize) {
    if (oldFile.empty() || newFile.empty() || patchFile.empty()) {
        throwFailure(1, "filename null");
    }
    const int fd = ::open(oldFile.c_str(), O_RDONLY | O_CLOEXEC);
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closer{fd};
    if (fd < 0) {
        // The header is checked first, as before: a corrupt patch says so
        // whatever the old file.
        readHeader(patchFile, expectedNewSize);
        throwFailure(17, "Open failed :%s", oldFile.c_str());
    }
    return applyPatch(fd, oldFile, newFile, patchFile, stop, expectedNewSize);
}

}  // namespace

int bspatch(const std::string& oldFile, const std::string& newFile, const std::string& patchFile, bool& stop) {
    return applyPatchByName(oldFile, newFile, patchFile, stop, std::nullopt);
}

int bspatch(const std::string& oldFile, const std::string& newFile, const std::string& patchFile, bool& stop,
            std::int64_t expectedNewSize) {
    return applyPatchByName(oldFile, newFile, patchFile, stop, expectedNewSize);
}

int bspatch(int oldFileDescriptor, const std::string& oldName, const std::string& newFile,
            const std::string& patchFile, bool& stop, std::int64_t expectedNewSize) {
    return applyPatch(oldFileDescriptor, oldName, newFile, patchFile, stop, expectedNewSize);
}

}  // namespace ZELK::Platform::Misc
