#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace ZELK::Protocol {

// libcurl write callbacks shared by the HTTP clients.

// Appends every byte to the std::string given as user data.
inline size_t appendCurlText(char* data, size_t size, size_t count, void* userData) {
    if (userData == nullptr) return 0;
    static_cast<std::string*>(userData)->append(data, size * count);
    return size * count;
}

// An answer body kept in memory up to a limit, so a hostile server cannot
// exhaust memory.
struct CappedCurlBody {
    std::string text;
    std::size_t limit = 0;
    bool exceeded = false;
};

// Appends to a CappedCurlBody; past its limit it marks it exceeded and ends
// the transfer (CURLE_WRITE_ERROR).
inline size_t appendCapped(char* data, size_t size, size_t count, void* userData) {
    auto* body = static_cast<CappedCurlBody*>(userData);
    const size_t bytes = size * count;
    if (bytes > body->limit - std::min(body->limit, body->text.size())) {
        body->exceeded = true;
        return 0;
    }
    body->text.append(data, bytes);
    return bytes;
}

}  // namespace ZELK::Protocol
