#pragma once

#include <cstdint>
#include <string>

#include "platform/bsdiff/patch_failure.h"

namespace ZELK::Platform::BsdiffDetail {

// Failure numbers reported for each step of reading a file whole.
struct WholeFileFailures {
    int open;
    int seek;
    int allocate;
    int read;
    int close;
};

struct WholeFile {
    HeapBytes bytes;  // size + 1 bytes, the last one unused
    std::int64_t size = 0;
};

// Reads `path` whole; throws the numbered failure of the step that fails.
WholeFile readWholeFile(const std::string& path, const WholeFileFailures& failures);

}  // namespace ZELK::Platform::BsdiffDetail
