/*
 * Builds a suffix array of the old content with divsufsort and answers longest-match queries by
 * binary search over it. The constructor picks 32-bit or 64-bit indexes by content size, puts the
 * empty suffix in slot 0 and the sorted suffixes after it, and longestMatch dispatches on
 * whichever array was filled. Any allocation or sort failure prints to stderr and then throws
 * failure 6 through throwFailure, so a constructed object always holds a complete array. The old
 * content is only borrowed and is read again by every search.
 */
#include "platform/bsdiff/suffix_array.h"

#include <divsufsort.h>
#include <divsufsort64.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/bsdiff/patch_failure.h"

namespace ZELK::Platform::BsdiffDetail {
namespace {

constexpr int kNoMemory = 6;

// Compares eight bytes at a time; on a mismatch the lowest set bit of the XOR marks the first
// differing byte on a little-endian host. Example: words equal in bytes 0 to 2 and different in
// byte 3 give a lowest set bit between 24 and 31, and dividing by 8 gives 3.
std::int64_t commonPrefix(const std::uint8_t* a, std::int64_t aSize, const std::uint8_t* b, std::int64_t bSize) {
    const std::int64_t limit = std::min(aSize, bSize);
    std::int64_t i = 0;
    for (; i + 8 <= limit; i += 8) {
        std::uint64_t wa;
        std::uint64_t wb;
        std::memcpy(&wa, a + i, 8);
        std::memcpy(&wb, b + i, 8);
        if (wa != wb) {
            return i + __builtin_ctzll(wa ^ wb) / 8;  // little-endian: first differing byte
        }
    }
    // The last up to seven bytes, and all of an input shorter than eight, are compared one at a
    // time.
    while (i < limit && a[i] == b[i]) {
        ++i;
    }
    return i;
}

// Binary search over sorted indexes: st moves while the suffix at mid sorts below the text, en
// otherwise, so the text ends up between sorted[st] and sorted[en]. With oldSize 0 the loop is
// skipped and both ends are slot 0, the empty suffix, giving a match of length 0.
template <typename Index>
std::int64_t search(const Index* sorted, const std::uint8_t* old, std::int64_t oldSize,
                    const std::uint8_t* text, std::int64_t textSize, std::int64_t& pos) {
    std::int64_t st = 0;
    std::int64_t en = oldSize;
    while (en - st > 1) {
        const std::int64_t mid = st + (en - st) / 2;
        const std::int64_t at = sorted[mid];
        // Comparing only as far as both reach makes a suffix that is a prefix of the text compare
        // equal, which moves en.
        const auto length = static_cast<std::size_t>(std::min(oldSize - at, textSize));
        if (std::memcmp(old + at, text, length) < 0) {
            st = mid;
        } else {
            en = mid;
        }
    }
    // Only the two suffixes left bracketing the text are measured in full.
    const std::int64_t atSt = sorted[st];
    const std::int64_t atEn = sorted[en];
    const std::int64_t lenSt = commonPrefix(old + atSt, oldSize - atSt, text, textSize);
    const std::int64_t lenEn = commonPrefix(old + atEn, oldSize - atEn, text, textSize);
    if (lenSt > lenEn) {
        pos = atSt;
        return lenSt;
    }
    pos = atEn;
    return lenEn;
}

template <typename Index>
std::unique_ptr<Index[], FreeDeleter> allocateIndexes(std::int64_t count) {
    // Null when count times the index width would overflow size_t; a failed malloc is null as
    // well.
    if (static_cast<std::uint64_t>(count) > std::numeric_limits<std::size_t>::max() / sizeof(Index)) {
        return nullptr;
    }
    return std::unique_ptr<Index[], FreeDeleter>(
        static_cast<Index*>(std::malloc(static_cast<std::size_t>(count) * sizeof(Index))));
}

[[noreturn]] void failNoMemory() {
    // Printed before throwing, so the message is seen even where the exception is caught without
    // reporting.
    std::fputs("fail memory realloc!\n", stderr);
    throwFailure(kNoMemory, "Malloc failed :suffix array");
}

}  // namespace

// old is borrowed; the constructor fills exactly one of narrow and wide or throws.
struct SuffixArray::Impl {
    const std::uint8_t* old;
    std::int64_t oldSize;
    std::unique_ptr<std::int32_t[], FreeDeleter> narrow;
    std::unique_ptr<std::int64_t[], FreeDeleter> wide;
};

SuffixArray::SuffixArray(const std::uint8_t* old, std::int64_t oldSize)
    : impl_(std::make_unique<Impl>(Impl{old, oldSize, nullptr, nullptr})) {
    // Slot 0 holds the empty suffix, which sorts before every other.
    if (oldSize < std::numeric_limits<std::int32_t>::max()) {
        // Below INT32_MAX every stored index, up to oldSize in slot 0, fits in 32 bits; the array
        // holds oldSize + 1 entries.
        impl_->narrow = allocateIndexes<std::int32_t>(oldSize + 1);
        if (!impl_->narrow) {
            failNoMemory();
        }
        impl_->narrow[0] = static_cast<std::int32_t>(oldSize);
        // Empty content skips divsufsort and keeps only the empty suffix; otherwise slots 1 to
        // oldSize are filled, and a nonzero result is reported as out of memory.
        if (oldSize > 0 && divsufsort(old, impl_->narrow.get() + 1, static_cast<saidx_t>(oldSize)) != 0) {
            failNoMemory();
        }
    } else {
        impl_->wide = allocateIndexes<std::int64_t>(oldSize + 1);
        if (!impl_->wide) {
            failNoMemory();
        }
        impl_->wide[0] = oldSize;
        // This branch runs only for content of at least INT32_MAX bytes, so no empty check is
        // needed.
        if (divsufsort64(old, impl_->wide.get() + 1, oldSize) != 0) {
            failNoMemory();
        }
    }
}

SuffixArray::~SuffixArray() = default;

std::int64_t SuffixArray::longestMatch(const std::uint8_t* text, std::int64_t textSize, std::int64_t& pos) const {
    // narrow is null exactly when the constructor took the 64-bit path.
    if (impl_->narrow) {
        return search(impl_->narrow.get(), impl_->old, impl_->oldSize, text, textSize, pos);
    }
    return search(impl_->wide.get(), impl_->old, impl_->oldSize, text, textSize, pos);
}

}  // namespace ZELK::Platform::BsdiffDetail
