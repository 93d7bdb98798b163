/*
 * Builds a BSDIFF40 patch: both inputs are read whole and a suffix array is built over the old
 * content. scanNewContent then streams control triples into a bzip2 stream while collecting add
 * and literal bytes in two buffers. Those buffers then become the second and third bzip2 streams.
 * The header is first written with zero stream lengths, then rewritten in place once file
 * positions give the compressed sizes. The patch goes through an AtomicOutputFile, so any thrown
 * failure leaves no partial patch.
 */
#include "platform/bsdiff/bsdiff.h"

#include <cstdio>
#include <cstring>

#include "platform/bsdiff/atomic_output_file.h"
#include "platform/bsdiff/bzip2_writer.h"
#include "platform/bsdiff/patch_failure.h"
#include "platform/bsdiff/patch_format.h"
#include "platform/bsdiff/suffix_array.h"
#include "platform/bsdiff/whole_file.h"

namespace ZELK::Platform::Misc {
namespace {

using namespace BsdiffDetail;

// The diff's output: control triples go straight to the compressor, add and
// literal bytes collect in buffers of newSize + 1 bytes each.
struct DiffOutput {
    Bzip2Writer& control;
    std::uint8_t* diff;
    std::uint8_t* extra;
    std::int64_t diffLen = 0;
    std::int64_t extraLen = 0;

