#pragma once

#include <cstddef>
#include <cstdint>

namespace ZELK::Core::Sha1Compress {

// Runs `blocks` consecutive 64-byte blocks of `data` through the SHA-1
// compression function, updating the five chaining words in `state`.
using Function = void (*)(std::uint32_t* state, const unsigned char* data, std::size_t blocks);

// Plain C++, for any processor.
void portable(std::uint32_t* state, const unsigned char* data, std::size_t blocks);

// The x86 SHA extensions; null when this processor (or build) lacks them.
Function shaExtensions();

// The fastest form this processor runs, chosen once.
Function fastest();

}  // namespace ZELK::Core::Sha1Compress
