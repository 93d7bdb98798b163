#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ZELK::Platform::BsdiffTest {

// Deterministic content: `size` bytes drawn from a small vocabulary of words,
// so that it compresses and repeats like real program files do.
std::string generatedContent(std::size_t size, std::uint64_t seed);

// `base` with about one byte in `every` changed, plus a few inserted and
// removed runs.
std::string editedCopy(const std::string& base, std::size_t every, std::uint64_t seed);

// Writes "old" (generated) and "new" (an edited copy) into `folder` and diffs
// them into "patch" there; returns the new content.
std::string writePatchedPair(const std::filesystem::path& folder, std::size_t size, std::size_t every,
                             std::uint64_t seed);

// One complete bzip2 stream of `bytes`.
std::string bzip2(const std::string& bytes);

// A patch assembled by hand: header fields as given, streams compressed from
// the given plain bytes unless raw (already compressed, possibly corrupt)
// streams are set.
struct HandPatch {
    std::vector<std::int64_t> triples;  // x, y, z, x, y, z, ...
    std::string diff;
    std::string extra;
    std::int64_t newSize = 0;

    std::string build() const;
    // Header with explicit lengths around the given compressed streams.
    static std::string assemble(std::int64_t ctrlLen, std::int64_t diffLen, std::int64_t newSize,
                                const std::string& streams);
};

std::string encodeTriples(const std::vector<std::int64_t>& values);

// Names in `folder`, sorted; for checking that nothing was left behind.
std::vector<std::string> listFolder(const std::filesystem::path& folder);

}  // namespace ZELK::Platform::BsdiffTest
