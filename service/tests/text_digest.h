#pragma once

#include <string>

#include "core/sha1.h"

namespace ZELK::Service::Testing {

// The lower-case hex SHA-1 of a text, as file lists give it.
inline std::string sha1Of(const std::string& text) {
    Core::SHA1 hash;
    hash.update(text.data(), text.size());
    return hash.finalizeHex();
}

}  // namespace ZELK::Service::Testing
