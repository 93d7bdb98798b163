#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace ZELK::Platform::BsdiffDetail {

// Throws std::system_error with `number` in std::iostream_category() and the
// printf-formatted message, cut to 255 characters.
[[noreturn]] void throwFailure(int number, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

// Uninitialised heap bytes: pages are only committed as they are written, and
// a failed allocation is a null pointer rather than an exception.
using HeapBytes = std::unique_ptr<std::uint8_t[], FreeDeleter>;

// Null when `count` bytes (plus one, so that empty content has an address)
// cannot be had or cannot be addressed.
HeapBytes allocateBytes(std::int64_t count);

}  // namespace ZELK::Platform::BsdiffDetail
