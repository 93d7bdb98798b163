/*
 * Raises patch failures as exceptions and hands out heap buffers that report failure as null
 * instead of throwing.
 */
#include "platform/bsdiff/patch_failure.h"

#include <cstdarg>
#include <cstdio>
#include <ios>
#include <limits>
#include <system_error>

namespace ZELK::Platform::BsdiffDetail {

void throwFailure(int number, const char* format, ...) {
    char message[256];
    va_list args;
    va_start(args, format);
    // Longer messages are truncated to fit the buffer.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    throw std::system_error(std::error_code(number, std::iostream_category()), message);
}

HeapBytes allocateBytes(std::int64_t count) {
    // Null for negative counts and where count plus one would wrap size_t to zero.
    if (count < 0 || static_cast<std::uint64_t>(count) >= std::numeric_limits<std::size_t>::max()) {
        return nullptr;
    }
    return HeapBytes(static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(count) + 1)));
}

}  // namespace ZELK::Platform::BsdiffDetail
