#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include <curl/curl.h>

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
    // When set, the announced length within the limit is reserved at the
    // first bytes, so a large body is not copied as it grows.
    CURL* handle = nullptr;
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
    if (body->text.empty() && body->handle) {
        curl_off_t announced = -1;
        if (curl_easy_getinfo(body->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced > 0 && static_cast<std::uint64_t>(announced) <= body->limit) {
            body->text.reserve(static_cast<std::size_t>(announced));
        }
    }
    body->text.append(data, bytes);
    return bytes;
}

}  // namespace ZELK::Protocol
