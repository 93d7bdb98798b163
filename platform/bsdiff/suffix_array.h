#pragma once

#include <cstdint>
#include <memory>

namespace ZELK::Platform::BsdiffDetail {

// The sorted suffixes of an old content, the empty suffix first, and the
// longest-match search over them. Indexes are 32-bit below 2 GiB of content
// and 64-bit above. Immutable after construction, so searches may run on
// several threads; the content must outlive the object.
class SuffixArray {
public:
    // Throws failure 6 when memory for the array cannot be had.
    SuffixArray(const std::uint8_t* old, std::int64_t oldSize);
    ~SuffixArray();
    SuffixArray(const SuffixArray&) = delete;
    SuffixArray& operator=(const SuffixArray&) = delete;

    // Length of the longest common prefix of `text` with a suffix of the old
    // content, and in `pos` where that suffix starts. Of two suffixes
    // bracketing the text in sort order the longer match wins; a tie goes to
    // the later one.
    std::int64_t longestMatch(const std::uint8_t* text, std::int64_t textSize, std::int64_t& pos) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ZELK::Platform::BsdiffDetail
