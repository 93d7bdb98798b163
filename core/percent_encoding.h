#pragma once

#include <string>
#include <string_view>

namespace ZELK::Core {

// The one percent encoder: every byte outside ASCII letters, digits, "-_.~"
// and the bytes of `keep` becomes "%" and two upper-case hex digits.
std::string percentEncode(std::string_view text, std::string_view keep = {});

// percentEncode without extra kept bytes: a blank is "%20", "+" is "%2B".
std::string urlEncode(const std::string& text);

// The one percent decoder: "%" and two hex digits of either case become one
// byte; "+" stays "+". A "%" without two hex digits after it is copied as it
// stands.
std::string urlDecode(const std::string& text);

// The same decoding for callers that must refuse a malformed text: false,
// with `out` holding a partial result, when a "%" is not followed by two hex
// digits.
[[nodiscard]] bool urlDecodeStrict(const std::string& text, std::string& out);

}  // namespace ZELK::Core