    void triple(std::int64_t x, std::int64_t y, std::int64_t z) {
        // Each triple value is encoded and compressed on its own, with failure number 16, 17 or 18
        // so an error names the value being written.
        std::uint8_t bytes[BsdiffFormat::kOffsetSize];
        const std::int64_t values[3] = {x, y, z};
        for (int i = 0; i < 3; ++i) {
            BsdiffFormat::encodeOffset(values[i], bytes);
            control.write(bytes, sizeof bytes, 16 + i);
        }
    }
};

// Walks the new content, extending each exact match from the suffix array
// forwards and backwards into approximate matches, and emits one triple per
// approximate match plus the literal run that precedes the next.
void scanNewContent(const SuffixArray& sorted, const std::uint8_t* old, std::int64_t oldSize,
                    const std::uint8_t* neu, std::int64_t newSize, DiffOutput& out) {
    // scan is the position in the new content, and pos and len are the old position and length of
    // its longest exact match. lastScan and lastPos mark where the region not yet emitted starts,
    // and lastOffset is the old-minus-new offset of the previous match.
    std::int64_t scan = 0;
    std::int64_t len = 0;
    std::int64_t pos = 0;
    std::int64_t lastScan = 0;
    std::int64_t lastPos = 0;
    std::int64_t lastOffset = 0;
    while (scan < newSize) {
        std::int64_t oldScore = 0;
        // Skips past the exact match just used before searching again.
        scan += len;
        // oldScore counts how many bytes of the window [scan, scan + len) already match the old
        // content at the previous offset. scsc remembers how far that count has reached, so each
        // byte is counted once.
        for (std::int64_t scsc = scan; scan < newSize; ++scan) {
            len = sorted.longestMatch(neu + scan, newSize - scan, pos);
            for (; scsc < scan + len; ++scsc) {
                if (scsc + lastOffset < oldSize && old[scsc + lastOffset] == neu[scsc]) {
                    ++oldScore;
                }
            }
            // Stops at a match the previous offset already reproduces fully, or at one that beats
            // it by more than 8 bytes.
            if ((len == oldScore && len != 0) || len > oldScore + 8) {
                break;
            }
            // The byte at scan is about to leave the window, so its contribution is taken back out
            // of oldScore.
            if (scan + lastOffset < oldSize && old[scan + lastOffset] == neu[scan]) {
                --oldScore;
            }
        }
        // A match that the previous offset already covers needs no new triple, so scanning just
        // continues past it.
        if (len == oldScore && scan != newSize) {
            continue;
        }

        std::int64_t lenf = 0;
        {
            std::int64_t s = 0;
            std::int64_t best = 0;
            // Extends forward from lastScan/lastPos and keeps the length that maximises matches
            // minus mismatches (2s - i). For match, match, mismatch, match the scores are 1, 2, 1,
            // 2, and the strict comparison leaves lenf = 2.
            for (std::int64_t i = 0; lastScan + i < scan && lastPos + i < oldSize;) {
                if (old[lastPos + i] == neu[lastScan + i]) {
                    ++s;
                }
                ++i;
                if (s * 2 - i > best * 2 - lenf) {
                    best = s;
                    lenf = i;
                }
            }
        }
        std::int64_t lenb = 0;
        // At the end of the new content there is no next match to extend backwards from.
        if (scan < newSize) {
            std::int64_t s = 0;
            std::int64_t best = 0;
            // Extends the new match backwards, at most to lastScan and never before old position
            // 0, using the same matches-minus-mismatches score.
            for (std::int64_t i = 1; scan >= lastScan + i && pos >= i; ++i) {
                if (old[pos - i] == neu[scan - i]) {
                    ++s;
                }
                if (s * 2 - i > best * 2 - lenb) {
                    best = s;
                    lenb = i;
                }
            }
        }
        // When the forward and backward extensions overlap, the split point is chosen where
        // forward matches most outnumber backward matches, and both lengths are trimmed so the
        // extensions meet exactly.
        if (lastScan + lenf > scan - lenb) {
            const std::int64_t overlap = (lastScan + lenf) - (scan - lenb);
            std::int64_t s = 0;
            std::int64_t best = 0;
            std::int64_t lens = 0;
            for (std::int64_t i = 0; i < overlap; ++i) {
                if (neu[lastScan + lenf - overlap + i] == old[lastPos + lenf - overlap + i]) {
                    ++s;
                }
                if (neu[scan - lenb + i] == old[pos - lenb + i]) {
                    --s;
                }
                if (s > best) {
                    best = s;
                    lens = i + 1;
                }
            }
            lenf += lens - overlap;
            lenb -= lens;
        }

        for (std::int64_t i = 0; i < lenf; ++i) {
            // Add bytes are new minus old modulo 256; applying the patch adds the old byte back.
            out.diff[out.diffLen + i] = static_cast<std::uint8_t>(neu[lastScan + i] - old[lastPos + i]);
        }
        // The literal run fills the gap between the end of the forward extension and the start of
        // the backward extension; after the overlap step it is never negative.
        const std::int64_t literal = (scan - lenb) - (lastScan + lenf);
        for (std::int64_t i = 0; i < literal; ++i) {
            out.extra[out.extraLen + i] = neu[lastScan + lenf + i];
        }
        out.diffLen += lenf;
        out.extraLen += literal;
        // The third value moves the old position from the end of the forward region to the start
        // of the extended match, and it may be negative.
        out.triple(lenf, literal, (pos - lenb) - (lastPos + lenf));

        lastScan = scan - lenb;
        lastPos = pos - lenb;
        // The next region starts at the backward-extended match, and its offset feeds the next
        // round's oldScore.
        lastOffset = pos - scan;
    }
}

// The header is the magic bytes followed by the control length, diff length and new size at
// offsets 8, 16 and 24.
bool writeHeader(std::FILE* file, std::int64_t ctrlLen, std::int64_t diffLen, std::int64_t newSize) {
    std::uint8_t header[BsdiffFormat::kHeaderSize];
    std::memcpy(header, BsdiffFormat::kMagic, sizeof BsdiffFormat::kMagic);
    BsdiffFormat::encodeOffset(ctrlLen, header + 8);
    BsdiffFormat::encodeOffset(diffLen, header + 16);
    BsdiffFormat::encodeOffset(newSize, header + 24);
    return std::fwrite(header, 1, sizeof header, file) == sizeof header;
}

// Gives the current file offset, from which the stream lengths are derived; a failed ftello throws
// the given failure number.
std::int64_t position(std::FILE* file, int failure) {
    const std::int64_t at = ftello(file);
    if (at < 0) {
        throwFailure(failure, "ftello");
    }
    return at;
}

}  // namespace

int bsdiff(const std::string& oldFile, const std::string& newFile, const std::string& patchFile) {
    // Returns -1 before any file is read or created.
    if (oldFile.empty() || newFile.empty() || patchFile.empty()) {
        return -1;
    }
    const WholeFile old = readWholeFile(oldFile, {1, 2, 3, 4, 5});
    const SuffixArray sorted(old.bytes.get(), old.size);
    const WholeFile neu = readWholeFile(newFile, {7, 8, 9, 10, 11});

    HeapBytes diffBytes = allocateBytes(neu.size);
    HeapBytes extraBytes = allocateBytes(neu.size);
    if (!diffBytes || !extraBytes) {
        throwFailure(12, "Malloc failed :%s", newFile.c_str());
    }

    // Uses the default durable mode, so commit() fsyncs the patch before the rename.
    AtomicOutputFile out(patchFile);
    if (!out.isOpen()) {
        throwFailure(13, "Open failed %s", patchFile.c_str());
    }
    std::FILE* file = out.stream();
    // Zero lengths hold the header's place until the real lengths are known.
    if (!writeHeader(file, 0, 0, neu.size)) {
        throwFailure(14, "fwrite(%s)", patchFile.c_str());
    }

    Bzip2Writer control(file, {15, 16, 19});
    DiffOutput output{control, diffBytes.get(), extraBytes.get()};
    scanNewContent(sorted, old.bytes.get(), old.size, neu.bytes.get(), neu.size, output);
    // finish() closes the compressor so that all of its bytes have reached the file before ftello
    // measures them.
    control.finish();
    // Streams start after the 32-byte header, so a position of 132 after the control stream gives
    // ctrlLen 100.
    const std::int64_t ctrlLen = position(file, 20) - BsdiffFormat::kHeaderSize;

    Bzip2Writer diff(file, {21, 22, 23});
    diff.write(diffBytes.get(), output.diffLen);
    diff.finish();
    const std::int64_t diffLen = position(file, 24) - BsdiffFormat::kHeaderSize - ctrlLen;

    Bzip2Writer extra(file, {25, 26, 27});
    extra.write(extraBytes.get(), output.extraLen);
    extra.finish();

    // Rewinds to rewrite the header with the real lengths; commit() then flushes it together with
    // the rest.
    if (fseeko(file, 0, SEEK_SET) != 0) {
        throwFailure(28, "fseeko");
    }
    if (!writeHeader(file, ctrlLen, diffLen, neu.size)) {
        throwFailure(29, "fwrite(%s)", patchFile.c_str());
    }
    if (!out.commit()) {
        throwFailure(30, "fclose");
    }
    return 0;
}

}  // namespace ZELK::Platform::Misc
