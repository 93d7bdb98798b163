#pragma once

#include <string>

namespace ZELK::Core {

// The value of one hexadecimal digit of either letter case, or -1.
int hexDigitValue(char c);

// Percent-decoding as URLs and scheme texts use it: "%" and two hex digits
// become one byte; anything else, a stray "%" and "+" included, is copied.
std::string percentDecode(const std::string& text);

}  // namespace ZELK::Core
