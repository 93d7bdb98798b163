#include "platform/bsdiff/bsdiff.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "platform/bsdiff/atomic_output_file.h"
#include "platform/bsdiff/bzip2_reader.h"
#include "platform/bsdiff/c_file.h"
#include "platform/bsdiff/patch_failure.h"
#include "platform/bsdiff/patch_format.h"
#include "platform/bsdiff/whole_file.h"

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

// Adds the old bytes under [oldPos, oldPos + count) to `into`, skipping
// positions outside the old content. 0 <= count <= INT_MAX; oldPos is any value.
void addOldBytes(std::uint8_t* into, std::int64_t count, const std::uint8_t* old, std::int64_t oldSize,
                 std::int64_t oldPos) {
    if (oldPos >= oldSize || oldPos <= -count) {
        return;  // no old byte under the range; also keeps the sums below in range
    }
    const std::int64_t first = oldPos < 0 ? -oldPos : 0;
    const std::int64_t last = std::min(count, oldSize - oldPos);
    for (std::int64_t i = first; i < last; ++i) {
        into[i] = static_cast<std::uint8_t>(into[i] + old[oldPos + i]);
    }
}

// The old position may go anywhere a 64-bit position reaches, far outside the
// old file included; only a move past that range is corrupt.
bool movePosition(std::int64_t& oldPos, std::int64_t by) { return !__builtin_add_overflow(oldPos, by, &oldPos); }

int applyPatch(const std::string& oldFile, const std::string& newFile, const std::string& patchFile,
               bool& stop, std::optional<std::int64_t> expectedNewSize) {
    if (oldFile.empty() || newFile.empty() || patchFile.empty()) {
        throwFailure(1, "filename null");
    }
    const Header header = readHeader(patchFile, expectedNewSize);
    requireRoomFor(newFile, header.newSize);

    Bzip2Reader control(patchFile, BsdiffFormat::kHeaderSize, {8, 9, 10});
    Bzip2Reader diff(patchFile, BsdiffFormat::kHeaderSize + header.ctrlLen, {11, 12, 13});
    Bzip2Reader extra(patchFile, BsdiffFormat::kHeaderSize + header.ctrlLen + header.diffLen, {14, 15, 16});

    const WholeFile old = readWholeFile(oldFile, {17, 18, 19, 20, 1});
    const std::int64_t newSize = header.newSize;
    HeapBytes newBytes = allocateBytes(newSize);
    if (!newBytes) {
        throwFailure(21, "Malloc failed :%s", newFile.c_str());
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
        if (x < 0 || x > INT_MAX || !diff.read(newBytes.get() + newPos, x)) {
            throwFailure(24, "%s", kCorrupt);
        }
        addOldBytes(newBytes.get() + newPos, x, old.bytes.get(), old.size, oldPos);
        newPos += x;
        if (!movePosition(oldPos, x)) {
            throwFailure(22, "%s", kCorrupt);
        }

        if (y > newSize - newPos) {
            throwFailure(25, "%s", kCorrupt);
        }
        if (y < 0 || y > INT_MAX || !extra.read(newBytes.get() + newPos, y)) {
            throwFailure(26, "%s", kCorrupt);
        }
        newPos += y;
        if (!movePosition(oldPos, z)) {
            throwFailure(22, "%s", kCorrupt);
        }
    }

    const bool closed = control.close() & diff.close() & extra.close();
    if (!closed) {
        throwFailure(27, "fclose(%s)", patchFile.c_str());
    }

    AtomicOutputFile out(newFile);
    if (!out.isOpen()) {
        throwFailure(28, "Create failed :%s", newFile.c_str());
    }
    const auto size = static_cast<std::size_t>(newSize);
    if (std::fwrite(newBytes.get(), 1, size, out.stream()) != size) {
        throwFailure(29, "Write failed :%s", newFile.c_str());
    }
    if (!out.commit()) {
        throwFailure(30, "Close failed :%s", newFile.c_str());
    }
    return 0;
}

}  // namespace

int bspatch(const std::string& oldFile, const std::string& newFile, const std::string& patchFile, bool& stop) {
    return applyPatch(oldFile, newFile, patchFile, stop, std::nullopt);
}

int bspatch(const std::string& oldFile, const std::string& newFile, const std::string& patchFile, bool& stop,
            std::int64_t expectedNewSize) {
    return applyPatch(oldFile, newFile, patchFile, stop, expectedNewSize);
}

}  // namespace ZELK::Platform::Misc
