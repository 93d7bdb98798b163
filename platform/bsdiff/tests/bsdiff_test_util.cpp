/*
 * Builds deterministic inputs and hand-made patches for the bsdiff tests. Content comes from
 * seeded generators, so one seed always gives the same bytes; writePatchedPair passes generated
 * content and an edited copy of it to bsdiff on disk. HandPatch lays out the header and compresses
 * its control, diff and extra bytes with bzip2, letting a test put any value into any field, while
 * assemble takes streams already compressed, or corrupted, by the caller.
 */
#include "platform/bsdiff/tests/bsdiff_test_util.h"

#include <bzlib.h>

#include <algorithm>
#include <random>
#include <stdexcept>

#include "platform/bsdiff/bsdiff.h"
#include "platform/bsdiff/patch_format.h"
#include "testsupport/isolated_env.h"

namespace ZELK::Platform::BsdiffTest {

std::string generatedContent(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<std::string> words;
    // A vocabulary of 512 random words, each 1 to 24 bytes, which the content then repeats.
    for (int w = 0; w < 512; ++w) {
        std::string word(1 + random() % 24, '\0');
        for (char& c : word) {
            c = static_cast<char>(random() % 256);
        }
        words.push_back(word);
    }
    std::string content;
    content.reserve(size + 32);
    while (content.size() < size) {
        content += words[random() % words.size()];
    }
    // The last word usually overshoots, so the result is cut back to exactly size bytes.
    content.resize(size);
    return content;
}

std::string editedCopy(const std::string& base, std::size_t every, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string edited = base;
    if (edited.empty()) {
        return edited;
    }
    // size / every single-byte changes at random positions, which may repeat; every must not be
    // zero. Example: 1000 bytes with every 100 gives 10 changes.
    for (std::size_t changes = edited.size() / every; changes > 0; --changes) {
        edited[random() % edited.size()] = static_cast<char>(random() % 256);
    }
    // Four runs of one letter each, 'a' to 'd' and 1 to 300 long, are inserted, each followed by a
    // cut of up to 200 bytes clamped to the end of the content.
    for (int run = 0; run < 4; ++run) {
        const std::size_t at = random() % edited.size();
        edited.insert(at, std::string(1 + random() % 300, static_cast<char>('a' + run)));
        const std::size_t cut = random() % edited.size();
        edited.erase(cut, std::min<std::size_t>(1 + random() % 200, edited.size() - cut));
    }
    return edited;
}

std::string writePatchedPair(const std::filesystem::path& folder, std::size_t size, std::size_t every,
                             std::uint64_t seed) {
    const std::string oldBytes = generatedContent(size, seed);
    const std::string newBytes = editedCopy(oldBytes, every, seed + 1);
    TestSupport::writeFile(folder / "old", oldBytes);
    TestSupport::writeFile(folder / "new", newBytes);
    // bsdiff reports some failures by return value; here any of them stops the test setup.
    if (Misc::bsdiff(folder / "old", folder / "new", folder / "patch") != 0) {
        throw std::runtime_error("bsdiff refused the pair");
    }
    return newBytes;
}

std::string bzip2(const std::string& bytes) {
    // bzip2's worst-case output bound, input plus 1% plus 600 bytes; size is then updated to the
    // real length.
    unsigned int size = static_cast<unsigned int>(bytes.size() + bytes.size() / 100 + 600);
    std::string out(size, '\0');
    // Block size 9, verbosity 0 and the default work factor, matching what the writer uses.
    const int status = BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(bytes.data()),
                                                static_cast<unsigned int>(bytes.size()), 9, 0, 0);
    if (status != BZ_OK) {
        throw std::runtime_error("bzip2 compression failed");
    }
    out.resize(size);
    return out;
}

std::string encodeTriples(const std::vector<std::int64_t>& values) {
    // Each value takes 8 bytes in the patch's sign-magnitude offset form.
    std::string out(values.size() * 8, '\0');
    for (std::size_t i = 0; i < values.size(); ++i) {
        BsdiffFormat::encodeOffset(values[i], reinterpret_cast<std::uint8_t*>(out.data() + i * 8));
    }
    return out;
}

std::string HandPatch::assemble(std::int64_t ctrlLen, std::int64_t diffLen, std::int64_t newSize,
                                const std::string& streams) {
    // Magic plus three offsets makes the 32-byte header; the streams follow it unchanged.
    std::string header(BsdiffFormat::kMagic, sizeof BsdiffFormat::kMagic);
    header += encodeTriples({ctrlLen, diffLen, newSize});
    return header + streams;
}

std::string HandPatch::build() const {
    // The header holds only the control and diff lengths; the extra stream is whatever follows, so
    // it needs none.
    const std::string control = bzip2(encodeTriples(triples));
    const std::string diffStream = bzip2(diff);
    return assemble(static_cast<std::int64_t>(control.size()), static_cast<std::int64_t>(diffStream.size()),
                    newSize, control + diffStream + bzip2(extra));
}

std::vector<std::string> listFolder(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator order is unspecified; sorting makes listings comparable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace ZELK::Platform::BsdiffTest
